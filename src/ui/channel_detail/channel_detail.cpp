/*
 * Draws the channel detail dialog over the frame from the application state, without changing that
 * state. draw_channel_detail_overlay collects the channel's facts, from which row_count derives
 * how many one-line rows the dialog needs; popup_area sizes the box from that number, and
 * draw_rows fills the rows in order through a RowPainter. The history panel takes the space below
 * the rows, and the key hints go over the bottom border. row_count and draw_rows must agree on the
 * rows for the same facts, since the rows are reached by a running index without a range check.
 */
#include "ui/channel_detail/channel_detail.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "app/modals/channel_detail/channel_facts.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/channel_detail/panels.hpp"
#include "ui/channel_detail/slider_values.hpp"
#include "ui/control_slider/control_slider.hpp"
#include "ui/modal.hpp"
#include "ui/sample_type_tag.hpp"

namespace ui::channel_detail {
namespace {

using mixer::ChannelDetailControl;
using control_slider::ControlSelector;
using control_slider::ControlSlider;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kSelectedBackground = tui::rgb(8, 18, 14);
constexpr tui::Color kEmptyChannel = tui::rgb(100, 110, 130);
constexpr tui::Color kRule = tui::rgb(60, 70, 85);
constexpr tui::Style kSelectedText{
    .fg = tui::rgb(0, 255, 200), .bg = kSelectedBackground, .add_modifier = tui::Modifier::Bold};
constexpr std::uint16_t kSliderLabelWidth = 7;
constexpr std::uint16_t kSliderValueWidth = 8;
constexpr std::uint16_t kWideLabelWidth = 11;

constexpr std::array<modal::KeyHint, 5> kHelp{{
    {"ESC", "close"},
    {"↑/↓", "select"},
    {"←/→", "adjust"},
    {"R", "reset"},
    {"SPACE", "play"},
}};

// An unset colour reads "Auto" because channel_color then falls back to a colour of its own
// choosing.
std::string_view color_name(const std::optional<mixer::ChannelColor>& color) {
  return color ? mixer::name(*color) : std::string_view("Auto");
}

// Off is handled first because the label of the other values is dereferenced without a check.
std::string_view sync_name(mixer::SyncMultiple sync) {
  return sync == mixer::SyncMultiple::Off ? std::string_view("Off") : *mixer::label(sync);
}

std::string_view stem_name(audio::stems::StemType stem) {
  // Indexed by the enum value, so the names must stay in the order of the StemType values. Too
  // many names fail to compile, but too few leave empty strings at the end.
  static constexpr std::array<std::string_view, audio::stems::kStemTypeCount> kNames{
      "All", "Vocals", "Drums", "Bass", "Other", "No Vocals", "No Drums", "No Bass", "Drums + Bass"};
  return kNames[static_cast<std::size_t>(stem)];
}

// The custom name when set, else the pad's display name, else "(empty)".
std::string shown_name(const app::AppState& state, std::size_t channel) {
  if (const auto& custom = state.services.mixer.names[channel]) return *custom;
  if (const auto& display = state.services.drum_pads.pad(channel).name) return *display;
  return "(empty)";
}

// Must match draw_rows: 3 for the File header, the path and the name with colour; 2 for type and
// loop; 13 from the blank line before Mix to the Source row; 3 more for the ducking sliders; 3 for
// the blank line, header and selector of Sync; and 1 spare row at the end. This gives 17 with no
// file, ducking or looping, and 25 with all three.
std::size_t row_count(const app::modals::channel_detail::ChannelFacts& facts) {
  return 3 + (facts.has_file ? 2 : 0) + 13 + (facts.ducking ? 3 : 0) + (facts.looping ? 3 : 0) + 1;
}

tui::Rect popup_area(tui::Rect frame, std::size_t rows) {
  using core::saturating_sub;
  // Four fifths of the frame, held between 50 and 120 columns: a frame of 100 gives 80, and one of
  // 200 gives 120 instead of 160.
  const std::uint16_t width = static_cast<std::uint16_t>(std::clamp(frame.width * 80 / 100, 50, 120));
  // The nine extra rows are two for the border and seven for the history panel. With 17 rows the
  // box wants 26 lines; a frame of 24 lines limits it to 22, which leaves one line free above and
  // below.
  const std::size_t wanted = rows + 9;
  const std::uint16_t height =
      static_cast<std::uint16_t>(std::min<std::size_t>(saturating_sub(frame.height, std::uint16_t{2}), wanted));
  return tui::Rect{static_cast<std::uint16_t>(frame.x + saturating_sub(frame.width, width) / 2),
                   static_cast<std::uint16_t>(frame.y + saturating_sub(frame.height, height) / 2), width, height};
}

struct Halves {
  tui::Rect left;
  tui::Rect right;
};

Halves halves(tui::Rect row) {
  const std::vector<tui::Rect> parts =
      tui::split(row, tui::Direction::Horizontal, {tui::Constraint::percentage(50), tui::Constraint::percentage(50)});
  return {parts[0], parts[1]};
}

// Draws the rows of one channel; every row rectangle may have no height.
class RowPainter {
 public:
  // REQUIRES: state.ui.channel_detail is set and channel is a valid mixer index, as both are used
  // here unchecked. The painter keeps references to the buffer and the state, so it must not
  // outlive the draw call.
  RowPainter(tui::Buffer& buffer, const app::AppState& state, std::size_t channel, tui::Color color)
      : buffer_(buffer),
        state_(state),
        channel_(channel),
        color_(color),
        editor_(*state.ui.channel_detail),
        mix_(state.services.mixer.channels[channel]) {}

