/*
 * Turns the latest event of a batch analysis into a dialog: the event's alternative picks the
 * title, the colour and the lines, and the shared status dialog draws them in a box of fixed size.
 * No state is kept between draws, so the event, the tick and the inner width decide what shows.
 * File names and error messages lose their control characters before they become text.
 */
#include "ui/analyze_all.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>
#include <vector>

#include "core/utf8.hpp"
#include "ui/modal.hpp"
#include "ui/status_dialog.hpp"

namespace ui::analyze_all {
namespace {

namespace event = library::batch::batch_event;
using namespace status_dialog;

constexpr std::uint16_t kWidth = 60;
constexpr std::uint16_t kHeight = 12;

View progress_view(const event::Progress& progress, std::uint16_t inner_width) {
  const std::uint32_t percent = progress_percent(progress.index, progress.total);
  // A file's name comes from outside: no control character reaches the screen.
  const std::string name = core::strip_control_chars(progress.file_name);
  // The index counts from 0, so index 0 of 8 shows as 1/8. The largest value is shown as it is,
  // since adding 1 would wrap to 0.
  const std::uint64_t shown_index = progress.index == std::numeric_limits<std::uint64_t>::max() ? progress.index : progress.index + 1;
  return {"Analyzing Files",
          kBusy,
          {{},
           tui::Line{{tui::Span::raw("  "), tui::Span::styled(shortened_file_name(name, inner_width), {.fg = kLight})}},
           {},
           modal::progress_bar_line(percent, inner_width, 2),
           text(fmt::format("  {}% ({}/{} files)", percent, shown_index, progress.total), kBusy),
           text(fmt::format("  {} cached, {} analyzed", progress.skipped, progress.analyzed), kMuted),
           {},
           hint({{"[ESC]", " to cancel"}})}};
}

View view_of(const library::batch::BatchEvent& status, std::uint64_t ui_tick, std::uint16_t inner_width) {
  if (std::holds_alternative<event::Started>(status)) {
    return {"Scanning Files",
            kBusy,
            {{},
             text("  Scanning directory for audio files...", kLight),
             {},
             busy_line(ui_tick),
             {},
             hint({{"[ESC]", " to cancel"}})}};
  }
  if (const auto* progress = std::get_if<event::Progress>(&status)) return progress_view(*progress, inner_width);
  if (const auto* complete = std::get_if<event::Complete>(&status)) {
    return {"Analysis Complete",
            kSuccess,
            {{},
             text("  Analysis complete!", kSuccess),
             {},
             text(fmt::format("  {} total files", complete->total), kLight),
             text(fmt::format("  {} already cached (skipped)", complete->skipped), kMuted),
             text(fmt::format("  {} newly analyzed", complete->analyzed), kAccent),
             {},
             hint({{"[ENTER]", " or "}, {"[ESC]", " to close"}})}};
  }
  if (std::holds_alternative<event::Cancelled>(status)) {
    return {"Analysis Cancelled",
            kWarning,
            {{}, text("  Analysis cancelled.", kWarning), {}, hint({{"[ENTER]", " or "}, {"[ESC]", " to close"}})}};
  }
  if (const auto* error = std::get_if<event::Error>(&status)) {
    return {"Analysis Failed",
            kError,
            {{},
             text("  Error: " + core::strip_control_chars(error->message), kError),
             {},
             hint({{"[ENTER]", " to retry  |  "}, {"[ESC]", " to close"}})}};
  }
  // Reached by whichever alternative has no branch above, so a new event kind without its own
  // branch would show this start prompt too.
  return {"Analyze All",
          kAccent,
          {{},
           text("  Ready to analyze audio files in current directory.", kLight),
           text("  This will run ML classification on all files.", kMuted),
           {},
           hint({{"[ENTER]", " to start  |  "}, {"[ESC]", " to cancel"}})}};
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Keeps the end of a long name behind "...". Lengths are bytes, not cells: at inner width 20 the
// room is 16, so a 30-byte ASCII name is cut at byte 17 and its last 13 bytes stay.
std::string shortened_file_name(std::string_view name, std::uint16_t inner_width) {
  const std::size_t room = inner_width > 4 ? inner_width - 4u : 0u;
  if (name.size() <= room) return std::string(name);
  // Returns early because room - 3 is unsigned and would wrap for a smaller room.
  if (room < 3) return "..." + std::string(name);
  // The cut may land inside a UTF-8 character; moving it forward to the next lead byte drops that
  // character whole, so the result can be shorter than the room but not longer.
  std::size_t cut = name.size() - (room - 3);
  while (cut < name.size() && is_continuation_byte(name[cut])) ++cut;
  return "..." + std::string(name.substr(cut));
}

std::uint32_t progress_percent(std::uint64_t index, std::uint64_t total) {
  if (total == 0) return 0;
  // (index + 1) × 100 may pass the 64-bit range for huge counts: saturate.
  const std::uint64_t done = index == std::numeric_limits<std::uint64_t>::max() ? index : index + 1;
  // Comparing with the maximum divided by 100 detects the overflow before the multiplication
  // happens.
  const std::uint64_t scaled = done > std::numeric_limits<std::uint64_t>::max() / 100
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : done * 100;
  // Rounds down: index 2 of 8 gives 300 / 8 = 37. An index at or past the total gives more than
  // 100, as only the 32-bit range limits the result.
  const std::uint64_t percent = scaled / total;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(percent, std::numeric_limits<std::uint32_t>::max()));
}

void draw_analyze_all_modal(tui::Frame& frame, const library::batch::BatchEvent& status, std::uint64_t ui_tick) {
  // The view is built inside the callback because the inner width is known only once the dialog
  // passes it in.
  status_dialog::draw(frame, kWidth, kHeight, [&](std::uint16_t inner_width) { return view_of(status, ui_tick, inner_width); });
}

}  // namespace ui::analyze_all
