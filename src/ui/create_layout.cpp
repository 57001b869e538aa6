/*
 * Turns the application state into pane rectangles in two steps: create_layout_kind picks a
 * layout, and layout_areas cuts the body into the panes of that pick. The pick goes by priority,
 * so the route is looked at only when neither the trim view nor a capturing loop slot has claimed
 * the body. create_layout joins the two steps and is the one function here that takes the whole
 * AppState; the others work from plain arguments. Nothing is kept between calls, so a changed
 * state or body size shows up at the next call.
 */
#include "ui/create_layout.hpp"

#include <array>
#include <variant>

#include "tui/layout.hpp"
#include "ui/screen_route.hpp"

namespace ui {
namespace {

using tui::Constraint;
using tui::Direction;
using Kind = CreateLayoutKind;

// Indexed by the enumerator's value in debug_name, so the order must stay that of
// CreateLayoutKind. A kind inserted in the middle of the enumeration needs its name at the same
// place here.
constexpr std::array<std::string_view, 8> kKindNames{"Trim", "Capture", "Mixer", "Loop",
                                                     "Scene", "Browse", "LoopDetails", "SceneDetails"};

// Trim, channel and dialog routes show what the screen beneath them showed:
// the newest pads, loops or scenes route of the history.
Kind by_history(const app::Location& location) {
  const app::Route* screen = newest_slot_screen(location);
  if (screen != nullptr && screen->is<app::Route::Loops>()) return Kind::Loop;
  if (screen != nullptr && screen->is<app::Route::Scenes>()) return Kind::Scene;
  // Reached both for a pads route and for a null pointer, when the history holds no such route.
  return Kind::Mixer;
}

// std::visit picks the overload for the alternative that the route holds. A route alternative
// added without an overload here fails to compile, so a new screen cannot be left without a layout
// by accident.
Kind by_route(const app::Route& route, const app::Location& location) {
  struct Rule {
    const app::Location& location;
    Kind operator()(const app::Route::Flatten&) const { return Kind::Browse; }
    Kind operator()(const app::Route::Modal&) const { return by_history(location); }
    Kind operator()(const app::Route::Trim&) const { return by_history(location); }
    Kind operator()(const app::Route::Channel&) const { return by_history(location); }
    Kind operator()(const app::Route::Pads& r) const {
      return r.view == app::PadView::Browser || r.view == app::PadView::Details ? Kind::Browse : Kind::Mixer;
    }
    Kind operator()(const app::Route::Loops& r) const { return by_slot_view(r.view, Kind::Loop, Kind::LoopDetails); }
    Kind operator()(const app::Route::Scenes& r) const {
      return by_slot_view(r.view, Kind::Scene, Kind::SceneDetails);
    }
    // Shared by loops and scenes, which pass their own pair of kinds: the Details view gives
    // LoopDetails for one and SceneDetails for the other, while Browser gives Browse for both.
    static Kind by_slot_view(app::SlotView view, Kind plain, Kind details) {
      switch (view) {
        case app::SlotView::Root:
        case app::SlotView::Editor: return plain;
        case app::SlotView::Browser: return Kind::Browse;
        case app::SlotView::Details: return details;
      }
      // The switch has no default label, which lets the compiler warn about a SlotView it does not
      // list. A value outside the enumeration ends here with the plain layout.
      return plain;
    }
  };
  return std::visit(Rule{location}, route.value());
}

// History rows over a pane pair split 50 % / 50 %.
void history_over_pair(tui::Rect body, std::uint16_t history_rows, tui::Rect& history, tui::Rect& left,
                       tui::Rect& right) {
  // The history has a fixed height and the pair takes the rest: 12 history rows in a body of 40
  // leave 28 for the two panes.
  const auto rows = tui::split(body, Direction::Vertical, {Constraint::length(history_rows), Constraint::min(1)});
  history = rows[0];
  const auto halves =
      tui::split(rows[1], Direction::Horizontal, {Constraint::percentage(50), Constraint::percentage(50)});
  left = halves[0];
  right = halves[1];
}

// Nine history rows over one pane.
void history_over(tui::Rect body, tui::Rect& history, tui::Rect& pane) {
  const auto rows = tui::split(body, Direction::Vertical, {Constraint::length(kHistoryRows), Constraint::min(1)});
  history = rows[0];
  pane = rows[1];
}

}  // namespace

std::string_view debug_name(CreateLayoutKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view("Unknown");
}

// An open trim view wins even while a slot is recording.
CreateLayoutKind create_layout_kind(bool trim_open, bool loop_capturing, const app::Location& location) {
  if (trim_open) return Kind::Trim;
  if (loop_capturing) return Kind::Capture;
  return by_route(location.current(), location);
}

// Starts from a default CreateLayout, and each case writes just the panes of its kind; that is
// what leaves the others empty.
CreateLayout layout_areas(CreateLayoutKind kind, tui::Rect body) {
  CreateLayout layout;
  layout.kind = kind;
  switch (kind) {
    case Kind::Trim: {
      // Header and hint bar are fixed and the waveform absorbs the rest: 30 rows split into 4, 24
      // and 2.
      const auto rows = tui::split(body, Direction::Vertical,
                                   {Constraint::length(kTrimHeaderRows), Constraint::min(kTrimWaveformMinRows),
                                    Constraint::length(kTrimHintRows)});
      layout.trim_header = rows[0];
      layout.trim_waveform = rows[1];
      layout.trim_hint = rows[2];
      break;
    }
    // Both kinds have the same geometry; the stored kind is what tells them apart.
    case Kind::Capture:
    case Kind::LoopDetails:
      history_over_pair(body, kCaptureHistoryRows, layout.output_history, layout.loop_visualizer, layout.mixer);
      break;
    case Kind::SceneDetails:
      history_over_pair(body, kCaptureHistoryRows, layout.output_history, layout.scene_visualizer, layout.mixer);
      break;
    case Kind::Mixer: {
      tui::Rect strips_area;
      history_over(body, layout.output_history, strips_area);
      std::array<Constraint, 10> tenths{};
      tenths.fill(Constraint::ratio(1, 10));
      const auto strips = tui::split(strips_area, Direction::Horizontal, tenths);
      // Bounded by both sizes, so neither array is indexed past its end if the number of strips or
      // of constraints changes.
      for (std::size_t i = 0; i < layout.mixer_strips.size() && i < strips.size(); ++i) layout.mixer_strips[i] = strips[i];
      break;
    }
    case Kind::Loop: history_over(body, layout.output_history, layout.loop_visualizer); break;
    case Kind::Scene: history_over(body, layout.output_history, layout.scene_visualizer); break;
    case Kind::Browse: {
      const auto halves =
          tui::split(body, Direction::Vertical, {Constraint::percentage(50), Constraint::percentage(50)});
      layout.details = halves[0];
      layout.browser = halves[1];
      break;
    }
  }
  return layout;
}

bool any_loop_capturing(const loops::LoopManager& loops) {
  for (const loops::LoopSlot& slot : loops.slots()) {
    if (slot.state.is_armed() || slot.state.is_recording()) return true;
  }
  return false;
}

CreateLayout create_layout(const app::AppState& state, tui::Rect body) {
  const bool capturing = any_loop_capturing(state.services.loops);
  return layout_areas(create_layout_kind(state.ui.trim_view.has_value(), capturing, state.location), body);
}

}  // namespace ui