  bool selected(ChannelDetailControl control) const { return editor_.selected == control; }

  void header(tui::Rect row, std::string_view name) const { render_section_header(buffer_, row, name, color_); }

  // The fixed label and value widths line up the sliders of different rows in each half.
  void slider(tui::Rect area, std::string_view label, const SliderValue& value, ChannelDetailControl control) const {
    const ControlSlider widget{.label = std::string(label),
                               .value_text = value.text,
                               .fill = value.fill,
                               .label_width = kSliderLabelWidth,
                               .value_width = kSliderValueWidth,
                               .selected = selected(control)};
    widget.render(area, buffer_);
  }

  // The caller gives the label width: the File section passes the wide one for Type and Loop, so
  // their labels line up with the File and Name labels from labelled_row, while the narrow one
  // matches the sliders.
  void selector(tui::Rect area, std::string_view label, std::string value, std::uint16_t label_width,
                ChannelDetailControl control) const {
    const ControlSelector widget{
        .label = std::string(label), .value = std::move(value), .label_width = label_width, .selected = selected(control)};
    widget.render(area, buffer_);
  }

  // A pad can hold a path and still be marked missing; the path then stays visible with the mark
  // after it. The mark is not shown for a pad without a path.
  void file_row(tui::Rect row) const {
    const drum_pads::DrumPad& pad = state_.services.drum_pads.pad(channel_);
    std::string text = "(no file)";
    if (pad.path) {
      text = shorten_path(*pad.path);
      if (pad.missing) text += " [MISSING]";
    }
    const bool on = selected(ChannelDetailControl::File);
    labelled_row(row, "File", std::move(text), on, tui::Style{.fg = tui::rgb(100, 110, 130)},
                 tui::Style{.fg = tui::rgb(140, 150, 170)});
  }

  void name_row(tui::Rect row) const {
    const std::optional<std::string>& custom = state_.services.mixer.names[channel_];
    const bool has_custom = custom && !custom->empty();
    std::string text;
    // While editing, only the custom name is shown, followed by a bar as the cursor, and not the
    // fallback. A pad displayed as "Kick" with no custom name therefore shows just "|" when
    // editing starts.
    if (editor_.editing_name) {
      text = custom.value_or("") + "|";
    } else {
      text = has_custom ? *custom : shown_name(state_, channel_);
    }
    // A name that comes from the fallback is drawn darker than a custom one.
    const tui::Style name_style{.fg = has_custom ? tui::rgb(150, 160, 180) : tui::rgb(80, 90, 110)};
    labelled_row(row, "Name", std::move(text), selected(ChannelDetailControl::Name),
                 tui::Style{.fg = tui::rgb(180, 190, 210)}, name_style);
  }

