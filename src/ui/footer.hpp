#pragma once
// The footer: the last row of the screen, one line of key hints for the
// current tab and, on CREATE, for whatever has the keyboard, with the status
// line at its right end. The frame drawing calls draw_footer once per
// frame; pairs_for is the pure choice of hints, footer_inputs reads what it
// needs from the state. Main thread (drawing).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/route.hpp"
#include "app/state.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"
#include "ui/modal.hpp"

namespace ui::footer {

// The selected scene's play state as the footer tells it apart.
enum class ScenePlay : std::uint8_t { Empty, Stopped, Cued, CuedWithLaunch, SecondCued, Playing };

// What the MIDI tab's learn flow is doing.
enum class LearnPhase : std::uint8_t { Listening, ChooseAction, AlreadyAssigned, ConfirmReplace };
enum class LearnMenu : std::uint8_t { TopMenu, TransportMenu, SlotMenu, PadMenu };
enum class LearnGroup : std::uint8_t { Pads, Loops, Scenes };

struct MidiLearnInputs {
  LearnPhase phase = LearnPhase::Listening;
  LearnMenu menu = LearnMenu::TopMenu;
  LearnGroup group = LearnGroup::Pads;
  bool has_mappings = false;  // the working mapping table has an entry
};

struct FooterInputs {
  app::AppTab tab = app::AppTab::Create;
  app::Route route{};
  bool trim_view_open = false;
  bool search_open = false;
  bool channel_detail_open = false;
  bool chop_view = false;
  bool flatten_shown = false;
  bool jump_mode = false;
  bool any_loop_playing = false;
  bool has_active_scene = false;
  bool selected_scene_is_active = false;
  ScenePlay selected_scene = ScenePlay::Empty;
  std::optional<MidiLearnInputs> midi_learn;  // none: no learn state
};

// "stop" while any loop plays, else "play".
std::string_view play_label(bool any_loop_playing);
// The SPACE label of the scenes row: "stop now", "cue" or "play scene".
std::string_view scene_action_label(bool has_active_scene, bool selected_is_active, ScenePlay selected);

// The hints for `inputs`, in drawing order.
std::vector<modal::KeyHint> pairs_for(const FooterInputs& inputs);

// The inputs as the state holds them now.
FooterInputs footer_inputs(const app::AppState& state);

// Draws the hints into `row` (one row high) on the dark background; a status
// text shows right-aligned, ending one cell before the right edge, and cuts
// the hints one blank before it.
void draw_footer(tui::Frame& frame, const app::AppState& state, tui::Rect row);

}  // namespace ui::footer
