/*
 * Draws the trim view from the application state into the three areas of the layout. The header
 * and hints are drawn whenever the view is open, while the middle area depends on whether playback
 * has decoded audio for the file. Positions in the header come from the cursor as a fraction of
 * the duration, and the waveform's trim points and chop markers are turned from frame positions
 * into fractions of the total, so both use the same scale.
 */
#include "ui/trim_view.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "core/path.hpp"
#include "core/saturating.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/spinner.hpp"
#include "ui/text.hpp"

namespace ui::trim_view {
namespace {

constexpr tui::Color kBackground = modal::kBackground;
constexpr tui::Color kValue = tui::rgb(235, 238, 255);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);

tui::Span span(std::string text, tui::Color fg, tui::Modifier add = tui::Modifier::None) {
  return tui::Span::styled(std::move(text), tui::Style{.fg = fg, .add_modifier = add});
}

// The zero test avoids a division by zero before the total is known. The result is not clamped, so
// a position beyond the total gives more than 1.
float fraction_of(std::uint64_t position, std::uint64_t total) {
  return total == 0 ? 0.0f : static_cast<float>(position) / static_cast<float>(total);
}

void draw_header(tui::Buffer& buffer, tui::Rect area, const app::TrimViewState& view) {
  const tui::Paragraph header{
      .text = header_text(view),
      .block = tui::Block{.borders = tui::Borders::All,
                          .border_type = tui::BorderType::Rounded,
                          .border_style = {.fg = tui::rgb(255, 0, 200), .bg = kBackground},
                          .style = {.bg = kBackground}},
  };
  header.render(area, buffer);
}

void draw_decoding(tui::Buffer& buffer, tui::Rect area, std::uint64_t tick_count) {
  buffer.set_style(area, tui::Style{.bg = kBackground});
  // This must come before the row is worked out, because an area of height 0 would otherwise still
  // yield a row at area.y.
  if (area.is_empty()) return;
  // Halving height - 1 rounds up the screen: height 5 gives the third row, and height 4 gives the
  // second, the upper of the two middle ones.
  const tui::Rect row{area.x, static_cast<std::uint16_t>(area.y + (area.height - 1) / 2), area.width, 1};
  const tui::Paragraph text{
      .text = tui::Text{{tui::Line::styled(fmt::format("{} Decoding", spinner_frame(tick_count)),
                                           tui::Style{.fg = tui::rgb(100, 110, 130), .bg = kBackground})}},
      .alignment = tui::Alignment::Center,
  };
  text.render(row, buffer);
}

}  // namespace

std::string time_text(float seconds) {
  // The test comes first because both parts below use the value, and fmod of an infinity is not a
  // number.
  if (!std::isfinite(seconds)) seconds = 0.0f;
  const auto minutes = core::saturating_cast<std::uint32_t>(seconds / 60.0f);
  // The field width of 5 includes the decimal point, so 65.2 seconds reads 01:05.20 and 75.5
  // seconds reads 01:15.50.
  return fmt::format("{:02}:{:05.2f}", minutes, std::fmod(seconds, 60.0f));
}

tui::Text header_text(const app::TrimViewState& view) {
  // A path without a file name leaves just the "TRIM: " label.
  const std::string name = core::file_name(view.path).value_or("");
  tui::Line title{{span("TRIM: ", kAccent, tui::Modifier::Bold), span(name, kValue)}};

  // The cursor is a fraction of the file, so 0.25 in a file of 120 seconds shows as 00:30.00.
  const float cursor = std::isfinite(view.cursor) ? view.cursor : 0.0f;
  tui::Line status{{
      span(fmt::format("{} / {} ", time_text(cursor * view.duration_secs), time_text(view.duration_secs)), kValue),
      view.playing ? span(" PLAY ", tui::rgb(0, 255, 0)) : span(" STOP ", kValue),
      view.looping ? span(" LOOP ", kAccent) : span(" ONE ", tui::rgb(100, 110, 120)),
      span(fmt::format(" {}% zoom", core::saturating_cast<std::uint32_t>(view.zoom * 100.0f)),
           tui::rgb(150, 160, 180)),
  }};
  return tui::Text{{std::move(title), std::move(status)}};
}

