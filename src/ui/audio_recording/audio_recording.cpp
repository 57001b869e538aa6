/*
 * Draws the whole recorder screen afresh on each call from the view state and the recording state,
 * changing neither. draw_audio_recording_view paints the background, splits the area into header,
 * middle, instructions and footer, and hands each part to its own helper. The alternative held by
 * the recording state picks the look, the texts and the middle panels, so a change of state shows
 * at the next draw. Blocks are rendered before their contents, since both write to the same buffer
 * and the later write wins. Levels are clamped to 0..1 before they become rows or colours.
 */
#include "ui/audio_recording/audio_recording.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"
#include "ui/animations/logo_spin.hpp"
#include "ui/text.hpp"
#include "ui/waveform_util/symmetric_column.hpp"
#include "ui/widgets/vu_meter/vu_meter.hpp"

namespace ui::audio_recording {
namespace {

using app::modals::record::RecordingViewState;
using app::modals::record::TriggerChoice;
using tui::Constraint;
namespace states = audio::recording::states;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kPanelBorder = tui::rgb(60, 70, 90);
constexpr tui::Color kKeyColour = tui::rgb(255, 200, 50);
constexpr tui::Color kDescription = tui::rgb(120, 130, 150);
constexpr tui::Color kInstruction = tui::rgb(180, 190, 210);
constexpr tui::Color kValue = tui::rgb(200, 210, 225);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kRecordRed = tui::rgb(255, 60, 60);
constexpr tui::Color kAmber = tui::rgb(255, 200, 0);
constexpr tui::Color kReviewGreen = tui::rgb(0, 220, 150);
constexpr tui::Color kQuiet = tui::rgb(80, 90, 110);

constexpr tui::Style kKey{.fg = kKeyColour, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kPlain{.fg = kInstruction};

tui::Style bold(tui::Color colour) { return tui::Style{.fg = colour, .add_modifier = tui::Modifier::Bold}; }
tui::Style fg(tui::Color colour) { return tui::Style{.fg = colour}; }
tui::Span span(std::string text, tui::Style style) { return tui::Span::styled(std::move(text), style); }

// nearest(): halves away from zero.
long nearest(double x) { return std::lround(x); }

struct StateLook {
  std::string_view text;
  std::string_view icon;
  tui::Color colour;
};

// Indexed in draw_header by the variant index of the recording state, so the entries must stand in
// the order of the variant's alternatives. A new alternative needs an entry at the same place, or
// the index picks the wrong look or runs past the six.
constexpr std::array<StateLook, 6> kLooks{{
    {"READY", "○", tui::rgb(100, 110, 130)},
    {"ARMED", "◉", kAccent},
    {"COUNT-IN", "◉", kAmber},
    {"SYNC", "◉", kAccent},
    {"REC", "●", kRecordRed},
    {"RECORDED", "✓", kReviewGreen},
}};

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so "●" is 1 and not 3. The
// header pads by columns and needs this; it holds as long as the characters counted there are one
// column wide.
std::size_t chars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

tui::Block panel(std::optional<std::string> title, tui::Color border) {
  tui::Block block{.borders = tui::Borders::All,
                   .border_type = tui::BorderType::Rounded,
                   .border_style = tui::Style{.fg = border, .bg = kBackground},
                   .style = tui::Style{.bg = kBackground}};
  if (title) block.title = tui::Line::styled(std::move(*title), fg(border));
  return block;
}

void draw_line(tui::Buffer& buffer, tui::Rect row, const tui::Line& line, tui::Alignment alignment = tui::Alignment::Left) {
  tui::render_line(line, row, alignment, buffer);
}

float recorded_seconds(const states::Recorded& recorded) {
  return std::chrono::duration<float>(recorded.duration).count();
}

void draw_header(tui::Buffer& buffer, tui::Rect row, const RecordingViewState& view,
                 const audio::recording::RecordingState& recording) {
  const StateLook& look = kLooks[recording.index()];
  std::string icon(look.icon);
  std::optional<std::string> time;
  if (std::holds_alternative<states::Recording>(recording)) {
    // The icon shows for 15 ticks and is blank for the next 15. A space stands in for it instead
    // of an empty string, so the words after it do not shift and the width counted below stays the
    // same.
    if ((view.tick_count / 15) % 2 != 0) icon = " ";
    time = minutes_seconds(view.meters.elapsed);
  } else if (const auto* recorded = std::get_if<states::Recorded>(&recording)) {
    time = minutes_seconds(recorded_seconds(*recorded));
  }
  tui::Line line{{span(icon, fg(look.colour)), span(" ", {}), span("RECORD", bold(tui::rgb(235, 238, 255))),
                  span("  ", {}), span(std::string(look.text), bold(look.colour))}};
  if (time) {
    // The 11 is the 9 columns of the fixed spans (" ", "RECORD", "  ") plus 2 left free at the
    // right edge. With a one-column icon, "REC" and "00:05.00", used is 11 + 12 = 23, so a row 80
    // wide gets 57 spaces and the text ends after 78 columns. A row too narrow gets no padding and
    // the time follows the state directly.
    const long used = 11 + static_cast<long>(chars(icon) + chars(look.text) + chars(*time));
    line.spans.push_back(span(std::string(static_cast<std::size_t>(std::max(0L, row.width - used)), ' '), {}));
    line.spans.push_back(span(*time, bold(kRecordRed)));
  }
  buffer.set_style(row, tui::Style{.bg = kBackground});
  draw_line(buffer, row, line);
}

void draw_count_in(tui::Buffer& buffer, tui::Rect area, std::uint8_t remaining) {
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Double,
                         .border_style = tui::Style{.fg = kAmber, .bg = kBackground},
                         .style = tui::Style{.bg = kBackground}};
  block.render(area, buffer);
  // Below two columns the row's width of area.width - 2 would go negative and wrap to a huge
  // 16-bit value.
  if (area.width < 2 || area.height < 2) return;
  const tui::Rect row{static_cast<std::uint16_t>(area.x + 1),
                      static_cast<std::uint16_t>(area.y + 1 + (area.height - 2) / 2),
                      static_cast<std::uint16_t>(area.width - 2), 1};
  draw_line(buffer, row, tui::Line::styled(fmt::format("{}", remaining), bold(kAmber)), tui::Alignment::Center);
}

// The meter row of amplitude `a` in a column of `h` rows.
double meter_position(float a) {
  // The negated test also catches NaN, which would pass a plain a <= 0 check and reach the
  // logarithm.
  if (!(a > 0.0f)) return 0.0;
  const double d = 20.0 * std::log10(static_cast<double>(a));
  // The scale has two slopes that meet at 0.5: -60 to -12 dB fills the lower half and -12 to 0 dB
  // the upper, so loud levels get more room. -36 dB gives 24 × 0.5 / 48 = 0.25 and -6 dB gives 6 /
  // 24 + 0.5 = 0.75. Above 0 dB the result passes 1, which meter_row catches.
  if (d >= -12.0) return (d + 12.0) / 24.0 + 0.5;
  if (d > -60.0) return (d + 60.0) * 0.5 / 48.0;
  return 0.0;
}

// Row 0 is the top. For h = 21, -12 dB lands on row 10, -36 dB on row 15 and silence on the last
// row, 20. h must be at least 1, as h - 1 is the bottom row; draw_meter calls this only from 3
// rows up.
std::uint16_t meter_row(float a, std::uint16_t h) {
  const double p = meter_position(a);
  if (p >= 1.0) return 0;
  if (p <= 0.0) return static_cast<std::uint16_t>(h - 1);
  return static_cast<std::uint16_t>(nearest((h - 1) * (1.0 - p)));
}

void draw_right_aligned(tui::Buffer& buffer, tui::Rect column, std::uint16_t row, std::string_view text,
                        tui::Style style) {
  draw_line(buffer, tui::Rect{column.x, static_cast<std::uint16_t>(column.y + row), column.width, 1},
            tui::Line::styled(std::string(text), style), tui::Alignment::Right);
}

void draw_meter(tui::Buffer& buffer, tui::Rect meter_area, const RecordingViewState& view) {
  const auto columns =
      tui::split(meter_area, tui::Direction::Horizontal, {Constraint::length(4), Constraint::min(3)});
  const tui::Rect scale = columns[0];
  const tui::Rect meter = columns[1];
  const float peak = std::clamp(view.meters.peak, 0.0f, 1.0f);
  const float threshold = std::clamp(view.threshold, 0.0f, 1.0f);
  widgets::vu_meter::VuMeter{.peak = peak,
                             .threshold = threshold,
                             .color = tui::rgb(0, 255, 100),
                             .empty_color = tui::rgb(40, 50, 60),
                             .level = std::clamp(view.meters.level, 0.0f, 1.0f),
                             .reduction = 0.0f,
                             .active = true,
                             .armed = view.trigger_mode == TriggerChoice::Threshold}
      .render(meter, buffer);

  const std::uint16_t h = meter_area.height;
  // From three rows up the top, middle and bottom labels have distinct rows; with two, -12 would
  // round onto the last one.
  if (h >= 3) {
    // Silence leaves this empty, which compares unequal to each label row, so all three labels are
    // drawn. A peak that shares a row with a label takes its place, so the two texts do not
    // overwrite each other.
    const std::optional<std::uint16_t> peak_row = peak > 0.0f ? std::optional(meter_row(peak, h)) : std::nullopt;
    const std::array<std::pair<std::uint16_t, std::string_view>, 3> labels{{
        {0, "  0"},
        {static_cast<std::uint16_t>(nearest((h - 1) * 0.5)), "-12"},
        {static_cast<std::uint16_t>(h - 1), " -∞"},
    }};
    const tui::Style label_style = fg(tui::rgb(90, 100, 120));
    for (const auto& [row, text] : labels) {
      if (peak_row != row) draw_right_aligned(buffer, scale, row, text, label_style);
    }
    if (peak_row) {
      const float db = 20.0f * std::log10(peak);
      // Peak 0.5 is -6.02 dB and prints as " -6", padded to three columns like the fixed labels.
      const std::string text = db <= -60.0f ? std::string(" -∞") : fmt::format("{:>3.0f}", db);
      draw_right_aligned(buffer, scale, *peak_row, text, bold(tui::rgb(255, 255, 255)));
    }
  }
  if (threshold > 0.0f && meter.height >= 3) {
    const double d = 20.0 * std::log10(static_cast<double>(threshold));
    if (d > -60.0) {
      const long mh = meter.height;
      // Counts up from the meter's last row: 20 rows and a threshold of -12 dB give y + 20 - 1 -
      // 10 = y + 9. At 0 dB the sum is y - 1, one row above the meter, so it is held at y.
      const long row = std::max<long>(meter.y, meter.y + mh - 1 - nearest(mh * meter_position(threshold)));
      const std::uint16_t x = static_cast<std::uint16_t>(meter.x + (meter.width > 5 ? (meter.width - 5) / 2 : 0));
      buffer.set_string(x, static_cast<std::uint16_t>(row), "[↑/↓]", kKey);
    }
  }
}

void draw_device(tui::Buffer& buffer, tui::Rect area, const RecordingViewState& view) {
  if (area.height == 0) return;
  const tui::Rect first{area.x, area.y, area.width, 1};
  if (!view.input_shown) {
    draw_line(buffer, first, tui::Line{{span("[ENTER]", kKey), span(" Audio Device", fg(kDescription))}},
              tui::Alignment::Center);
    return;
  }
  const std::size_t room = area.width >= 2 ? area.width - 2u : 0u;
  draw_line(buffer, first, tui::Line::styled(fit_device_name(view.device_name, room), fg(kInstruction)),
            tui::Alignment::Center);
  if (area.height < 2) return;
  const tui::Rect second{area.x, static_cast<std::uint16_t>(area.y + 1), area.width, 1};
  draw_line(buffer, second, tui::Line::styled(core::strip_control_chars(view.channel_label), fg(tui::rgb(140, 150, 170))),
            tui::Alignment::Center);
}

void draw_input_panel(tui::Buffer& buffer, tui::Rect area, const RecordingViewState& view, bool recording) {
  const tui::Block block = panel(" INPUT ", recording ? kRecordRed : kPanelBorder);
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  if (inner.height < 3 || inner.width < 5) return;
  const auto parts = tui::split(inner, tui::Direction::Vertical, {Constraint::min(5), Constraint::length(2)});
  draw_meter(buffer, parts[0], view);
  draw_device(buffer, parts[1], view);
}

void draw_idle_animation(tui::Buffer& buffer, tui::Rect inner, std::uint64_t tick) {
  const std::uint16_t x = inner.x;
  const std::uint16_t w = inner.width;
  const std::uint16_t h = inner.height;
  // Needs h of at least 3, which draw_waveform_panel checks before the call: below 2, h - 2 would
  // wrap to a huge 16-bit count. The art takes up to 20 rows and the text one more, and the pair
  // is centred: h = 30 gives 20 rows of art from y + 4 and the text at y + 24.
  const std::uint16_t art = std::min<std::uint16_t>(h - 2, 20);
  const std::uint16_t top = static_cast<std::uint16_t>(inner.y + (h - std::min<std::uint16_t>(h - 1, 21)) / 2);
  // Under 7 rows the art is left out, but its height still counts towards the position of the text
  // below it.
  if (h - 2 >= 5) {
    const std::string_view frame = animations::logo_spin::frames()[tick % animations::logo_spin::kFrameCount];
    const std::uint16_t block_width = std::min<std::uint16_t>(w, 40);
    const std::uint16_t block_x = static_cast<std::uint16_t>(x + (w - block_width) / 2);
    const std::uint32_t right = static_cast<std::uint32_t>(x) + w;
    std::size_t line_start = 0;
    for (std::uint16_t line = 0; line < art && line_start <= frame.size(); ++line) {
      const std::size_t end = std::min(frame.find('\n', line_start), frame.size());
      const std::string_view text = frame.substr(line_start, end - line_start);
      line_start = end + 1;
      // Lines shorter than the block are centred one by one; longer ones start at its left edge
      // and are cut at the panel's right.
      const std::uint32_t start = block_x + (text.size() < block_width ? (block_width - text.size()) / 2 : 0);
      for (std::size_t i = 0; i < text.size() && start + i < right; ++i) {
        const char c = text[i];
        if (c == ' ') continue;
        const bool strong = c == '#' || c == '%' || c == '*' || c == '@';
        tui::Style style{.fg = kAccent, .bg = kBackground};
        if (strong) style.add_modifier = tui::Modifier::Bold;
        buffer.set_symbol(static_cast<std::uint16_t>(start + i), static_cast<std::uint16_t>(top + line),
                          std::string_view(&text[i], 1), style);
      }
    }
  }
  const std::uint16_t text_x = w < 20 ? x : static_cast<std::uint16_t>(x + (w / 2 - 10));
  buffer.set_string(text_x, static_cast<std::uint16_t>(top + art), "Waiting for audio...", fg(kQuiet));
}

void draw_live_levels(tui::Buffer& buffer, tui::Rect inner, std::span<const float> levels) {
  // With more levels than columns only the end of the span is kept: 300 levels in 100 columns show
  // the last 100. With fewer, they fill from the left and the columns after them stay empty.
  const std::size_t shown = std::min<std::size_t>(levels.size(), inner.width);
  const std::span<const float> recent = levels.subspan(levels.size() - shown);
  const std::uint16_t center = static_cast<std::uint16_t>(inner.y + inner.height / 2);
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const float v = std::isnan(recent[i]) ? 0.0f : std::clamp(recent[i], 0.0f, 1.0f);
    if (v == 0.0f) continue;
    // Quiet columns are dimmer as well as shorter: v = 0.5 gives b = 0.65 and a green of 165. b
    // does not fall below 0.3, so a low level keeps a visible colour.
    const float b = 0.3f + 0.7f * v;
    const auto component = [b](float c) { return static_cast<std::uint8_t>(std::clamp(c * b, 0.0f, 255.0f)); };
    const tui::Style style{.fg = tui::rgb(0, component(255.0f), component(200.0f))};
    // The extents are split around the centre row so that together they cover the full height: 11
    // rows give 5 and 6 at v = 1.
    waveform_util::draw_symmetric_column(buffer, static_cast<std::uint16_t>(inner.x + i), center, inner, style,
                                         v * static_cast<float>(inner.height / 2),
                                         v * static_cast<float>(inner.height - inner.height / 2));
  }
}

void draw_waveform_panel(tui::Buffer& buffer, tui::Rect area, const RecordingViewState& view,
                         const audio::recording::RecordingState& recording) {
  const auto* recorded = std::get_if<states::Recorded>(&recording);
  const tui::Block block = panel(recorded ? " RECORDED " : " WAVEFORM ", recorded ? kReviewGreen : kPanelBorder);
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  if (std::holds_alternative<states::Recording>(recording)) {
    ReviewWaveform{std::nullopt, view.meters.take_waveform, kRecordRed}.render(inner, buffer);
    return;
  }
  if (recorded) {
    ReviewWaveform waveform{std::nullopt, recorded->bins(inner.width), kReviewGreen};
    // The playhead stays unset unless a preview runs, so a finished take at rest shows no line.
    if (view.previewing) waveform.progress = view.preview_progress;
    waveform.render(inner, buffer);
    return;
  }
  // Only the idle and live drawings below rely on this check; ReviewWaveform::render makes the
  // same one itself.
  if (inner.height < 3 || inner.width < 10) return;
  if (view.meters.meter_history.empty()) {
    draw_idle_animation(buffer, inner, view.tick_count);
  } else {
    draw_live_levels(buffer, inner, view.meters.meter_history);
  }
}

std::string_view trigger_hint(TriggerChoice choice) {
  switch (choice) {
    case TriggerChoice::Manual: return "Press [SPACE] to start recording";
    case TriggerChoice::Threshold: return "Recording will start when audio exceeds threshold";
    case TriggerChoice::CountIn: return "Press [SPACE] to start countdown";
    case TriggerChoice::SyncLoop: return "Recording will start at next loop boundary";
  }
  return "";
}

tui::Line plain(std::string text) { return tui::Line::styled(std::move(text), kPlain); }

// Gives the lines for the state held, with Idle as the case left over at the end. The longest
// lists have 7 lines, which fit the 8 rows a 10-row panel has inside its border. draw_instructions
// drops lines past the panel's height without a mark, so a list of more than 8 would lose its end.
std::vector<tui::Line> instruction_lines(const RecordingViewState& view,
                                         const audio::recording::RecordingState& recording) {
  const tui::Line empty;
  if (std::holds_alternative<states::Armed>(recording)) {
    return {tui::Line::styled("  ARMED - WAITING", bold(kAccent)), empty,
            text::highlight_keys(fmt::format("  {}", trigger_hint(view.trigger_mode)), kPlain), empty,
            text::highlight_keys("  Press [ESC] to disarm and return to ready state", kPlain), empty,
            build_controls_line(view)};
  }
  if (const auto* count_in = std::get_if<states::CountIn>(&recording)) {
    return {empty, empty, tui::Line::styled(fmt::format("  {}...", count_in->remaining), bold(kAmber))};
  }
  if (const auto* sync = std::get_if<states::Sync>(&recording)) {
    return {tui::Line::styled("  SYNCING TO LOOP", bold(kAccent)), empty,
            plain(fmt::format("  Waiting for loop {} to reach its boundary...", sync->loop_index + 1)), empty,
            plain("  Recording will start automatically"), empty, build_controls_line(view)};
  }
  if (std::holds_alternative<states::Recording>(recording)) {
    return {tui::Line::styled("  ● RECORDING IN PROGRESS", bold(kRecordRed)), empty,
            tui::Line{{span("  Press ", kPlain), span("[SPACE]", kKey), span(" or ", kPlain), span("[ENTER]", kKey),
                       span(" to stop and review your recording", kPlain)}},
            empty, text::highlight_keys("  ⚠ Press [ESC] to discard without saving", fg(kAmber))};
  }
  if (const auto* recorded = std::get_if<states::Recorded>(&recording)) {
    return {tui::Line::styled("  ✓ REVIEW YOUR RECORDING", bold(kReviewGreen)), empty,
            plain(fmt::format("  Duration: {}", minutes_seconds(recorded_seconds(*recorded)))), empty,
            tui::Line{{span("  ", kPlain), span("[SPACE]", kKey), span(" Replay preview   ", kPlain), span("[U]", kKey),
                       span(" Undo & discard   ", kPlain), span("[ENTER]", kKey), span(" Keep & edit", kPlain)}}};
  }
  return {tui::Line::styled("  GETTING STARTED", bold(kAccent)), empty,
          tui::Line{{span("  1. Press ", kPlain), span("[SPACE]", kKey), span(" to arm recording", kPlain)}},
          tui::Line{{span("  2. Use ", kPlain), span("[T]", kKey),
                     span(" to select trigger mode: Manual, Threshold, Count-in, or Sync", kPlain)}},
          plain("  3. When armed, recording starts based on your trigger"), empty, build_controls_line(view)};
}

void draw_instructions(tui::Buffer& buffer, tui::Rect area, const RecordingViewState& view,
                       const audio::recording::RecordingState& recording) {
  const tui::Block block = panel(std::nullopt, kPanelBorder);
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  const std::vector<tui::Line> lines = instruction_lines(view, recording);
  for (std::size_t i = 0; i < lines.size() && i < inner.height; ++i) {
    draw_line(buffer, tui::Rect{inner.x, static_cast<std::uint16_t>(inner.y + i), inner.width, 1}, lines[i]);
  }
}

tui::Line footer_line(const audio::recording::RecordingState& recording) {
  const tui::Style d = fg(kDescription);
  if (std::holds_alternative<states::Recording>(recording)) {
    return tui::Line{{span("[SPACE]", kKey), span("/", d), span("[ENTER]", kKey), span(" Stop & Review  ", d),
                      span("[ESC]", kKey), span(" Discard", d)}};
  }
  if (std::holds_alternative<states::Recorded>(recording)) {
    return tui::Line{{span("[SPACE]", kKey), span(" Replay  ", d), span("[U]", kKey), span("/", d),
                      span("[BKSP]", kKey), span(" Undo & Discard  ", d), span("[ENTER]", kKey), span("/", d),
                      span("[K]", kKey), span(" Keep & Edit", d)}};
  }
  if (std::holds_alternative<states::Idle>(recording)) {
    return tui::Line{{span("[SPACE]", kKey), span(" Arm  ", d), span("[T]", kKey), span(" Trigger  ", d),
                      span("[M]", kKey), span(" Monitor  ", d), span("[↑/↓]", kKey), span(" Threshold  ", d),
                      span("[ENTER]", kKey), span(" Device  ", d), span("[ESC]", kKey), span(" Back", d)}};
  }
  return tui::Line{{span("[SPACE]", kKey), span(" Start  ", d), span("[ESC]", kKey), span(" Disarm  ", d),
                    span("[M]", kKey), span(" Monitor  ", d), span("[↑/↓]", kKey), span(" Threshold", d)}};
}

}  // namespace

