#pragma once
// The pads row under the CREATE body: one box per pad with its key label and
// name, coloured by the pad's state (no sample, missing file, loaded,
// sounding, just hit), the row's focus and the selected pad; or, while a
// pad's chop view is open, the ten chops of the selected pad. Main thread
// (drawing).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"
#include "trim/points.hpp"
#include "ui/rows/slot_box.hpp"

namespace ui::rows {

inline constexpr auto kHitFlash = std::chrono::milliseconds(100);

// What one pad box shows.
struct PadBoxInput {
  bool has_sample = false;          // the pad has a sample path
  bool missing = false;             // the pad's file was not found
  std::optional<std::string> name;  // the channel's name, else the pad's display name
  bool flashing = false;            // hit less than 100 ms ago
  bool sounding = false;            // the player reports the pad playing
  tui::Color channel_color = tui::rgb(60, 70, 85);
};

SlotBox pad_box(const PadBoxInput& pad, std::size_t index, bool selected, bool row_focused,
                std::uint16_t inner_width);

// What the chop boxes of one pad show.
struct ChopBoxesInput {
  std::optional<trim::ChopMarkers> markers;  // the pad's file's chop markers
  std::optional<std::size_t> active_chop;    // the chop sounding now
  bool gate = false;                         // the file's chop gate
  tui::Color channel_color = tui::rgb(60, 70, 85);
};

// Box `position` (0 to 9) shows chop position + 1, box 9 chop 0.
SlotBox chop_box(const ChopBoxesInput& chops, std::size_t position, std::uint16_t inner_width);

// The hit flash: the instant is less than 100 ms before `now`, or after it.
bool is_flashing(std::optional<std::chrono::steady_clock::time_point> last_trigger,
                 std::chrono::steady_clock::time_point now);

// The channel's colour: its chosen colour, or for Auto the colour of the
// sample type of its pad's file; `fallback` for Auto without a file.
tui::Color channel_color(const app::AppState& state, std::size_t channel, tui::Color fallback);

// Whether any pad holds a sample.
bool any_pad_loaded(const app::AppState& state);

// The row: the ten pads, or the chops of the mixer's selected pad.
void draw_pads_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, bool chops);

}  // namespace ui::rows
