#pragma once
// The whole frame of the terminal interface, drawn from the application
// state once per interface tick (and on each frame of the start-up logo
// intro). Every frame is built from scratch in one fixed order:
//   1. while the recorder view is open: the recorder view, the input-device
//      dialog over it (dimmed), the status toast and the confirm dialog, and
//      nothing else;
//   2. otherwise the tab bar (one row), the body of the current tab, the
//      footer of key hints (one row);
//   3. one dimming pass when any dimming dialog (or only the confirm
//      dialog) is open;
//   4. the 29 overlays in their fixed order, later ones on top; the confirm
//      dialog, last, dims the screen a second time when something else
//      caused the first pass;
//   5. on a terminal without true colour, every colour lowered to the
//      256-colour palette.
//
// Each screen, row and dialog is a slot of a FramePlan: a test of whether it
// is open and a drawer. The modules that draw them fill their slots in the
// plan that ui::draw uses (default_frame_plan); an empty slot draws nothing,
// and a slot with no open test is never open. Drawers read the state
// through const references; only the pack licence dialog's drawer may write
// its view figures.
//
// Drawing reads feature flags and the clock; it keeps nothing between
// frames and cannot fail. Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/route.hpp"
#include "app/state.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui {

// The overlays, in drawing order.
enum class Overlay : std::uint8_t {
  Help,
  Search,
  Stars,
  PackBrowser,
  SourceSelection,
  ChannelDetail,
  Quantize,
  Settings,
  SceneSettings,
  Bounce,
  StemsAddon,
  AnalyzeAll,
  SpliceBrowse,
  PackLicense,
  Swap,
  CopyLoop,
  CopyScene,
  EditBindings,
  ProfilePicker,
  ProjectSave,
  ProjectLoad,
  TutorialComplete,
  Toast,
  LogoAnimation,
  Welcome,
  Login,
  TutorialIntro,
  TutorialCallout,
  Confirm,
};
inline constexpr std::size_t kOverlayCount = 29;

// "help", "search", ... "confirm".
std::string_view overlay_name(Overlay overlay);

using StateTest = std::function<bool(const app::AppState&)>;
using AreaDrawer = std::function<void(tui::Frame&, const app::AppState&, tui::Rect area)>;
using OverlayDrawer = std::function<void(tui::Frame&, const app::AppState&)>;
using FigureWritingDrawer = std::function<void(tui::Frame&, app::AppState&)>;

// What the pads row shows in the split CREATE body.
enum class PadsRowContent : std::uint8_t { Pads, ChopsOfSelectedPad };
using PadsRowDrawer = std::function<void(tui::Frame&, const app::AppState&, tui::Rect area, PadsRowContent)>;

struct OverlaySlot {
  bool dims = false;   // an open dialog of this slot dims the screen
  StateTest is_open;   // empty: never open
  OverlayDrawer draw;  // empty: draws nothing
  // Used instead of `draw` by the pack licence dialog, which records its
  // text height and wrapped-line count for its key handler.
  FigureWritingDrawer draw_writing_figures;
};

struct FramePlan {
  StateTest recorder_open;
  OverlayDrawer recorder_view;  // the full-screen recorder view
  StateTest input_device_open;
  OverlayDrawer input_device_modal;

  AreaDrawer main_view;  // the CREATE screen's main view
  PadsRowDrawer pads_row;
  AreaDrawer loops_row;
  AreaDrawer scenes_row;
  AreaDrawer perform_body;
  AreaDrawer midi_tab;
  AreaDrawer footer;
  // Whether any of the ten pads holds a sample (splits the CREATE body).
  StateTest any_pad_loaded;

  std::array<OverlaySlot, kOverlayCount> overlays{};

  OverlaySlot& slot(Overlay overlay) { return overlays[static_cast<std::size_t>(overlay)]; }
  const OverlaySlot& slot(Overlay overlay) const { return overlays[static_cast<std::size_t>(overlay)]; }
};

// The plan ui::draw uses: the slots whose state and drawers exist.
const FramePlan& default_frame_plan();

// Draws one whole frame from `state` with the default plan.
void draw(tui::Frame& frame, app::AppState& state);
// The same with a given plan (tests record the order through it).
void draw_with_plan(tui::Frame& frame, app::AppState& state, const FramePlan& plan);

// How the CREATE body is laid out.
enum class CreateBody : std::uint8_t {
  Full,        // the main view alone
  SplitPads,   // the main view over the pads, loops and scenes rows
  SplitChops,  // the same, with the selected pad's chops in the pads row
};
// The rule: with the chop view closed the body splits when a pad holds a
// sample. With it open, dialog, trim and channel routes split (showing the
// chops), as do pads, loops and scenes routes on their plain or
// chop/editor panel; the flatten browser and the browser and details panels
// split only when a pad holds a sample (showing the pads).
CreateBody create_body_layout(bool chop_view, const app::Route& route, bool any_pad_loaded);

// The tab bar's line for a row `width` cells wide: the tabs (PERFORM and
// MIDI only while their flags are on, or while they are the current tab),
// "[TAB]" when there is another tab to go to, and the project name (with
// " *" for unsaved changes) right-aligned.
tui::Line tab_bar_line(app::AppTab tab, bool perform_flag, bool midi_flag,
                       const std::optional<std::string>& project_name, bool unsaved_changes, std::uint16_t width);

}  // namespace ui