tui::Line hint_line() {
  struct Hint {
    std::string_view key;
    std::string_view label;
  };
  constexpr Hint kHints[] = {
      {"[←/→]", " move  "},  {"[-/+]", " zoom  "}, {"[SPACE]", " play  "}, {"[r]", " replay  "}, {"[0-9]", " chop  "},
      {"[s]", " start  "}, {"[e]", " end  "},  {"[l]", " loop  "},      {"[ESC]", " exit"},
  };
  // Neither the key style nor the raw labels set a background, so it has to come from the line's
  // own style.
  tui::Line line{.style = {.fg = kValue, .bg = kBackground}};
  for (const Hint& hint : kHints) {
    line.spans.push_back(tui::Span::styled(std::string(hint.key), text::kKeyStyle));
    line.spans.push_back(tui::Span::raw(std::string(hint.label)));
  }
  return line;
}

widgets::TrimWaveform waveform_for(const app::TrimViewState& view, const audio::decode::DecodedAudio& audio,
                                   const sample_type::SampleTypeManager& sample_types) {
  widgets::TrimWaveform waveform{
      .waveform_style = {.fg = kAccent},
      .outside_trim_style = {.fg = tui::rgb(50, 60, 70)},
      .cursor_style = {.fg = tui::rgb(255, 255, 0)},
      .trim_bracket_style = {.fg = tui::rgb(255, 0, 255)},
      .chop_marker_style = {.fg = tui::rgb(100, 200, 255)},
      .zoom = view.zoom,
      .view_offset = view.scroll,
      .cursor = view.cursor,
  };
  // Without peaks the widget keeps its default for them, and the markers and cursor are still set.
  if (audio.peaks) waveform.peaks = *audio.peaks;
  if (const auto trim = sample_types.get_trim_points(view.path)) {
    // Each end is optional by itself; one that is not set leaves the widget's default in place.
    if (trim->start_sample) waveform.trim_start = fraction_of(*trim->start_sample, view.total_frames);
    if (trim->end_sample) waveform.trim_end = fraction_of(*trim->end_sample, view.total_frames);
  }
  if (const auto chops = sample_types.get_chop_markers(view.path)) {
    for (std::size_t i = 0; i < chops->markers.size(); ++i) {
      if (const auto& marker = chops->markers[i]) {
        // The slot number goes along with the position, so empty slots do not renumber the rest:
        // with slots 0 and 2 filled, the markers are still 0 and 2.
        waveform.chop_markers.push_back({i, fraction_of(*marker, view.total_frames)});
      }
    }
  }
  return waveform;
}

void draw_trim_view(tui::Buffer& buffer, const CreateLayout& layout, const app::AppState& state) {
  if (!state.ui.trim_view) return;
  const app::TrimViewState& view = *state.ui.trim_view;
  draw_header(buffer, layout.trim_header, view);

  const playback::PlaybackService* playback = state.services.playback.get();
  // A missing playback service is treated like a file that is not decoded yet, so both lead to the
  // spinner.
  const audio::decode::DecodedAudio* audio = playback != nullptr ? playback->get_decoded(view.path) : nullptr;
  if (audio != nullptr) {
    waveform_for(view, *audio, state.services.sample_types).render(layout.trim_waveform, buffer);
  } else {
    draw_decoding(buffer, layout.trim_waveform, state.ui.tick_count);
  }

  const tui::Paragraph hints{.text = tui::Text{{hint_line()}}, .style = {.fg = kValue, .bg = kBackground}};
  hints.render(layout.trim_hint, buffer);
}

}  // namespace ui::trim_view