  void level_meter(tui::Rect row) const { draw_level_meter(buffer_, row, state_, channel_); }
  void duck_meter(tui::Rect area) const { draw_duck_meter(buffer_, area, state_, channel_); }

  std::string source_text() const {
    if (!mix_.duck_source) return "Off";
    const std::size_t source = *mix_.duck_source;
    // The stored source index is checked before use because slot names are looked up with it; an
    // index past the last channel reads as no source.
    if (source >= mixer::kChannelCount) return "Off";
    // The name is that of the source channel, not of the channel being edited, and is cut so that
    // it fits half a row.
    return fmt::format("[{}] {}", labels::slot_label(source), labels::truncate_name(shown_name(state_, source), 24));
  }

  const mixer::ChannelMix& mix() const { return mix_; }

 private:
  void labelled_row(tui::Rect row, std::string_view label, std::string text, bool on, tui::Style label_style,
                    tui::Style text_style) const {
    if (row.is_empty()) return;
    // Selection replaces both styles the caller gave, so label and text look alike on the selected
    // row.
    if (on) {
      label_style = kSelectedText;
      text_style = kSelectedText;
    }
    const tui::Line line{{tui::Span::styled(control_slider::right_aligned(label, kWideLabelWidth), label_style),
                          tui::Span::raw("  "), tui::Span::styled(std::move(text), text_style)},
                         {},
                         {}};
    // The background is also set on the paragraph, so that the highlight covers the row's area and
    // not only the cells with text.
    const tui::Paragraph paragraph{.text = tui::Text{{line}},
                                   .style = on ? tui::Style{.bg = kSelectedBackground} : tui::Style{}};
    paragraph.render(row, buffer_);
  }

