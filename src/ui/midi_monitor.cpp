/*
 * Draws the MIDI monitor from state.ui.midi_monitor without changing it. draw_monitor cuts the
 * area into a status row, a column header, the log and a footer, and small builders turn the state
 * into one styled line for each row. header_line and event_line pad their columns to the same
 * widths (9, 18, 4 and 10), so a change in one needs the same change in the other. draw_log
 * filters the events first and then picks a window counted back from the newest.
 */
#include "ui/midi_monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "tui/text.hpp"
#include "tui/unicode.hpp"

namespace ui::midi_monitor {
namespace {

namespace monitor = ::midi::monitor;
using monitor::MonitorKind;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kLight = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kYellow = tui::rgb(255, 200, 50);
constexpr tui::Color kRed = tui::rgb(255, 85, 85);
constexpr tui::Color kChannel = tui::rgb(255, 255, 85);
constexpr tui::Color kData = tui::rgb(255, 255, 255);
// How long a channel's light stays on after the time recorded for it.
constexpr auto kLitFor = std::chrono::milliseconds(500);
// Names are kept under this many bytes, or cut to at most 16 plus "…", so at least one blank
// remains before the next column.
constexpr std::size_t kPortWidth = 18;
constexpr std::size_t kPortCut = 16;  // bytes kept of a longer name

tui::Color kind_color(MonitorKind kind) {
  switch (kind) {
    case MonitorKind::NoteOff: return kRed;
    case MonitorKind::NoteOn: return tui::rgb(0, 255, 0);
    case MonitorKind::ControlChange: return tui::rgb(0, 255, 255);
    case MonitorKind::ProgramChange: return tui::rgb(255, 255, 255);
    case MonitorKind::PitchBend: return kChannel;
    // Aftertouch, SysEx and whatever else has no colour of its own.
    default: return kGrey;
  }
}

tui::Span span(std::string text, tui::Color fg, bool bold = false) {
  return tui::Span::styled(std::move(text), {.fg = fg, .bg = kBackground,
                                             .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None});
}

// Measures display columns, not bytes: "──" is six bytes but two columns, so a width of 4 adds two
// spaces. Text that is already too wide is returned uncut and would push the later columns to the
// right.
std::string padded(std::string text, std::size_t width) {
  const std::size_t shown = tui::display_width(text);
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// A name of 18 bytes or more: its first 16 bytes, cut back to a whole
// character, and "…".
std::string port_text(std::string_view source) {
  // Stripped before measuring, so that control characters neither count towards the limit nor
  // reach the terminal.
  std::string name = core::strip_control_chars(source);
  if (name.size() < kPortWidth) return name;
  // Index 16 exists because the name has at least 18 bytes here. If a three-byte character fills
  // bytes 15 to 17, byte 16 is a continuation byte and the cut moves back to 15, which drops the
  // whole character.
  std::size_t cut = kPortCut;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name + "…";
}

std::string note_text(std::uint8_t note) {
  if (const auto name = monitor::note_name(note)) return std::string(*name);
  return fmt::format("{}", note);  // a note byte of 128 or more shows its number
}

std::string data_text(const monitor::MonitorEvent& event) {
  switch (event.kind) {
    case MonitorKind::NoteOff:
    case MonitorKind::NoteOn: return fmt::format("{} v:{}", note_text(event.data1), event.data2);
    case MonitorKind::PolyAftertouch: return fmt::format("{} p:{}", note_text(event.data1), event.data2);
    case MonitorKind::ControlChange:
      if (const auto name = monitor::controller_name(event.data1)) {
        return fmt::format("{} ({}) v:{}", event.data1, *name, event.data2);
      }
      return fmt::format("{} v:{}", event.data1, event.data2);
    case MonitorKind::ProgramChange:
    case MonitorKind::ChannelAftertouch: return fmt::format("{}", event.data1);
    // The second byte holds the high seven bits and the first the low seven, with the centre moved
    // to 0: bytes 0 and 64 give 8192 - 8192 = 0, and 127 and 127 give 16383 - 8192 = 8191.
    case MonitorKind::PitchBend: return fmt::format("{}", int{event.data2} * 128 + int{event.data1} - 8192);
    case MonitorKind::SysEx:
    case MonitorKind::Other:
      // Two zero bytes leave the column blank instead of printing "0 0".
      if (event.data1 == 0 && event.data2 == 0) return {};
      return fmt::format("{} {}", event.data1, event.data2);
    default: return {};
  }
}

std::string time_text(const monitor::MonitorEvent& event, const std::optional<std::uint64_t>& first) {
  // An event stamped before the first one shows zero too; without this test the unsigned
  // subtraction would wrap to a huge time.
  if (!first || *first > event.timestamp) return "0.000";
  // The division turns microseconds into seconds: a difference of 2,500,000 prints as 2.500.
  return fmt::format("{:.3f}", static_cast<double>(event.timestamp - *first) / 1'000'000.0);
}

tui::Line status_line(const monitor::MidiMonitorState& state, std::chrono::steady_clock::time_point now,
                      std::size_t width) {
  tui::Line line;
  for (std::size_t channel = 0; channel < state.channel_activity.size(); ++channel) {
    const auto& at = state.channel_activity[channel];
    // Channels with no recorded activity take no space, so the row grows as channels come into
    // use.
    if (!at) continue;
    line.spans.push_back(span(fmt::format("Ch{}", channel + 1), kGrey));
    // A stamp later than this draw's clock counts as lit. At exactly 500 ms the light goes out.
    const bool lit = *at > now || now - *at < kLitFor;
    line.spans.push_back(lit ? span("●", kLight) : span("○", kGrey));
    line.spans.push_back(span(" ", kGrey));
  }
  if (line.spans.empty()) line.spans.push_back(span("No activity", kGrey));
  std::string right = fmt::format("{} msg/s", state.message_rate);
  if (state.last_note) right += fmt::format("   Last: {} v:{}", state.last_note->name, state.last_note->velocity);
  std::size_t left_width = 0;
  for (const tui::Span& piece : line.spans) left_width += piece.width();
  // Pushes the right-hand text to two columns short of the edge: width 80 with 12 columns on the
  // left and 20 on the right leaves 46 spaces. The arithmetic is signed because a narrow row makes
  // the result negative; no gap is added then, and set_line's width limits the row.
  const auto spaces = static_cast<std::ptrdiff_t>(width) - static_cast<std::ptrdiff_t>(left_width) -
                      static_cast<std::ptrdiff_t>(tui::display_width(right)) - 2;
  if (spaces > 0) line.spans.push_back(span(std::string(static_cast<std::size_t>(spaces), ' '), kText));
  line.spans.push_back(span(std::move(right), kText));
  return line;
}

tui::Line header_line() {
  return tui::Line{{span(padded("TIME", 9), kGrey, true), span(padded("PORT", kPortWidth), kGrey, true),
                    span(padded("CH", 4), kGrey, true), span(padded("TYPE", 10), kGrey, true),
                    span("DATA", kGrey, true)}};
}

tui::Line event_line(const monitor::MonitorEvent& event, const std::optional<std::uint64_t>& first) {
  // Channels are stored from 0 and shown from 1. Messages without a channel get a dash of two
  // columns.
  const std::string channel = event.channel ? fmt::format("{}", int{*event.channel} + 1) : std::string("──");
  return tui::Line{{span(padded(time_text(event, first), 9), kGrey), span(padded(port_text(event.source), kPortWidth), kText),
                    span(padded(channel, 4), kChannel),
                    span(padded(std::string(monitor::kind_text(event.kind)), 10), kind_color(event.kind)),
                    span(data_text(event), kData)}};
}

tui::Line footer_line(const monitor::MidiMonitorState& state) {
  tui::Line line{{span(" [SPACE]", kYellow, true), span(state.paused ? " resume  " : " pause  ", kGrey),
                  span("[C]", kYellow, true), span(" clear  ", kGrey), span("[F]", kYellow, true),
                  span(fmt::format(" filter:{}  ", monitor::filter_name(state.filter)), kGrey)}};
  // The scroll keys are listed only while the view is paused.
  if (state.paused) {
    line.spans.push_back(span("[↑/↓]", kYellow, true));
    line.spans.push_back(span(" scroll  ", kGrey));
    line.spans.push_back(span("PAUSED", kRed, true));
  }
  return line;
}

void draw_log(tui::Buffer& buffer, tui::Rect area, const monitor::MidiMonitorState& state) {
  // Tests the whole log, not the filtered one: when the filter hides every event, the rows stay
  // blank and this message does not appear.
  if (state.log.empty()) {
    buffer.set_line(area.x, area.y, tui::Line{{span("  Waiting for MIDI input...", kGrey)}}, area.width);
    return;
  }
  // Holds indices into the log, so the filter copies no events.
  std::vector<std::size_t> listed;
  listed.reserve(state.log.size());
  for (std::size_t i = 0; i < state.log.size(); ++i) {
    if (monitor::filter_shows(state.filter, state.log[i].kind)) listed.push_back(i);
  }
  const std::size_t n = listed.size();
  const std::size_t h = area.height;
  // Scroll counts back from the newest event. With 50 listed and 20 rows, scroll 0 shows 30 to 49,
  // and scroll 100 is held to 30 and shows 0 to 19. The clamp is needed at each draw because a new
  // filter or a taller area can leave the stored scroll too large.
  const std::size_t scroll = std::min(state.scroll, n > h ? n - h : 0);
  const std::size_t end = n - scroll;
  const std::size_t start = end > h ? end - h : 0;
  for (std::size_t row = 0; start + row < end; ++row) {
    buffer.set_line(area.x, static_cast<std::uint16_t>(area.y + row),
                    event_line(state.log[listed[start + row]], state.first_timestamp), area.width);
  }
}

}  // namespace

void draw_monitor(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  area = area.intersection(buffer.area());
  if (area.is_empty()) return;
  // Painted first so that cells the lines below don't reach have the background too.
  buffer.set_style(area, {.bg = kBackground});
  // Five rows are the least: status, header, footer and two of log. The check also keeps height -
  // 3 below from wrapping.
  if (area.height < 5) return;
  const monitor::MidiMonitorState& monitor_state = state.ui.midi_monitor;
  buffer.set_line(area.x, area.y, status_line(monitor_state, state.now(), area.width), area.width);
  buffer.set_line(area.x, static_cast<std::uint16_t>(area.y + 1), header_line(), area.width);
  const tui::Rect log{area.x, static_cast<std::uint16_t>(area.y + 2), area.width,
                      static_cast<std::uint16_t>(area.height - 3)};
  draw_log(buffer, log, monitor_state);
  buffer.set_line(area.x, static_cast<std::uint16_t>(area.bottom() - 1), footer_line(monitor_state), area.width);
}

}  // namespace ui::midi_monitor