std::string minutes_seconds(float seconds) {
  // NaN, infinite and negative times read 00:00.00; without this the cast to an integer below
  // could be undefined.
  const float safe = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  const float minutes = std::floor(safe / 60.0f);
  // 75.5 s gives 1 minute and 15.5 s left over, printed as 01:15.50.
  return fmt::format("{:02}:{:05.2f}", static_cast<long long>(minutes), safe - minutes * 60.0f);
}

std::string fit_device_name(std::string_view text, std::size_t width) {
  const std::string clean = core::strip_control_chars(text);
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if ((static_cast<unsigned char>(clean[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= width) return clean;
  // starts[k] is the byte where character k begins, so a cut there does not split a UTF-8
  // sequence. "Microphone" at width 6 keeps 5 characters and reads "Micro…"; at width 3 it reads
  // "Mic". Both indexes exist because the text has more than width characters here.
  if (width >= 4) return clean.substr(0, starts[width - 1]) + "…";
  return width == 0 ? std::string() : clean.substr(0, starts[width]);
}

tui::Line build_controls_line(const RecordingViewState& view) {
  return tui::Line{{span("  Trigger: ", fg(kDescription)),
                    span(std::string(app::modals::record::trigger_name(view.trigger_mode)), fg(kValue)),
                    span("  │  ", fg(kPanelBorder)), span("Threshold: ", fg(kDescription)),
                    span(fmt::format("{:.0f} dB", view.threshold_db), fg(kValue)), span("  │  ", fg(kPanelBorder)),
                    span("Monitor: ", fg(kDescription)), span(view.monitor ? "ON" : "OFF", fg(kValue))}};
}

void ReviewWaveform::render(tui::Rect area, tui::Buffer& buffer) const {
  if (area.width < 10 || area.height < 3) return;
  if (bins.empty()) {
    // Half of the 20-character text is 10 columns; an area narrower than 20 would give a negative
    // offset, so the text then starts at the left edge.
    const int offset = std::max(area.width / 2 - 10, 0);
    buffer.set_string(static_cast<std::uint16_t>(area.x + offset),
                      static_cast<std::uint16_t>(area.y + area.height / 2), "Waiting for audio...", fg(kQuiet));
    return;
  }
  const std::size_t n = bins.size();
  const std::size_t w = area.width;
  const std::uint16_t center = static_cast<std::uint16_t>(area.y + area.height / 2);
  for (std::size_t j = 0; j < w; ++j) {
    // Each column covers the bins from n × j / w up to n × (j + 1) / w and shows their largest, so
    // short peaks survive. 100 bins in 50 columns give 2 bins each. With 50 bins in 100 columns,
    // column 2 has from = to = 1, an empty range, and takes bin 1 directly, so bins are repeated
    // rather than leaving gaps.
    const std::size_t from = n * j / w;
    const std::size_t to = std::min(n, n * (j + 1) / w);
    float v = 0.0f;
    if (from < to) {
      for (std::size_t i = from; i < to; ++i) v = std::max(v, bins[i]);
    } else if (from < n) {
      v = bins[from];
    }
    // The maximum above skips NaN, since a comparison with it is false, but a bin taken directly
    // can still be NaN; it counts as silence.
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    if (v == 0.0f) continue;
    tui::Color shade = color;
    if (color.is_rgb()) {
      const float b = 0.3f + 0.7f * v;
      const auto scale = [b](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * b, 0.0f, 255.0f));
      };
      shade = tui::rgb(scale(color.r()), scale(color.g()), scale(color.b()));
    }
    waveform_util::draw_symmetric_column(buffer, static_cast<std::uint16_t>(area.x + j), center, area,
                                         tui::Style{.fg = shade}, v * static_cast<float>(area.height / 2),
                                         v * static_cast<float>(area.height - area.height / 2));
  }
  if (progress) {
    // Halfway through 50 columns the line stands at x + 25. At progress 1 the column is x + 50,
    // just past the area, so the line is not drawn. It goes in last, over the waveform.
    const long column = std::clamp<long>(area.x + nearest(area.width * static_cast<double>(*progress)), 0, 65535);
    if (column >= area.x && column < area.x + area.width) {
      for (std::uint16_t y = area.y; y < area.y + area.height; ++y) {
        buffer.set_symbol(static_cast<std::uint16_t>(column), y, "│", fg(tui::rgb(255, 255, 0)));
      }
    }
  }
}

void draw_audio_recording_view(tui::Buffer& buffer, tui::Rect area, const RecordingViewState& view,
                               const audio::recording::RecordingState& recording) {
  // Painted first, so cells that no later step writes keep this background.
  tui::Block{.style = tui::Style{.bg = kBackground}}.render(area, buffer);
  // Header, instructions and footer ask for 12 rows together and the middle for at least 10, so
  // the full layout needs 22.
  const auto rows = tui::split(area, tui::Direction::Vertical,
                               {Constraint::length(1), Constraint::min(10), Constraint::length(10), Constraint::length(1)});
  draw_header(buffer, rows[0], view, recording);
  // The count-in takes the whole middle part, so the meter and the waveform are not shown while it
  // runs.
  if (const auto* count_in = std::get_if<states::CountIn>(&recording)) {
    draw_count_in(buffer, rows[1], count_in->remaining);
  } else {
    const auto panels =
        tui::split(rows[1], tui::Direction::Horizontal, {Constraint::percentage(25), Constraint::percentage(75)});
    draw_input_panel(buffer, panels[0], view, std::holds_alternative<states::Recording>(recording));
    draw_waveform_panel(buffer, panels[1], view, recording);
  }
  draw_instructions(buffer, rows[2], view, recording);
  draw_line(buffer, rows[3], footer_line(recording));
}

}  // namespace ui::audio_recording
