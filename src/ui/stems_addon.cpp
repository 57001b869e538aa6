/*
 * Turns the install state into a title, a colour and a few lines, and hands them to the shared
 * status dialog. view_of does the mapping and draw_stems_addon wraps it in a callback, which the
 * dialog runs twice per frame. Both runs read the same state and tick.
 */
#include "ui/stems_addon.hpp"

#include <fmt/format.h>

#include <string>
#include <variant>
#include <vector>

#include "core/utf8.hpp"
#include "ui/modal.hpp"
#include "ui/status_dialog.hpp"

namespace ui::stems_addon {
namespace {

namespace status = audio::stems::download_status;
using namespace status_dialog;

constexpr std::uint16_t kWidth = 55;
constexpr std::uint16_t kHeight = 10;

// "  Press [ENTER] to …" with an optional "  |  [ESC] to cancel".
tui::Line press_line(std::string_view action, bool with_cancel) {
  // The separator travels in the first key's text because hint() adds none between pairs. hint()
  // copies the words into its spans, so this local string may end with the function.
  const std::string enter_text = fmt::format(" {}{}", action, with_cancel ? "  |  " : "");
  if (!with_cancel) return hint({{"[ENTER]", enter_text}});
  return hint({{"[ENTER]", enter_text}, {"[ESC]", " to cancel"}});
}

// Tests the alternatives in turn, and a state that matches none of them reaches the install offer
// at the end. A new alternative would therefore show as that offer until it gets its own branch.
// The titles are literals, so the view in the result stays valid after the return.
View view_of(const audio::stems::DemucsDownloadStatus& state, std::uint64_t ui_tick, std::uint16_t inner_width) {
  if (std::holds_alternative<status::FetchingVersion>(state)) {
    return {"Checking Version", kBusy, {{}, text("  Checking for latest version...", kLight), {}, busy_line(ui_tick)}};
  }
  if (const auto* downloading = std::get_if<status::Downloading>(&state)) {
    // The figures are worked out once, so the bar and the text under it show the same percentage.
    const audio::stems::DownloadFigures figures =
        audio::stems::download_figures(downloading->downloaded, downloading->total);
    // This is the one branch that uses the inside's width, and the bar line is also built with
    // width 0 during the title pass.
    return {"Downloading Stems Addon",
            kBusy,
            {{},
             text("  Downloading Stems Addon...", kLight),
             {},
             modal::progress_bar_line(figures.percent, inner_width, 2),
             text(fmt::format("  {}% ({}/{}MB)", figures.percent, figures.received_mib, figures.total_mib), kBusy)}};
  }
  if (std::holds_alternative<status::Extracting>(state)) {
    return {"Installing Stems Addon", kBusy, {{}, text("  Extracting and installing...", kLight), {}, busy_line(ui_tick)}};
  }
  if (std::holds_alternative<status::Complete>(state)) {
    return {"Installation Complete",
            kSuccess,
            {{},
             text("  Stems Addon installed successfully!", kSuccess),
             {},
             text("  Stem separation is now available.", kMuted),
             {},
             press_line("to continue", false)}};
  }
  if (const auto* failed = std::get_if<status::Failed>(&state)) {
    // Server and tool texts reach the screen without their control characters.
    return {"Installation Failed",
            kError,
            {{}, text("  Error: " + core::strip_control_chars(failed->message), kError), {}, press_line("to retry", true)}};
  }
  return {"Install Stems Addon",
          kAccent,
          {{},
           text("  Stems Addon requires a download (~100MB)", kLight),
           text("  This is a one-time installation.", kMuted),
           {},
           press_line("to install", true)}};
}

}  // namespace

void draw_stems_addon(tui::Frame& frame, const audio::stems::DemucsDownloadStatus& status, std::uint64_t ui_tick) {
  // Capturing by reference is enough here, since the dialog calls the function before it returns
  // and does not keep it.
  status_dialog::draw(frame, kWidth, kHeight, [&](std::uint16_t inner_width) { return view_of(status, ui_tick, inner_width); });
}

}  // namespace ui::stems_addon
