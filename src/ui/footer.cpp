/*
 * Chooses the key hints for the last screen row and draws them beside the status text. draw_footer
 * has footer_inputs copy what matters out of the state into plain values, and pairs_for picks the
 * hints from those values alone, by tab first. On the Create tab open views are asked before the
 * route, and the first match wins. The status is measured before the hints are drawn, since it
 * takes its cells from them.
 */
#include "ui/footer.hpp"

#include <algorithm>
#include <variant>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"

namespace ui::footer {
namespace {

using app::Route;
using Hints = std::vector<modal::KeyHint>;

constexpr tui::Color kStatus = tui::rgb(235, 238, 255);

// Reduces the learn flow to what the hints depend on. A phase that none of the tests names stays
// Listening, and menu and group keep their defaults unless an action is being chosen.
MidiLearnInputs midi_learn_inputs(const midi::MidiLearnState& flow) {
  MidiLearnInputs inputs;
  inputs.has_mappings = !flow.working.empty();
  if (std::holds_alternative<midi::learn::Assigned>(flow.phase)) inputs.phase = LearnPhase::AlreadyAssigned;
  if (std::holds_alternative<midi::learn::Conflict>(flow.phase)) inputs.phase = LearnPhase::ConfirmReplace;
  if (const auto* choosing = std::get_if<midi::learn::Choosing>(&flow.phase)) {
    inputs.phase = LearnPhase::ChooseAction;
    // The cursor's numbers are cast straight to the enums, so the order of LearnMenu and
    // LearnGroup must match them: level 2 is SlotMenu, and list 1 within it is Loops. The clamps
    // keep a larger number on the last enumerator.
    inputs.menu = static_cast<LearnMenu>(std::min<std::uint8_t>(choosing->cursor.level, 3));
    if (inputs.menu == LearnMenu::SlotMenu) inputs.group = static_cast<LearnGroup>(std::min<std::uint8_t>(choosing->cursor.list, 2));
  }
  return inputs;
}

// AlreadyAssigned and ConfirmReplace get the same hints as Listening; what counts there is whether
// a mapping exists to select, edit or clear.
Hints midi_hints(const std::optional<MidiLearnInputs>& learn) {
  if (!learn) return {{"ESC", "close"}};
  if (learn->phase == LearnPhase::ChooseAction) {
    // ENTER leads one level deeper from the top menu and from the pads list; anywhere else it
    // assigns.
    const bool opens = learn->menu == LearnMenu::TopMenu ||
                       (learn->menu == LearnMenu::SlotMenu && learn->group == LearnGroup::Pads);
    return {{"↑/↓", "select"}, {"ENTER", opens ? "open" : "assign"}, {"DEL", "clear"}, {"ESC", "back"}};
  }
  if (learn->has_mappings) return {{"↑/↓", "select"}, {"ENTER", "edit"}, {"DEL", "clear"}, {"ESC", "close"}};
  return {{"ESC", "close"}};
}

// Panel kind 0 or 1: the root view and the chop or editor view.
bool on_pads(const Route& route) {
  const auto* pads = route.get_if<Route::Pads>();
  return pads != nullptr && (pads->view == app::PadView::Root || pads->view == app::PadView::Chop);
}
bool on_loops(const Route& route) {
  const auto* loops = route.get_if<Route::Loops>();
  return loops != nullptr && (loops->view == app::SlotView::Root || loops->view == app::SlotView::Editor);
}
// Unlike the pads and loops tests this accepts the root view alone, so another scenes view falls
// through to the last hints of create_hints.
bool on_scenes_root(const Route& route) {
  const auto* scenes = route.get_if<Route::Scenes>();
  return scenes != nullptr && scenes->view == app::SlotView::Root;
}

// A state that is none of the three tested counts as Empty, for which the label is "play scene".
ScenePlay scene_play(const scenes::SceneRunState& state) {
  if (state.is<scenes::SceneRunState::Stopped>()) return ScenePlay::Stopped;
  if (state.is<scenes::SceneRunState::Cued>()) return ScenePlay::Cued;
  if (state.is<scenes::SceneRunState::Playing>()) return ScenePlay::Playing;
  return ScenePlay::Empty;
}

// The order of the tests is the priority: trim view, search and channel detail come before the
// panels, so their keys show whatever the route is. A new view that takes the keyboard needs its
// test above those it covers.
Hints create_hints(const FooterInputs& in) {
  const std::string_view play = play_label(in.any_loop_playing);
  if (in.trim_view_open) return {{"ESC", "exit trim"}};
  if (in.search_open) return {{"↑/↓", "select"}, {"ENTER", "go to file"}, {"ESC", "cancel"}};
  // Must precede the plain channel detail test, which would match here too and hide the chop keys.
  if (in.channel_detail_open && in.chop_view) {
    return {{"ESC", "close"}, {"←/→", "switch"}, {"0-9", "trigger"}, {"C", "exit chop"},
            {"g", "gate"},    {"SHIFT+C", "edit chops"}, {"↑/↓", "control"}};
  }
  if (in.channel_detail_open) {
    return {{"ESC", "close"}, {"←/→", "switch"}, {"0-9", "assign"}, {"C", "chop"}, {"↑/↓", "control"}};
  }
  if (on_pads(in.route) && in.chop_view) {
    return {{"0-9", "play chop"}, {"c", "exit chop"}, {"g", "gate"}, {"SHIFT+C", "chop again"}, {"←/→", "pad"}};
  }
  if (on_pads(in.route)) {
    // The label of "j" tells the present mode, not what the key will do.
    return {{"←/→", "pad"},   {"0-9", "trigger"}, {"SPACE", play},
            {"ENTER", "edit"}, {"DEL", "clear"},  {"c", "chop"},
            {"j", in.jump_mode ? "jump: on" : "jump: off"}, {",", "settings"}, {"CTRL+C", "quit"}};
  }
  if (on_loops(in.route)) {
    return {{"←/→", "loop"}, {"SPACE", play}, {"ENTER", "edit"}, {"DEL", "clear"}, {"r", "record"}, {"s", "solo"},
            {"h", "0.5x"},   {"e", "2x"},     {"d", "dup"},      {"c", "cp"}};
  }
  if (on_scenes_root(in.route)) {
    return {{"←/→", "scene"},
            {"SPACE", scene_action_label(in.has_active_scene, in.selected_scene_is_active, in.selected_scene)},
            {"ENTER", "edit"},
            {"DEL", "clear"},
            {"b", "bounce from here"}};
  }
  // Reached when no panel above matched, so flatten mode changes the hints of the remaining routes
  // alone.
  if (in.flatten_shown) {
    return {{"↑/↓", "move"}, {"SPACE", "play"}, {"ESC", "mixer"}, {"SHIFT+A", "exit"}, {"?", "help"}, {"Q", "quit"}};
  }
  return {{"↑/↓", "move"}, {"ENTER", "open"}, {"←", "back"}, {"ESC", "mixer"}, {"SPACE", "play"}, {"?", "help"},
          {"Q", "quit"}};
}

}  // namespace

std::string_view play_label(bool any_loop_playing) { return any_loop_playing ? "stop" : "play"; }

// An active scene changes the answer in two cases: SecondCued then reads "stop now" instead of
// "play scene", and the active scene itself, while playing, reads "cue". A stopped scene selected
// beside an active one still reads "play scene".
std::string_view scene_action_label(bool has_active_scene, bool selected_is_active, ScenePlay selected) {
  const bool cued = selected == ScenePlay::Cued || selected == ScenePlay::CuedWithLaunch;
  if (!has_active_scene) return cued ? "stop now" : "play scene";
  if (cued || selected == ScenePlay::SecondCued) return "stop now";
  if (selected_is_active && selected == ScenePlay::Playing) return "cue";
  return "play scene";
}

std::vector<modal::KeyHint> pairs_for(const FooterInputs& inputs) {
  switch (inputs.tab) {
    case app::AppTab::Perform:
      return {{"E", "edit"}, {"B", "bank"}, {"K", "kill"}, {"Q", "quantize"}, {"P", "profiles"}, {"TAB", "create"}};
    case app::AppTab::Midi: return midi_hints(inputs.midi_learn);
    case app::AppTab::Create: return create_hints(inputs);
  }
  // The switch has no default, so a compiler can warn when a tab is added without hints; a value
  // outside the enum ends here with none.
  return {};
}

// Reads the state and changes nothing. Fields it does not set keep the defaults of FooterInputs.
FooterInputs footer_inputs(const app::AppState& state) {
  const app::AppUiState& ui = state.ui;
  FooterInputs inputs;
  inputs.tab = ui.tab;
  inputs.route = state.location.current();
  inputs.trim_view_open = ui.trim_view.has_value();
  inputs.search_open = ui.search.has_value();
  inputs.flatten_shown = ui.flatten.has_value();
  inputs.channel_detail_open = ui.channel_detail.has_value();
  inputs.chop_view = ui.chop_view;
  inputs.jump_mode = ui.pad_jump;
  inputs.any_loop_playing = state.services.loops.is_any_playing();
  const scenes::SceneManager& scenes = state.services.scenes;
  inputs.has_active_scene = scenes.active_scene.has_value();
  // An empty optional equals no value, so this is false while no scene is active.
  inputs.selected_scene_is_active = scenes.active_scene == ui.selected_scene;
  // The check keeps a selection beyond the list from reading past its end; the play state then
  // stays Empty.
  if (ui.selected_scene < scenes.scenes.size()) inputs.selected_scene = scene_play(scenes.scenes[ui.selected_scene].state);
  if (ui.midi_learn) inputs.midi_learn = midi_learn_inputs(*ui.midi_learn);
  return inputs;
}

void draw_footer(tui::Frame& frame, const app::AppState& state, tui::Rect row) {
  if (row.is_empty()) return;
  const std::vector<modal::KeyHint> pairs = pairs_for(footer_inputs(state));
  tui::Line hints = modal::help_line(pairs);
  // The blank keeps the first hint off the left edge.
  hints.spans.insert(hints.spans.begin(), tui::Span::raw(" "));

  // The status ends one cell before the edge; one too wide for the row ends
  // in "…" so that its cut shows. The hints stop one blank before it.
  const std::string status =
      tui::fit_to_width(core::strip_control_chars(state.ui.status), core::saturating_sub(std::size_t{row.width}, std::size_t{1}));
  tui::Rect hint_area = row;
  if (!status.empty()) {
    // Measured in columns, not bytes: "…" is three bytes in UTF-8 but takes one cell.
    const std::size_t status_width = tui::display_width(status);
    // Two more cells: the blank after the status and the one before it. In a row of 80 a status 20
    // wide leaves 58 cells for hints; it then fills columns 59 to 78, with 58 and 79 blank.
    const std::size_t reserved = status_width + 2;
    // A status of 79 columns reserves 81, more than the row has; the saturating subtraction gives
    // 0 hint cells where a plain one would wrap.
    hint_area.width = static_cast<std::uint16_t>(core::saturating_sub(std::size_t{row.width}, reserved));
    const tui::Line status_line{{tui::Span::styled(status + " ", {.fg = kStatus})}};
    // Paints the whole row first, because the paragraph at the end covers hint_area alone and
    // would leave the status and its blanks without the background.
    frame.render_widget(tui::Paragraph{.style = {.bg = modal::kBackground}}, row);
    tui::render_line(status_line, row, tui::Alignment::Right, frame.buffer());
  }
  const tui::Paragraph paragraph{.text = tui::Text{{std::move(hints)}}, .style = {.bg = modal::kBackground}};
  frame.render_widget(paragraph, hint_area);
}

}  // namespace ui::footer
