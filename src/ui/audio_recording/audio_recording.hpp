#pragma once
// The full-screen audio recorder: a header with the state and the take's
// time, the input panel (level meter with its scale, peak and threshold
// mark, and the input device), the waveform panel (the idle animation, the
// live levels, the take while it grows or the finished take), the
// instructions of the state and a footer of key hints. It only reads the
// view's state and the recording service's state. Main thread (drawing).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/modals/recording_view.hpp"
#include "audio/recording/service.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui::audio_recording {

// A waveform of peak bins across a rectangle, with an optional playhead.
struct ReviewWaveform {
  std::optional<float> progress;  // 0 to 1
  std::vector<float> bins;        // 0 to 1
  tui::Color color;

  void render(tui::Rect area, tui::Buffer& buffer) const;
};

// "  Trigger: {}  │  Threshold: {:.0} dB  │  Monitor: ON|OFF" in eight spans.
tui::Line build_controls_line(const app::modals::record::RecordingViewState& view);

// "{:02}:{:05.2}" of whole minutes and the seconds left over.
std::string minutes_seconds(float seconds);

// `text` without control characters, cut to fit `width` characters: a
// longer text keeps its first width - 1 and ends in "…" when width is at
// least 4, else its first `width`.
std::string fit_device_name(std::string_view text, std::size_t width);

void draw_audio_recording_view(tui::Buffer& buffer, tui::Rect area,
                               const app::modals::record::RecordingViewState& view,
                               const audio::recording::RecordingState& recording);

}  // namespace ui::audio_recording
