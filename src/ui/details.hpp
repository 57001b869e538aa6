#pragma once
// The details pane of the CREATE screen's browse layout: a " Details " box
// describing the entry selected in the browser (name, type, kind, loop-end
// behaviour, format, loop mode, trim range, path) and below it a
// " Waveform " box with the selection's waveform and playback progress,
// framed on the trim range when the file is trimmed, or a line that says
// why there is no waveform. Reads the state, writes the buffer. Main thread
// (drawing).

#include <cstdint>
#include <optional>
#include <string>

#include "app/route.hpp"
#include "app/state.hpp"
#include "trim/points.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui {

void draw_details(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

namespace details {

// Ten rows: eight lines inside the borders, so the Path line of a decoded
// audio file is shown (nine rows would hide it).
inline constexpr std::uint16_t kDetailsBoxRows = 10;
inline constexpr std::uint32_t kFallbackSampleRate = 44100;

// The details panels of the pads, loops and scenes screens.
bool is_focused(const app::Route& route);

// "{:.2}s → {:.2}s" of the trim points at `sample_rate` ("0.00s" for an
// unset start, "end" for an unset end); "Full sample" without trim points
// or with neither point set. A rate of 0 counts as 44100.
std::string trim_range_text(const std::optional<trim::TrimPoints>& trim, std::uint32_t sample_rate);

// How the waveform box frames a trimmed sample: the trim range as
// fractions, with a tenth of its length (at least 0.001) of margin on each
// side, zoomed to fit (1 to 64).
struct TrimFraming {
  float start = 0.0f;
  float end = 1.0f;
  float view_offset = 0.0f;
  float zoom = 1.0f;
  friend bool operator==(const TrimFraming&, const TrimFraming&) = default;
};
// total = sample rate × duration (single precision, through an unsigned
// integer); each trim point set is divided by it. A total of 0 makes each
// fraction 0 rather than dividing by zero.
TrimFraming trim_framing(std::uint32_t sample_rate, float duration_secs, const trim::TrimPoints& trim);

}  // namespace details
}  // namespace ui