  tui::Buffer& buffer_;
  const app::AppState& state_;
  std::size_t channel_;
  tui::Color color_;
  const mixer::ChannelDetailState& editor_;
  const mixer::ChannelMix& mix_;
};

// REQUIRES: rows holds at least row_count(facts) rectangles for the same facts. A row added,
// removed or made conditional here needs the same change in row_count, or the index runs past the
// end or the rows below shift.
void draw_rows(const RowPainter& paint, const std::vector<tui::Rect>& rows,
               const app::modals::channel_detail::ChannelFacts& facts, const app::AppState& state,
               std::size_t channel) {
  const mixer::ChannelMix& mix = paint.mix();
  // Dereferenced only under facts.has_file, which must therefore imply that the pad has a path.
  const auto& path = state.services.drum_pads.pad(channel).path;
  std::size_t r = 0;

  paint.header(rows[r++], "File");
  paint.file_row(rows[r++]);
  {
    const Halves h = halves(rows[r++]);
    paint.name_row(h.left);
    paint.selector(h.right, "Color", std::string(color_name(state.services.mixer.colors[channel])), kSliderLabelWidth,
                   ChannelDetailControl::Color);
  }
  if (facts.has_file) {
    paint.selector(rows[r++], "Type", std::string(sample_type_display_name(state.services.sample_types.get(*path))),
                   kWideLabelWidth, ChannelDetailControl::Type);
    const Halves h = halves(rows[r++]);
    paint.selector(h.left, "Loop", facts.looping ? "On" : "Off", kWideLabelWidth, ChannelDetailControl::Loop);
    // The choice for the end of the pattern appears only for a looping sample; otherwise the right
    // half stays blank and the row count is unchanged.
    if (facts.looping) {
      const bool keep = state.services.sample_types.get_when_loop_ends_or_default(*path) == types::WhenLoopEnds::KeepPlaying;
      paint.selector(h.right, "At Pattern End", keep ? "Keep Playing" : "Stop", kWideLabelWidth,
                     ChannelDetailControl::LoopEnd);
    }
  }
  ++r;  // empty

  paint.header(rows[r++], "Mix");
  paint.level_meter(rows[r++]);
  {
    const Halves h = halves(rows[r++]);
    paint.slider(h.left, "Gain", gain_value(mix.gain), ChannelDetailControl::Gain);
    paint.slider(h.right, "Pan", pan_value(mix.pan), ChannelDetailControl::Pan);
  }
  {
    const Halves h = halves(rows[r++]);
    paint.slider(h.left, "Width", width_value(mix.width), ChannelDetailControl::Width);
    // While the stem tool still needs a download, the row offers the install in place of the
    // chosen stem.
    const std::string stems = app::modals::channel_detail::stem_tool_needs_download(state.services)
                                  ? std::string("[INSTALL]")
                                  : std::string(stem_name(mix.stem));
    paint.selector(h.right, "Stems", stems, kSliderLabelWidth, ChannelDetailControl::Stems);
  }
  ++r;  // empty

  paint.header(rows[r++], "Tone");
  {
    const Halves h = halves(rows[r++]);
    paint.slider(h.left, "Pitch", pitch_value(mix.pitch), ChannelDetailControl::Pitch);
    paint.slider(h.right, "Sat", sat_value(mix.sat), ChannelDetailControl::Sat);
  }
  {
    const Halves h = halves(rows[r++]);
    paint.slider(h.left, "LPF", lpf_value(mix.lpf), ChannelDetailControl::Lpf);
    paint.slider(h.right, "HPF", hpf_value(mix.hpf), ChannelDetailControl::Hpf);
  }
  paint.slider(rows[r++], "Reverb", reverb_value(mix.reverb), ChannelDetailControl::Reverb);
  ++r;  // empty

  paint.header(rows[r++], "Sidechain");
  {
    const Halves h = halves(rows[r++]);
    paint.selector(h.left, "Source", paint.source_text(), kSliderLabelWidth, ChannelDetailControl::Source);
    // The meter shares the Source row, so it adds nothing to the row count; only the three slider
    // rows below do.
    if (facts.ducking) paint.duck_meter(h.right);
  }
  if (facts.ducking) {
    paint.slider(rows[r++], "Amount", amount_value(mix.duck_amount), ChannelDetailControl::Amount);
    {
      const Halves h = halves(rows[r++]);
      paint.slider(h.left, "Thresh", threshold_value(mix.duck_threshold), ChannelDetailControl::Thresh);
      paint.slider(h.right, "Ratio", ratio_value(mix.duck_ratio), ChannelDetailControl::Ratio);
    }
    const Halves h = halves(rows[r++]);
    paint.slider(h.left, "Attack", attack_value(mix.duck_attack), ChannelDetailControl::Attack);
    paint.slider(h.right, "Release", release_value(mix.duck_release), ChannelDetailControl::Release);
  }
  // These three rows come last, so the blank line belongs to this section and goes away with it.
  if (facts.looping) {
    ++r;  // empty
    paint.header(rows[r++], "Sync");
    paint.selector(rows[r++], "Sync", std::string(sync_name(mix.sync)), kSliderLabelWidth, ChannelDetailControl::Sync);
  }
}

}  // namespace

std::string shorten_path(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  const bool absolute = path.has_root_directory();
  std::vector<std::filesystem::path> names;
  for (const std::filesystem::path& part : path.relative_path()) {
    const std::string text = part.string();
    // A trailing slash yields an empty part, which would otherwise count as the last name and get
    // the real one shortened. Dot parts are dropped, not resolved: a/../kick.wav becomes
    // a/kick.wav.
    if (text.empty() || text == "." || text == "..") continue;
    names.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string text = names[i].string();
    // The filter above removed empty names, so there is a first character to decode.
    if (i + 1 < names.size()) {
      // The first character, whole (a name may start with a multi-byte one).
      const core::Utf8Step step = core::decode_utf8_step(text);
      out.append(text, 0, step.length);
      out += '/';
    } else {
      out += text;
    }
  }
  return out;
}

// The channel's own colour wins, then the automatic colour for the pad's sample type, and grey for
// a channel without a file. The overlay uses the result for the border, the section headers and
// the history panel.
tui::Color channel_color(const app::AppState& state, std::size_t channel) {
  if (const auto& own = state.services.mixer.colors[channel]) return mixer::rgb(*own);
  const auto& path = state.services.drum_pads.pad(channel).path;
  return path ? mixer::auto_color(state.services.sample_types.get(*path)) : kEmptyChannel;
}

void render_section_header(tui::Buffer& buffer, tui::Rect area, std::string_view name, tui::Color color) {
  if (area.is_empty()) return;
  tui::Line line{{tui::Span::styled("── ", tui::Style{.fg = kRule}),
                  tui::Span::styled(fmt::format("{} ", name), tui::Style{.fg = color, .add_modifier = tui::Modifier::Bold})},
                 {},
                 {}};
  // Three cells for the leading dashes and their space, plus one for the space after the name. The
  // length is in bytes, which equals the width for the plain ASCII names used here.
  const std::size_t used = name.size() + 4;
  // Also keeps the subtraction below from wrapping. For "File" in 40 columns, 8 are used and the
  // rule is 32 long; with no column left over, no rule is added.
  if (used < area.width) {
    const std::size_t rule = area.width - (name.size() + 1) - 3;
    std::string dashes;
    // The line character takes three bytes in UTF-8.
    dashes.reserve(rule * 3);
    for (std::size_t i = 0; i < rule; ++i) dashes += "─";
    line.spans.push_back(tui::Span::styled(std::move(dashes), tui::Style{.fg = kRule}));
  }
  tui::Paragraph{.text = tui::Text{{std::move(line)}}}.render(area, buffer);
}

void draw_channel_detail_overlay(tui::Frame& frame, const app::AppState& state) {
  if (!state.ui.channel_detail) return;
  // Clamped because the index goes straight into the mixer arrays and the pads.
  const std::size_t channel = std::min(state.ui.channel_detail->channel, mixer::kChannelCount - 1);
  const auto facts = app::modals::channel_detail::channel_facts(state.services, channel);
  // The same facts must go to row_count and draw_rows, so they are read once for the whole draw.
  const std::size_t count = row_count(facts);
  const tui::Color color = channel_color(state, channel);
  tui::Buffer& buffer = frame.buffer();

  const tui::Rect popup = popup_area(frame.area(), count);
  // Wipes what the screen below has drawn in this area, so it must come before the block and the
  // rows.
  tui::Clear{}.render(popup, buffer);
  const std::string title = fmt::format(" Channel {}: {} ", labels::slot_label(channel), shown_name(state, channel));
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Double,
                         .border_style = {.fg = color, .bg = kBackground},
                         .style = {.bg = kBackground},
                         .title = tui::Line::styled(title, tui::Style{.fg = tui::rgb(235, 238, 255),
                                                                      .add_modifier = tui::Modifier::Bold})};
  block.render(popup, buffer);

