#pragma once
// Which panes fill the CREATE tab's body and where: a pure decision from the
// application state, so that ui::draw_main only draws what it is given and
// the whole route table is testable without drawing.
//
// The first rule that applies decides:
//   1. the trim view is open: the trim view (header, waveform, hint bar);
//   2. a loop slot is capturing (armed, armed for overdub, recording or
//      overdub recording): 12 rows of output history over the loop
//      visualizer and the mixer, side by side;
//   3. otherwise the current route: the pads screen shows the ten mixer
//      strips (plain and chop views) or the details over the browser
//      (browser and details panels); the loops and scenes screens show
//      their visualizer (plain and editor views), the browse layout
//      (browser panel) or the capture-style layout with their visualizer
//      (details panel); the flatten view always browses; trim, channel and
//      dialog routes take the layout of the newest pads, loops or scenes
//      route in the history (the mixer layout when there is none).
//
// Pure; main thread (it reads the application state).

#include <array>
#include <cstdint>
#include <string_view>

#include "app/router.hpp"
#include "app/state.hpp"
#include "loops/manager.hpp"
#include "tui/rect.hpp"

namespace ui {

enum class CreateLayoutKind : std::uint8_t {
  Trim,          // the trim view
  Capture,       // output history, loop visualizer | mixer (a slot captures)
  Mixer,         // output history, ten mixer strips
  Loop,          // output history, loop visualizer
  Scene,         // output history, scene visualizer
  Browse,        // details over the browser
  LoopDetails,   // output history, loop visualizer | mixer
  SceneDetails,  // output history, scene visualizer | mixer
};

// "Trim", "Capture", "Mixer", ...
std::string_view debug_name(CreateLayoutKind kind);

inline constexpr std::uint16_t kCaptureHistoryRows = 12;
inline constexpr std::uint16_t kHistoryRows = 9;
// The trim header shows its two text lines inside the borders, so it is
// four rows high (three would hide the position, transport and zoom line).
inline constexpr std::uint16_t kTrimHeaderRows = 4;
inline constexpr std::uint16_t kTrimWaveformMinRows = 5;
inline constexpr std::uint16_t kTrimHintRows = 2;

// One rectangle per pane; a pane that the layout does not show has an empty
// rectangle (and so has every pane of an empty body).
struct CreateLayout {
  CreateLayoutKind kind = CreateLayoutKind::Mixer;
  tui::Rect output_history{};
  tui::Rect loop_visualizer{};
  tui::Rect scene_visualizer{};
  tui::Rect mixer{};                         // the whole mixer (capture and details layouts)
  std::array<tui::Rect, 10> mixer_strips{};  // the mixer layout's ten strips
  tui::Rect details{};
  tui::Rect browser{};
  tui::Rect trim_header{};
  tui::Rect trim_waveform{};
  tui::Rect trim_hint{};

  friend bool operator==(const CreateLayout&, const CreateLayout&) = default;
};

// The decision alone, from its three inputs.
CreateLayoutKind create_layout_kind(bool trim_open, bool loop_capturing, const app::Location& location);

// The geometry of `kind` in `body`.
CreateLayout layout_areas(CreateLayoutKind kind, tui::Rect body);

// A loop slot is armed, armed for overdub, recording or overdub recording.
bool any_loop_capturing(const loops::LoopManager& loops);

// Both, from the application state.
CreateLayout create_layout(const app::AppState& state, tui::Rect body);

}  // namespace ui
