/*
 * Draws the bounce dialog from the modal's state, either waiting for a choice or, while bouncing,
 * with a gauge and the time left. draw_bounce_modal sizes and clears a centred box, puts the lines
 * of text_lines in it, and gives the row under them to draw_hints or draw_progress. That row is
 * drawn only when the text above it fitted whole. push_checkbox_line and entry_length_text can
 * also be called from outside, and the modal's state is only read.
 */
#include "ui/bounce_modal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "app/modals/bounce_files.hpp"
#include "core/saturating.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/color.hpp"
#include "tui/gauge.hpp"
#include "tui/paragraph.hpp"
#include "tui/style.hpp"
#include "ui/modal.hpp"

namespace ui::bounce_modal {
namespace {

constexpr tui::Color kFrame = tui::rgb(255, 0, 200);
constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Style kValue{.fg = tui::rgb(235, 238, 255), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kGroup{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr std::uint16_t kMaxWidth = 60;
// 14 of these are the lines text_lines makes besides the chain entries, and one is the hint or
// gauge row. A line added to text_lines needs this number raised with it, so that the box grows
// too.
constexpr std::uint16_t kFixedRows = 19;

struct OptionRow {
  std::string_view label;
  bool app::BounceModalState::*flag;
};
// The position in this table is the row number compared with modal.selected_row, and text_lines
// puts rows 0 and 1 under Source and the rest under Output. Reordering the entries moves both the
// highlight and the grouping.
constexpr std::array<OptionRow, 5> kOptionRows{{
    {"Master Bus", &app::BounceModalState::export_master},
    {"Separate Tracks", &app::BounceModalState::export_channels},
    {"WAV Audio", &app::BounceModalState::export_wav},
    {"MP4 Visualizer", &app::BounceModalState::generate_video},
    {"Open Folder After", &app::BounceModalState::open_folder_after},
}};

tui::Line muted(std::string text) { return tui::Line::styled(std::move(text), {.fg = kMuted}); }

tui::Line labelled(std::string_view label, std::string value) {
  tui::Line line;
  line.spans.push_back(tui::Span::styled(std::string(label), {.fg = kMuted}));
  line.spans.push_back(tui::Span::styled(std::move(value), kValue));
  return line;
}

std::vector<tui::Line> text_lines(const app::BounceModalState& modal) {
  std::vector<tui::Line> lines;
  lines.emplace_back();
  lines.push_back(muted("  Chain:"));
  for (const app::BouncePlanEntry& entry : modal.plan) {
    tui::Line line;
    line.spans.push_back(tui::Span::styled("    ", {.fg = kMuted}));
    line.spans.push_back(
        tui::Span::styled(fmt::format("Scene {} ×{} ", entry.scene + 1, entry.repeats), {.fg = kAccent}));
    line.spans.push_back(tui::Span::styled(entry_length_text(entry.frames, modal.sample_rate), {.fg = kMuted}));
    lines.push_back(std::move(line));
  }
  if (modal.plan.empty()) lines.push_back(muted("    No scenes to bounce"));
  lines.push_back(labelled("  Duration: ", modal.duration_text));
  lines.push_back(labelled("  Output: ", app::modals::bounce::display_path(modal.output_path.parent_path())));
  lines.emplace_back();
  lines.push_back(tui::Line::styled("  Source:", kGroup));
  for (std::size_t row = 0; row < 2; ++row) {
    push_checkbox_line(lines, row, modal.selected_row, kOptionRows[row].label, modal.*kOptionRows[row].flag);
  }
  lines.emplace_back();
  lines.push_back(tui::Line::styled("  Output:", kGroup));
  for (std::size_t row = 2; row < kOptionRows.size(); ++row) {
    push_checkbox_line(lines, row, modal.selected_row, kOptionRows[row].label, modal.*kOptionRows[row].flag);
  }
  lines.emplace_back();
  return lines;
}

void draw_hints(tui::Buffer& buffer, tui::Rect row) {
  constexpr std::array<modal::KeyHint, 4> kHints{{
      {"SPACE", "toggle"}, {"↑/↓", "select"}, {"ENTER", "go"}, {"ESC", "cancel"}}};
  tui::render_line(modal::help_line(kHints), row, tui::Alignment::Left, buffer);
}

void draw_progress(tui::Buffer& buffer, tui::Rect inner, tui::Rect row, const app::BounceModalState& modal,
                   float progress) {
  const float clamped = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  const std::uint64_t total = app::total_frames(modal.plan);
  // A plan of 4,800,000 frames at 48,000 Hz and progress 0.25 leaves 3,600,000 frames, 75 s, shown
  // as 1:15. This is the length of audio still to come, not a measure of how long the work takes.
  // The subtraction saturates, so a product rounded above the total leaves 0.
  const auto elapsed = core::saturating_cast<std::uint64_t>(static_cast<double>(clamped) * static_cast<double>(total));
  const std::uint64_t remaining = core::saturating_sub(total, elapsed);
  // A sample rate of 0 is replaced, as the integer division below would otherwise be undefined.
  const std::uint32_t rate = modal.sample_rate != 0 ? modal.sample_rate : app::kFallbackSampleRate;
  const std::uint64_t remaining_seconds = remaining / rate;
  // Truncated, so 0.999 reads 99%. The gauge takes its ratio from this number too, so bar and
  // label agree.
  const auto percent = static_cast<std::uint32_t>(std::clamp(static_cast<int>(clamped * 100.0f), 0, 100));
  tui::Gauge{
      .ratio = percent / 100.0,
      .label = tui::Span::raw(fmt::format("{}%", percent)),
      .gauge_style = {.fg = kAccent, .bg = tui::rgb(40, 45, 55)},
  }.render(row, buffer);
  const tui::Rect next{row.x, static_cast<std::uint16_t>(row.y + 1), row.width, 1};
  // The time left needs a second row. draw_bounce_modal asks for one row more while bouncing, but
  // a small screen may not grant it.
  if (next.y >= inner.bottom()) return;
  tui::Line line;
  line.spans.push_back(tui::Span::styled(
      fmt::format("{}:{:02} remaining  ", remaining_seconds / 60, remaining_seconds % 60), {.fg = kMuted}));
  line.spans.push_back(
      tui::Span::styled("[ESC]", {.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold}));
  line.spans.push_back(tui::Span::styled(" cancel", {.fg = kMuted}));
  tui::render_line(line, next, tui::Alignment::Left, buffer);
}

}  // namespace

void push_checkbox_line(std::vector<tui::Line>& lines, std::size_t row, std::size_t selected_row,
                        std::string_view label, bool ticked) {
  // Only the selected row carries a background, on both spans, so the highlight covers box and
  // label alike.
  const std::optional<tui::Color> background = row == selected_row ? std::optional(tui::rgb(40, 50, 70)) : std::nullopt;
  const tui::Style box =
      ticked ? tui::Style{.fg = tui::rgb(0, 255, 0), .bg = background, .add_modifier = tui::Modifier::Bold}
             : tui::Style{.fg = tui::rgb(100, 105, 115), .bg = background};
  tui::Line line;
  line.spans.push_back(tui::Span::styled(ticked ? "  [X] " : "  [ ] ", box));
  line.spans.push_back(tui::Span::styled(std::string(label), {.fg = tui::rgb(235, 238, 255), .bg = background}));
  lines.push_back(std::move(line));
}

std::string entry_length_text(std::uint64_t frames, std::uint32_t sample_rate) {
  const double rate = sample_rate != 0 ? sample_rate : app::kFallbackSampleRate;
  // 480,000 frames at 48,000 Hz read 10.0s, and 7,200,000 read 2m30s.
  const double seconds = static_cast<double>(frames) / rate;
  if (seconds < 60.0) return fmt::format("{:.1f}s", seconds);
  // Rounded first, so that 119.6 s reads 2m0s and not 1m60s.
  const auto whole = core::saturating_cast<std::uint64_t>(std::round(seconds));
  return fmt::format("{}m{}s", whole / 60, whole % 60);
}

void draw_bounce_modal(tui::Frame& frame, const app::BounceModalState& modal, bool bouncing, float progress) {
  const tui::Rect area = frame.area();
  // An empty plan still counts as 1, for the line saying there are no scenes. Three entries while
  // bouncing give 3 + 1 + 19 = 23. The sum stays in size_t until it is capped, so a long plan
  // cannot wrap to a small height.
  const std::size_t desired = std::max<std::size_t>(modal.plan.size(), 1) + (bouncing ? 1 : 0) + kFixedRows;
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(desired, 0xFFFF));
  const tui::Rect box = modal::centred_box(area, kMaxWidth, height, 4, 2);
  tui::Buffer& buffer = frame.buffer();
  tui::Clear{}.render(box, buffer);
  const std::string title =
      bouncing ? std::string("Bouncing...") : fmt::format("Bounce from Scene {}", labels::slot_label(modal.start_scene));
  const tui::Block block = modal::dialog_block(title, kFrame);
  block.render(box, buffer);
  const tui::Rect inner = block.inner(box);
  if (inner.is_empty()) return;

  std::vector<tui::Line> lines = text_lines(modal);
  const std::size_t line_count = lines.size();
  // Keeps one inner row back for the hints or the gauge: with 10 inner rows and 15 lines, 9 are
  // shown.
  const auto shown = static_cast<std::uint16_t>(
      std::min<std::size_t>(core::saturating_sub<std::size_t>(inner.height, 1), lines.size()));
  tui::Paragraph{.text = tui::Text{std::move(lines)}}.render({inner.x, inner.y, inner.width, shown}, buffer);

  const auto row_y = static_cast<std::uint16_t>(inner.y + shown);
  // Cut text means the box is too short, and the row kept back is then left blank.
  if (row_y >= inner.bottom() || shown < line_count) return;
  const tui::Rect row{static_cast<std::uint16_t>(inner.x + 2), row_y, core::saturating_sub<std::uint16_t>(inner.width, 4), 1};
  if (bouncing) {
    draw_progress(buffer, inner, row, modal, progress);
  } else {
    draw_hints(buffer, row);
  }
}

}  // namespace ui::bounce_modal