  const tui::Rect inside = block.inner(popup);
  const std::vector<tui::Rect> parts = tui::split(
      inside, tui::Direction::Vertical,
      {tui::Constraint::length(static_cast<std::uint16_t>(count)), tui::Constraint::min(3)});
  // Leaves one column free on each side between the border and the rows.
  const tui::Rect list{static_cast<std::uint16_t>(parts[0].x + 1), parts[0].y,
                       core::saturating_sub(parts[0].width, std::uint16_t{2}), parts[0].height};
  // One constraint for each counted row gives draw_rows a rectangle for every index it uses, even
  // when the box is too low to show them all; those without room have no height.
  const std::vector<tui::Constraint> one_row(count, tui::Constraint::length(1));
  const std::vector<tui::Rect> rows = tui::split(list, tui::Direction::Vertical, one_row);

  draw_rows(RowPainter(buffer, state, channel, color), rows, facts, state, channel);
  draw_history_panel(buffer, parts[1], state, channel, color);

  // The hints replace part of the bottom border, so they are drawn after the block. The height
  // test rules out an empty box, for which bottom would lie above the box or wrap around.
  const std::uint16_t bottom = static_cast<std::uint16_t>(popup.bottom() - 1);
  if (popup.height > 0 && bottom < frame.area().bottom()) {
    const tui::Rect help{static_cast<std::uint16_t>(popup.x + 1), bottom,
                         core::saturating_sub(popup.width, std::uint16_t{2}), 1};
    tui::Paragraph{.text = tui::Text{{modal::help_line(kHelp)}}}.render(help, buffer);
  }
}

}  // namespace ui::channel_detail
