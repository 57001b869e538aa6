#pragma once
// The two waveform widgets, drawn from a list of peaks (one value 0..1 per
// bin of the sample, in time order) as mirrored columns of block characters,
// brighter where the sample is louder:
//   Waveform      the whole sample, columns left of the playback progress in
//                 the played style (the details pane, the online browser);
//   TrimWaveform  a zoomable window on the sample with the trim brackets,
//                 the chop markers' digits and a cursor (the trim view, the
//                 details pane of a trimmed sample).
// Both cost one pass over the area's columns: a peak is found by index
// arithmetic, so a long sample costs no more than a short one. Arithmetic is
// single precision; a NaN or infinite peak draws as silence, a non-finite
// zoom, offset or cursor takes 1, 0 or 0. Widgets are aggregates drawn on the
// main thread; the peaks they view must outlive the render call.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tui/block.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/style.hpp"

namespace ui::widgets {

struct Waveform {
  std::optional<tui::Block> block{};  // drawn first; the waveform fills its inner area
  std::span<const float> peaks{};
  std::optional<float> progress{};  // fraction 0..1 played; none: nothing played
  tui::Style played_style{};
  tui::Style unplayed_style{};

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

struct ChopMarkerPosition {
  std::size_t index = 0;  // the marker's number; 10 or more shows "?"
  float position = 0.0f;  // fraction 0..1 of the sample
};

struct TrimWaveform {
  std::vector<ChopMarkerPosition> chop_markers{};
  std::optional<float> trim_start{};  // fractions 0..1 of the sample
  std::optional<float> trim_end{};
  tui::Style waveform_style{};
  tui::Style outside_trim_style{};
  tui::Style cursor_style{};
  tui::Style trim_bracket_style{};
  tui::Style chop_marker_style{};
  std::span<const float> peaks{};
  float zoom = 1.0f;         // 1 shows the whole sample
  float view_offset = 0.0f;  // fraction of the sample at the left edge
  float cursor = 0.0f;       // fraction 0..1

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

// `style` with its 24-bit foreground scaled by 0.3 + 0.7 × peak (each
// channel clamped to 0..255 and truncated); other foregrounds stay.
tui::Style brightened(const tui::Style& style, float peak);

// The peak drawn for a value: clamped to 0..1, NaN and infinities as 0.
float drawn_peak(float value);

}  // namespace ui::widgets
