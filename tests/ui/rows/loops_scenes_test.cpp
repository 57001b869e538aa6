/*
 * Checks how the loops and scenes rows look, from the choice of the focused row to the finished
 * cells. Small builders make a loop slot in a wanted state. loop_box() and scene_box() turn a slot
 * or a scene into a SlotBox of text, styles, background and border, which the tables compare field
 * by field. The last two tests start from the application state instead: one reads the boxes out
 * of the scene manager, the other draws both rows into a buffer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "loops/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/rows/loops.hpp"
#include "ui/rows/scenes.hpp"
#include "ui/rows/slot_box.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::Route;
using app::SlotView;
using loops::LoopState;
using ui::rows::SlotBox;

const tui::Color kWhite = tui::rgb(255, 255, 255);
// The colour of a box whose state has no tint of its own, such as an empty, armed or stopped one.
const tui::Color kBackground = tui::rgb(8, 10, 18);

using namespace std::chrono_literals;

loops::LoopEvent hit(std::uint8_t pad, std::uint64_t at = 0) {
  loops::LoopEvent event;
  event.pad_index = pad;
  event.timestamp_samples = at;
  event.velocity = 127;
  return event;
}

// The hits lie 100 samples apart, so three of them are at 0, 100 and 200, within the loop length
// of 400 used below. They share one pad, so muting that pad silences the whole loop.
loops::SharedEvents events(std::size_t count, std::uint8_t pad = 0) {
  std::vector<loops::LoopEvent> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(hit(pad, i * 100));
  return loops::share_events(std::move(list));
}

LoopState playing(loops::SharedEvents list, std::uint64_t length = 400) {
  LoopState::Playing state;
  state.events = std::move(list);
  state.length = length;
  return state;
}

// The start may be missing: a loop can be cued without an instant to begin at, and the row shows
// the two cases differently.
LoopState cued(loops::SharedEvents list, std::optional<loops::Instant> start_at) {
  LoopState::Cued state;
  state.events = std::move(list);
  state.length = 400;
  state.start_at = start_at;
  return state;
}

LoopState stopped(loops::SharedEvents list) {
  LoopState::Stopped state;
  state.events = std::move(list);
  state.length = 400;
  return state;
}

LoopState armed_overdub(loops::SharedEvents list) {
  LoopState::ArmedOverdub state;
  state.events = std::move(list);
  state.length = 400;
  return state;
}

// The take holds the hits played so far. An empty one stands for a recording that still waits for
// its first hit.
LoopState recording(std::vector<loops::LoopEvent> take) {
  LoopState::Recording state;
  state.take = std::move(take);
  return state;
}

// The loop underneath has one event in both overdub cases, so the difference between "OVR.." and
// "OVR" comes from the new take alone.
LoopState overdub(std::vector<loops::LoopEvent> take) {
  LoopState::OverdubRecording state;
  state.take = std::move(take);
  state.base_events = events(1);
  state.length = 400;
  return state;
}

loops::LoopSlot slot_in(LoopState state) {
  loops::LoopSlot slot;
  slot.state = std::move(state);
  return slot;
}

TEST(ui_rows_focus, TheNewestPadsLoopsOrScenesRouteHasTheFocus) {
  using Row = ui::rows::FocusedRow;
  struct Case {
    const char* name;
    std::vector<Route> routes;
    Row row;
  };
  // The routes are listed from oldest to newest. The newest one that is a pads, loops or scenes
  // route decides, so dialogs, Flatten and Trim are passed over and the row beneath them keeps the
  // focus. With no route added the answer is the pads row.
  const Case cases[] = {
      {"start", {}, Row::Pads},
      {"loops editor", {Route::Loops{3, SlotView::Editor}}, Row::Loops},
      {"scenes browser", {Route::Scenes{0, SlotView::Browser}}, Row::Scenes},
      {"dialog over loops", {Route::Loops{3, SlotView::Root}, Route::modal(app::ModalRoute::Help)}, Row::Loops},
      {"trim over scenes over pads",
       {Route::Scenes{1, SlotView::Root}, Route::Flatten{}, Route::Trim{"/a.wav"}},
       Row::Scenes},
      {"pads after scenes", {Route::Scenes{1, SlotView::Root}, Route::Pads{2, app::PadView::Chop}}, Row::Pads},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::Location location;
    for (const Route& route : c.routes) location.navigate(route);
    EXPECT_EQ(ui::rows::focused_row(location), c.row);
  }
}

TEST(ui_loops_row, StateTextAndColours) {
  const tui::Color p3 = ui::rows::kLoopPalette[3];  // (220,100,180)
  // A fixed instant is enough, since these cases depend on whether a start is set and not on when
  // it is.
  const auto instant = std::chrono::steady_clock::time_point(5s);
  struct Case {
    const char* name;
    loops::LoopSlot slot;
    std::string text;
    tui::Color text_color;
    bool bold;
    tui::Color label;
    tui::Color background;
    tui::BorderType border;
  };
  loops::LoopSlot muted_playing = slot_in(playing(events(2)));
  muted_playing.muted = true;
  // The slot itself is not muted here. Its events use pad 0, the default of events(), so muting
  // that one track has the same effect as muting the slot.
  loops::LoopSlot muted_cued = slot_in(cued(events(2), instant));
  muted_cued.track_muted[0] = true;  // every pad it uses is muted
  loops::LoopSlot muted_armed = slot_in(LoopState::Armed{});
  muted_armed.muted = true;
  // Muting greys the text and, for playing and cued loops, changes the word. The label, background
  // and border still follow the state, which is why the text and the label have separate expected
  // colours.
  const Case cases[] = {
      {"empty", slot_in(LoopState::Empty{}), "---", tui::rgb(80, 85, 95), false, tui::rgb(50, 55, 65), kBackground,
       tui::BorderType::Plain},
      {"armed", slot_in(LoopState::Armed{}), "ARMED", tui::rgb(255, 255, 0), false, tui::rgb(255, 255, 0),
       kBackground, tui::BorderType::Rounded},
      {"armed for overdub", slot_in(armed_overdub(events(1))), "OVR+",
       tui::rgb(255, 255, 0), false, tui::rgb(255, 255, 0), tui::rgb(30, 30, 10), tui::BorderType::Rounded},
      {"recording, no hit yet", slot_in(recording({})), "REC...", tui::rgb(255, 0, 0), true,
       tui::rgb(255, 0, 0), tui::rgb(40, 10, 10), tui::BorderType::Rounded},
      {"recording", slot_in(recording({hit(1)})), "REC", tui::rgb(255, 0, 0), true,
       tui::rgb(255, 0, 0), tui::rgb(40, 10, 10), tui::BorderType::Rounded},
      {"overdub, no hit yet", slot_in(overdub({})), "OVR..",
       tui::rgb(255, 165, 0), true, tui::rgb(255, 165, 0), tui::rgb(40, 20, 10), tui::BorderType::Rounded},
      {"overdub", slot_in(overdub({hit(1)})), "OVR",
       tui::rgb(255, 165, 0), true, tui::rgb(255, 165, 0), tui::rgb(40, 20, 10), tui::BorderType::Rounded},
      {"stopped without events", slot_in(stopped(events(0))), "EMPTY", p3,
       false, p3, kBackground, tui::BorderType::Rounded},
      {"stopped", slot_in(stopped(events(3))), "STOP", p3, false, p3, kBackground,
       tui::BorderType::Rounded},
      {"cued without a start", slot_in(cued(events(1), std::nullopt)), "CUED", p3, true, p3,
       tui::rgb(25, 15, 30), tui::BorderType::Rounded},
      {"cued at an instant", slot_in(cued(events(1), instant)),
       "PLAY+", p3, true, p3, tui::rgb(25, 15, 30), tui::BorderType::Rounded},
      {"playing", slot_in(playing(events(1))), "PLAY", p3, true, p3,
       tui::rgb(10, 30, 10), tui::BorderType::Rounded},
      {"muted playing", muted_playing, "MUTE▶", tui::rgb(100, 100, 100), false, p3, tui::rgb(10, 30, 10),
       tui::BorderType::Rounded},
      {"muted cued", muted_cued, "MUTE◆", tui::rgb(100, 100, 100), false, p3, tui::rgb(25, 15, 30),
       tui::BorderType::Rounded},
      {"muted armed keeps its word", muted_armed, "ARMED", tui::rgb(100, 100, 100), false, tui::rgb(255, 255, 0),
       kBackground, tui::BorderType::Rounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments after the slot are its index, then whether it is selected, whether the row has
    // the focus and whether the editor is open. Index 3 gives the label "4" and the fourth palette
    // colour.
    const SlotBox box = ui::rows::loop_box(c.slot, 3, false, true, false);
    EXPECT_EQ(box.label, "4");
    EXPECT_EQ(ui_test::spans_text(box.text), c.text);
    EXPECT_EQ(box.text[0].style.fg, c.text_color);
    EXPECT_EQ(tui::contains(box.text[0].style.add_modifier, tui::Modifier::Bold), c.bold);
    // The extra parentheses are needed: the preprocessor would take the comma inside the braces as
    // the start of another macro argument.
    EXPECT_EQ(box.label_style, (tui::Style{.fg = c.label, .add_modifier = tui::Modifier::Bold}));
    EXPECT_EQ(box.background, c.background);
    EXPECT_EQ(box.border_type, c.border);
    EXPECT_EQ(box.border_color, c.label);

    // Without the focus the label, text and border turn to fixed greys whatever the state, and
    // bold is gone, as the whole styles are compared. The background stays, so a playing or
    // recording loop can still be told apart.
    const SlotBox unfocused = ui::rows::loop_box(c.slot, 3, false, false, false);
    EXPECT_EQ(unfocused.label_style, (tui::Style{.fg = tui::rgb(60, 65, 75)}));
    EXPECT_EQ(unfocused.text[0].style, (tui::Style{.fg = tui::rgb(80, 85, 95)}));
    EXPECT_EQ(unfocused.border_color, tui::rgb(40, 45, 55));
    EXPECT_EQ(unfocused.background, c.background);
  }
}

TEST(ui_loops_row, SelectedSlotIsWhiteAndDoubleUnlessTheEditorIsOpen) {
  const loops::LoopSlot stopped_slot = slot_in(stopped(events(1)));
  const SlotBox selected = ui::rows::loop_box(stopped_slot, 0, true, true, false);
  EXPECT_EQ(selected.border_type, tui::BorderType::Double);
  EXPECT_EQ(selected.border_color, kWhite);
  EXPECT_EQ(selected.label_style.fg, kWhite);
  // While the editor is open the border falls back to the shape the state gives it, here Rounded,
  // but stays white so that the slot being edited remains visible. For an empty slot that shape is
  // Plain, as the last check shows.
  const SlotBox editing = ui::rows::loop_box(stopped_slot, 0, true, true, true);
  EXPECT_EQ(editing.border_type, tui::BorderType::Rounded);
  EXPECT_EQ(editing.border_color, kWhite);
  const SlotBox playing_box = ui::rows::loop_box(slot_in(playing(events(1))), 0, true, true, false);
  EXPECT_EQ(playing_box.label_style.fg, ui::rows::kLoopPalette[0]);  // playing keeps its colour
  EXPECT_EQ(ui::rows::loop_box(slot_in(LoopState::Empty{}), 0, true, true, true).border_type, tui::BorderType::Plain);
}

TEST(ui_scenes_row, StateTextColoursAndBorders) {
  using State = ui::rows::SceneBox::State;
  const tui::Color p7 = ui::rows::kScenePalette[7];  // (255,215,0)
  struct Case {
    const char* name;
    ui::rows::SceneBox scene;
    bool selected;
    bool settings_open;
    std::string text;
    tui::Color label;
    tui::Color background;
    tui::BorderType border;
    tui::Color border_color;
  };
  // A scene is given as its state, its number of loops and whether it is the active one. Border
  // shapes have an order of precedence: Double for a selected scene beats Thick for the active
  // one, and Thick comes back when the settings are open. A cued scene reads "STOP+" if it is the
  // active one and "PLAY+" otherwise.
  const Case cases[] = {
      {"empty", {State::Empty, 0, false}, false, false, "---", tui::rgb(50, 55, 65), kBackground,
       tui::BorderType::Plain, tui::rgb(50, 55, 65)},
      {"stopped with two loops", {State::Stopped, 2, false}, false, false, "STOP 2L", p7, kBackground,
       tui::BorderType::Rounded, p7},
      {"cued to play", {State::Cued, 1, false}, false, false, "PLAY+ 1L", p7, tui::rgb(25, 15, 30),
       tui::BorderType::Rounded, p7},
      {"the active scene cued to stop", {State::Cued, 1, true}, false, false, "STOP+ 1L", p7, tui::rgb(25, 15, 30),
       tui::BorderType::Thick, p7},
      {"playing and active", {State::Playing, 3, true}, false, false, "PLAY 3L", p7, tui::rgb(10, 30, 10),
       tui::BorderType::Thick, p7},
      {"active but selected", {State::Playing, 3, true}, true, false, "PLAY 3L", p7, tui::rgb(10, 30, 10),
       tui::BorderType::Double, kWhite},
      {"selected while the settings are open", {State::Stopped, 1, true}, true, true, "STOP 1L", kWhite, kBackground,
       tui::BorderType::Thick, kWhite},
      {"selected empty", {State::Empty, 0, false}, true, false, "---", kWhite, kBackground, tui::BorderType::Double,
       kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SlotBox box = ui::rows::scene_box(c.scene, 7, c.selected, true, c.settings_open);
    EXPECT_EQ(box.label, "8");
    EXPECT_EQ(ui_test::spans_text(box.text), c.text);
    EXPECT_EQ(box.label_style, (tui::Style{.fg = c.label, .add_modifier = tui::Modifier::Bold}));
    EXPECT_EQ(box.background, c.background);
    EXPECT_EQ(box.border_type, c.border);
    EXPECT_EQ(box.border_color, c.border_color);
    // The loop count is a span of its own at the end with its own grey, such as the "2L" in "STOP
    // 2L". An empty scene shows just "---" and has no such span.
    if (c.scene.loop_count > 0) {
      EXPECT_EQ(box.text.back().style.fg, tui::rgb(120, 125, 135));
    }
  }
  // Losing the focus greys the colours but not the shape: the active scene keeps its thick border.
  const SlotBox unfocused = ui::rows::scene_box({State::Playing, 2, true}, 7, false, false, false);
  EXPECT_EQ(unfocused.label_style, (tui::Style{.fg = tui::rgb(60, 65, 75)}));
  EXPECT_EQ(unfocused.text[0].style, (tui::Style{.fg = tui::rgb(80, 85, 95)}));
  EXPECT_EQ(unfocused.border_color, tui::rgb(40, 45, 55));
  EXPECT_EQ(unfocused.border_type, tui::BorderType::Thick);
}

TEST(ui_scenes_row, BoxesReadTheSceneManager) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // A default SceneBox is an empty, inactive scene without loops, so a fresh state must give ten
  // of them.
  EXPECT_EQ(ui::rows::scene_boxes(state), (std::array<ui::rows::SceneBox, 10>{}));  // ten empty scenes

  scenes::SceneManager& manager = state.services.scenes;
  // Two loops set in the mask make a count of 2, and the single one in scene 2 makes a count of 1.
  // Which loops they are doesn't show in the box.
  manager.scenes[1].loop_mask[0] = manager.scenes[1].loop_mask[4] = true;
  manager.scenes[1].state = scenes::SceneRunState::Playing{};
  manager.scenes[2].loop_mask[3] = true;
  manager.scenes[2].state = scenes::SceneRunState::Cued{state.now()};
  // Makes scene 1 the active one, which sets the last field of its box and of no other box checked
  // here.
  manager.active_scene = 1;
  const auto boxes = ui::rows::scene_boxes(state);
  EXPECT_EQ(boxes[1], (ui::rows::SceneBox{ui::rows::SceneBox::State::Playing, 2, true}));
  EXPECT_EQ(boxes[2], (ui::rows::SceneBox{ui::rows::SceneBox::State::Cued, 1, false}));
  EXPECT_EQ(boxes[0], ui::rows::SceneBox{});
}

// The loops and scenes rows drawn from the state: focus, selection, boxes.
TEST(ui_loops_scenes_rows, DrawnFromTheState) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.services.loops.slots()[2].state = playing(events(1));
  // The route gives the loops row the focus, which the double border of the selected box and the
  // greyed scenes row below depend on.
  state.location.navigate(Route::Loops{2, SlotView::Root});
  state.ui.selected_loop = 2;
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 50, 8});
  ui::rows::draw_loops_row(buffer, {0, 0, 50, 4}, state);
  ui::rows::draw_scenes_row(buffer, {0, 4, 50, 4}, state);
  EXPECT_EQ(ui_test::row_text(buffer, 0), "┌───┐┌───┐╔═══╗┌───┐┌───┐┌───┐┌───┐┌───┐┌───┐┌───┐");
  // A box 5 wide has 3 cells between its borders, so "PLAY" is cut to "PLA" without touching the
  // border.
  EXPECT_EQ(ui_test::row_text(buffer, 2), "│---││---│║PLA║│---││---││---││---││---││---││---│");
  // The third box covers columns 10 to 14, so column 11 is the first cell inside it and carries
  // the background of a playing loop.
  EXPECT_EQ(ui_test::at(buffer, 11, 2).bg, tui::rgb(10, 30, 10));
  EXPECT_EQ(ui_test::row_text(buffer, 5), "│[1]││[2]││[3]││[4]││[5]││[6]││[7]││[8]││[9]││[0]│");
  EXPECT_EQ(ui_test::at(buffer, 0, 4).fg, tui::rgb(40, 45, 55));  // the scenes row has no focus
}

}  // namespace
