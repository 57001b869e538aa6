// The copy and swap pickers: the shared key map, the openers on the loops,
// scenes and pads rows, and the three operations with everything they touch
// (route, status, analytics, slots, scenes, pads, mixer, scheduler messages,
// the output player's setters and the undo stack).
#include "app/handlers/modals/copy_swap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/playback_rig.hpp"
#include "app/transport_fixture.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/quantize_service.hpp"

namespace {

using app::ModalRoute;
using app::Route;
using app::SlotPicker;
using app::SlotView;
using app::handlers::modals::PickerKey;
using loops::LoopEvent;
using loops::LoopState;
using loops::SharedEvents;
using loops_test::hit;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyModifiers;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

term::KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return {KeyCode::character(c), m}; }
term::KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }

// Keeps the order of the events, so a comparison checks both which pads are hit and in what
// sequence.
std::vector<std::uint8_t> pads_of(const std::vector<LoopEvent>& events) {
  std::vector<std::uint8_t> pads;
  for (const LoopEvent& event : events) pads.push_back(event.pad_index);
  return pads;
}
std::vector<std::uint8_t> pads_of(const SharedEvents& events) { return pads_of(loops::events_of(events)); }

// ---- The key map ------------------------------------------------------------------

TEST(copy_swap_keys, one_key_map_serves_every_picker) {
  // Targets and source are 0-based slots, while selected is a position in the target list. Here
  // position 1 is slot 4, whose key is the digit 5.
  const SlotPicker picker{{1, 4, 9}, 0, 0};
  struct Case {
    std::string name;
    SlotPicker picker;
    term::KeyEvent key;
    PickerKey expected;
  };
  using K = PickerKey::Kind;
  // Move carries a position in the target list and Run carries the slot itself. With targets 1, 4
  // and 9, Up from position 0 wraps to Move 2, while Enter at position 1 gives Run 4. A position
  // past the end, such as 7, is brought back to the last one, and an empty list yields no action,
  // so nothing is ever read from it.
  const std::vector<Case> cases = {
      {"Up from the first target wraps to the last", picker, code(KeyCodeKind::Up), {K::Move, 2}},
      {"Up moves back", {{1, 4, 9}, 0, 2}, code(KeyCodeKind::Up), {K::Move, 1}},
      {"Down moves on", picker, code(KeyCodeKind::Down), {K::Move, 1}},
      {"Down from the last target wraps to the first", {{1, 4, 9}, 0, 2}, code(KeyCodeKind::Down), {K::Move, 0}},
      {"Up from a selection past the end comes to the last", {{1, 4, 9}, 0, 7}, code(KeyCodeKind::Up), {K::Move, 2}},
      {"Enter runs the selected target", {{1, 4, 9}, 0, 1}, code(KeyCodeKind::Enter), {K::Run, 4}},
      {"Enter with nothing to select does nothing", {{}, 0, 0}, code(KeyCodeKind::Enter), {}},
      {"Up with nothing to select does nothing", {{}, 0, 0}, code(KeyCodeKind::Up), {}},
      {"Esc closes", picker, code(KeyCodeKind::Esc), {K::Close}},
      {"a target's digit runs it at once", picker, chr('5'), {K::Run, 4}},
      {"0 is the tenth slot", picker, chr('0'), {K::Run, 9}},
      {"the source's digit does nothing", picker, chr('1'), {}},
      {"a digit not offered does nothing", picker, chr('3'), {}},
      {"a digit with Shift is the digit", picker, chr('5', KeyModifiers::Shift), {K::Run, 4}},
      {"a shifted symbol is any other key", picker, chr('%'), {}},
      {"a letter does nothing", picker, chr('c'), {}},
      {"Left does nothing", picker, code(KeyCodeKind::Left), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::handlers::modals::picker_key(c.key, c.picker), c.expected);
  }
}

TEST(copy_swap_keys, constructors_offer_the_empty_slots_other_than_the_source) {
  std::array<loops::LoopSlot, loops::kSlotCount> slots{};
  // Slots 0, 2 and 3 are filled and 5 is merely armed. Only Empty counts as free, so the armed
  // slot is left out although it holds no events, and the source 0 would be left out in any case.
  // That leaves 1, 4, 6, 7, 8 and 9.
  for (std::size_t i : {0u, 2u, 3u}) slots[i].state = LoopState::Stopped{loops::share_events({hit(0, 0)}), 100};
  slots[5].state = LoopState::Armed{};
  const auto loop_picker = app::copy_loop_modal(0, slots);
  ASSERT_TRUE(loop_picker);
  EXPECT_THAT(loop_picker->targets, ElementsAre(1, 4, 6, 7, 8, 9));
  EXPECT_EQ(loop_picker->selected, 0u);
  // Stopped with an empty event list is still not Empty. Once slot 3 is emptied the source is the
  // only free slot, and no picker is made.
  for (auto& slot : slots) slot.state = LoopState::Stopped{loops::share_events({}), 100};
  slots[3].state = LoopState::Empty{};
  EXPECT_FALSE(app::copy_loop_modal(3, slots)) << "the source alone is empty";

  std::array<scenes::SceneSlot, scenes::kSceneCount> scene_slots{};
  // For scenes, too, the run state decides what is free: the source 1 and the playing scene 4 drop
  // out, while a name alone does not occupy a scene.
  scene_slots[1].state = scenes::SceneRunState::Stopped{};
  scene_slots[4].state = scenes::SceneRunState::Playing{};
  scene_slots[6].name = "named, no loops";  // still Empty: offered
  const auto scene_picker = app::copy_scene_modal(1, scene_slots);
  ASSERT_TRUE(scene_picker);
  EXPECT_THAT(scene_picker->targets, ElementsAre(0, 2, 3, 5, 6, 7, 8, 9));
  for (auto& scene : scene_slots) scene.state = scenes::SceneRunState::Stopped{};
  EXPECT_FALSE(app::copy_scene_modal(1, scene_slots));

  // A swap can take any other channel, filled or not, so this constructor always has targets and
  // returns a picker directly instead of an optional one.
  EXPECT_THAT(app::swap_modal(2).targets, ElementsAre(0, 1, 3, 4, 5, 6, 7, 8, 9));
}

// ---- The application state with a recording player and scheduler ----------------

// The loop glue's fixture (fake clock, scheduler channel, analytics) with a
// playback service whose output player records its setters.
class copy_swap : public transport_test::TransportFixture {
 protected:
  copy_swap() {
    state().services.playback = rig.make();
    // Building the service may already have set up the player; the tests should see only the calls
    // made by their own keys.
    player().setter_calls.clear();
  }

  loops::LoopSlot& slot(std::size_t index) { return manager().slots()[index]; }
  scenes::SceneSlot& scene(std::size_t index) { return scene_manager().scenes[index]; }
  playback_test::FakePlayer& player() { return *rig.player; }
  std::string route() { return state().location.current().path(); }

  // One key through the route dispatch, as the main loop hands it over.
  void press(const term::KeyEvent& key) {
    // A copy, because the handler may change the location while it works, and the failure message
    // should still name the route that received the key. Each key is expected to be consumed, even
    // one that does nothing in a picker.
    const Route current = state().location.current();
    EXPECT_TRUE(app::handlers::dispatch_route(state(), current, key).is_consumed()) << current.path();
  }
  void press_all(std::initializer_list<term::KeyEvent> keys) {
    for (const term::KeyEvent& key : keys) press(key);
  }

  // Writes the state directly instead of going through the manager's operations, so a test can
  // build a state such as Recording in one step.
  void put(std::size_t index, LoopState loop_state) { slot_state(index) = std::move(loop_state); }
  void fill_all_but(std::size_t empty) {
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) {
      // Fills only slots that are still Empty, so whatever a test placed earlier is kept. Call it
      // after the special slots have been set.
      if (i != empty && slot_state(i).is<LoopState::Empty>()) stopped(i, 44'100, {hit(9, 0)});
    }
  }

  // "name {json}" of every analytics event since the last call.
  std::vector<std::string> events() {
    // Taking the events also empties the recorder, so two calls in a row do not report the same
    // event. The user id is removed because it belongs to the session, and the JSON library sorts
    // its keys, so the text can be compared as a whole.
    std::vector<std::string> lines;
    for (const auto& event : analytics.take_tracks()) {
      nlohmann::json props = event.properties();
      props.erase("user_id");
      lines.push_back(event.name() + " " + props.dump());
    }
    return lines;
  }
  // Picks the duck pushes out of all recorded setter calls and keeps their order, so other setters
  // do not disturb the comparison.
  std::vector<playback_test::SetterCall> duck_calls() const {
    std::vector<playback_test::SetterCall> calls;
    for (const auto& call : rig.player->setter_calls) {
      if (call.name == "duck_source") calls.push_back(call);
    }
    return calls;
  }

  app_test::PlaybackRig rig;
};

// ---- Openers ---------------------------------------------------------------------

TEST_F(copy_swap, the_rows_open_their_pickers_and_consume_a_refused_opening) {
  // Each row prepares the state, presses one key on one row of the screen and states the route and
  // status that must follow. A refused opening stays where it was, with or without a message: an
  // empty source is refused silently, a lack of free targets with a text.
  struct Case {
    std::string name;
    std::function<void()> setup;
    Route from;
    char32_t key;
    std::string route;
    std::string status;
  };
  // Sets only the mask and leaves the run state Empty. The picker still opens, so as a source a
  // scene is judged by its loops and not by its state.
  const auto scene_with_loops = [this] { scene(0).loop_mask[0] = true; };
  const std::vector<Case> cases = {
      {"c on a loop with events", [this] { stopped(0, 100, {hit(0, 0)}); }, Route::Loops{0, SlotView::Root},
       'c', "/copy-loop", ""},
      {"c on a recording slot", [this] { put(0, LoopState::Recording{{hit(1, 5)}, {}}); },
       Route::Loops{0, SlotView::Root}, 'c', "/copy-loop", ""},
      {"c on an empty slot", [] {}, Route::Loops{0, SlotView::Root}, 'c', "/loops/0", ""},
      {"c with no empty slot",
       [this] {
         // The source is set first, then the rest is filled around it, so all the slots are taken.
         stopped(0, 100, {hit(0, 0)});
         fill_all_but(0);
       },
       Route::Loops{0, SlotView::Root}, 'c', "/loops/0", "No empty slots available"},
      {"c on a scene with loops", scene_with_loops, Route::Scenes{0, SlotView::Root}, 'c', "/copy-scene", ""},
      {"c on a named scene without loops", [this] { scene(0).name = "Intro"; },
       Route::Scenes{0, SlotView::Root}, 'c', "/scenes/0", ""},
      {"c with no empty scene",
       [this] {
         for (std::size_t i = 0; i < scenes::kSceneCount; ++i) {
           // The mask makes scene 0 a valid source and the state takes all the scenes away as
           // targets. Without the mask the refusal would be the silent one for a scene that has no
           // loops.
           scene(i).loop_mask[0] = true;
           scene(i).state = scenes::SceneRunState::Stopped{};
         }
       },
       Route::Scenes{0, SlotView::Root}, 'c', "/scenes/0", "No empty scene slots available"},
      {"w on the pads row, empty pad or not", [] {}, Route::Pads{0, app::PadView::Root}, 'w', "/swap", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so slots, scenes, pickers, status and location are put back
    // before each setup; a picker left over from one row would falsify the next.
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) slot(i).state = LoopState::Empty{};
    for (auto& s : state().services.scenes.scenes) s = scenes::SceneSlot{};
    state().ui.copy_loop_modal.reset();
    state().ui.copy_scene_modal.reset();
    state().ui.swap_modal.reset();
    state().ui.status.clear();
    state().location = app::Location{};
    c.setup();
    state().location.replace(c.from);
    press(chr(c.key));
    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(state().ui.status, c.status);
    // The rule kept here is that a picker's state exists exactly while its route is shown, also
    // after a refusal.
    EXPECT_EQ(state().ui.copy_loop_modal.has_value(), c.route == "/copy-loop");
    EXPECT_EQ(state().ui.copy_scene_modal.has_value(), c.route == "/copy-scene");
    EXPECT_EQ(state().ui.swap_modal.has_value(), c.route == "/swap");
  }
}

TEST_F(copy_swap, swap_opens_for_the_selected_pad) {
  // The picker takes its source from the mixer's selected channel. The route is set to the same
  // pad so that the two agree, as they would on the screen.
  state().services.mixer.selected_channel = 3;
  state().location.replace(Route::Pads{3, app::PadView::Root});
  press(chr('w'));
  ASSERT_TRUE(state().ui.swap_modal);
  EXPECT_EQ(state().ui.swap_modal->source, 3u);
  EXPECT_THAT(state().ui.swap_modal->targets, ElementsAre(0, 1, 2, 4, 5, 6, 7, 8, 9));
}

TEST_F(copy_swap, a_picker_route_without_its_state_only_goes_back) {
  for (const ModalRoute kind : {ModalRoute::Swap, ModalRoute::CopyLoop, ModalRoute::CopyScene}) {
    SCOPED_TRACE(app::modal_path(kind));
    state().location.replace(Route::Loops{2, SlotView::Root});
    // Reaches the picker's route without its opener, so the matching state is missing. The digit
    // must not start an operation: no message, no event, only one step back to the loops row.
    state().location.navigate(Route::modal(kind));
    press(chr('1'));
    EXPECT_EQ(route(), "/loops/2");
    EXPECT_EQ(state().ui.status, "");
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_THAT(events(), IsEmpty());
  }
}

// ---- Copy loop -------------------------------------------------------------------

TEST_F(copy_swap, copy_loop_runs_once_and_always_closes) {
  // One row is one opening of the picker on loop 1. The hook after the opening changes what the
  // picker was built from, so the operation has to check source and target again when it runs.
  // Refusals report and close; a digit that is not offered leaves the picker open.
  struct Case {
    std::string name;
    std::vector<term::KeyEvent> keys;                 // after c on loop 1
    std::function<void()> after_opening;     // between c and the keys
    std::string route;
    std::string status;
    std::vector<std::string> events;
    // The 0-based target of a copy that took place, or nothing when all slots must stay as they
    // were.
    std::optional<std::size_t> copied_to;
    std::size_t undo_depth;
  };
  const std::vector<Case> cases = {
      {"the only empty slot's digit copies at once", {chr('5')}, {}, "/loops/4", "Copied loop 1 → 5",
       {R"(loop_copied {"source_slot":0,"target_slot":4})"}, 4, 1},
      {"another slot's digit does nothing", {chr('3')}, {}, "/copy-loop", "", {}, std::nullopt, 0},
      {"the source's digit does nothing", {chr('1')}, {}, "/copy-loop", "", {}, std::nullopt, 0},
      {"Enter copies the selection", {code(KeyCodeKind::Down), code(KeyCodeKind::Enter)}, {}, "/loops/4",
       "Copied loop 1 → 5", {R"(loop_copied {"source_slot":0,"target_slot":4})"}, 4, 1},
      {"Esc closes", {code(KeyCodeKind::Esc)}, {}, "/loops/0", "", {}, std::nullopt, 0},
      {"a target filled since opening is refused", {chr('5')},
       [this] { stopped(4, 500, {hit(7, 1), hit(7, 2)}); }, "/loops/0", "Failed to copy loop", {},
       std::nullopt, 0},
      {"a source that records since opening is refused", {chr('5')},
       [this] { put(0, LoopState::Recording{{hit(1, 5)}, {}}); }, "/loops/0", "Failed to copy loop", {},
       std::nullopt, 0},
      {"a target above 9 is refused", {code(KeyCodeKind::Enter)},
       [this] { state().ui.copy_loop_modal->targets = {12}; }, "/loops/0", "Failed to copy loop", {},
       std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one manager. A default slot does not know its place, so its index is set
    // again after the reset.
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) {
      slot(i) = loops::LoopSlot{};
      slot(i).index = i;
    }
    // Empties the undo stack by undoing until nothing is left. The single step a copying row
    // leaves puts slot 4 back to Empty, so this does not spoil the reset above.
    while (manager().undo()) {
    }
    state().location = app::Location{};
    state().location.replace(Route::Loops{0, SlotView::Root});
    state().ui.status.clear();
    state().ui.selected_loop = 0;
    state().ui.unsaved_changes = false;
    stopped(0, 88'200, {hit(0, 0), hit(2, 22'050)});
    stopped(9, 100, {hit(5, 0)});
    // Runs last, so slots 0 and 9 keep their own events and slot 4 stays the only target. That is
    // why digit 5 is the one key that copies and digit 3 does nothing.
    fill_all_but(4);
    (void)events();
    (void)sent();
    press(chr('c'));
    // Fatal, because the next line reads the picker that exists only if the opening worked.
    ASSERT_EQ(route(), "/copy-loop");
    EXPECT_THAT(state().ui.copy_loop_modal->targets, ElementsAre(4));
    if (c.after_opening) c.after_opening();
    // Read after the hook, since one row fills the target there, and copied as text so that it can
    // be compared once the keys have run.
    const std::string filled_before(slot(4).state.name());
    for (const term::KeyEvent& key : c.keys) press(key);

    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(state().ui.status, c.status);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(manager().undo_stack().size(), c.undo_depth);
    EXPECT_EQ(state().ui.copy_loop_modal.has_value(), c.route == "/copy-loop");
    EXPECT_THAT(sent(), IsEmpty()) << "a stopped copy is not played";
    // A copy moves the selection to the target and marks the project as changed. A refusal, an
    // ignored key or Esc may do neither, and the undo depth above must stay 0.
    if (c.copied_to) {
      EXPECT_TRUE(slot(*c.copied_to).state.is<LoopState::Stopped>());
      EXPECT_EQ(state().ui.selected_loop, *c.copied_to);
      EXPECT_TRUE(state().ui.unsaved_changes);
    } else {
      EXPECT_EQ(slot(4).state.name(), filled_before) << "the target keeps what it holds";
      EXPECT_EQ(state().ui.selected_loop, 0u);
      EXPECT_FALSE(state().ui.unsaved_changes);
    }
  }
}

TEST_F(copy_swap, a_copied_loop_shares_the_events_and_settings_and_edits_of_either_stay_apart) {
  // The two quantize settings differ in each value, so a copy that mixed up the track's and the
  // loop's would show.
  const loops::QuantizeParams quarter{loops::NoteValue::Note1_4, 50, 0};
  const loops::QuantizeParams eighth{loops::NoteValue::Note1_8, 60, 1};
  const SharedEvents source_events = stopped(0, 88'200, {hit(0, 0), hit(2, 22'050)});
  slot(0).track_muted[2] = true;
  slot(0).track_quantize_params[2] = quarter;
  slot(0).muted = true;
  slot(0).loop_quantize_params = eighth;
  // Time signature and bars are changed on the source only, to prove below that these two do not
  // travel with the copy.
  slot(0).time_signature = {3, 4};
  slot(0).bars = 2;
  state().location.replace(Route::Loops{0, SlotView::Root});
  press_all({chr('c'), chr('3')});
  ASSERT_EQ(state().ui.status, "Copied loop 1 → 3");

  const loops::LoopSlot& copy = slot(2);
  const auto* stopped_copy = copy.state.get<LoopState::Stopped>();
  ASSERT_TRUE(stopped_copy);
  EXPECT_EQ(stopped_copy->events, source_events) << "one list, shared";
  EXPECT_EQ(stopped_copy->length, 88'200u);
  EXPECT_TRUE(copy.track_muted[2]);
  EXPECT_EQ(copy.track_quantize_params[2], quarter);
  EXPECT_TRUE(copy.muted);
  EXPECT_EQ(copy.loop_quantize_params, eighth);
  EXPECT_EQ(copy.time_signature, (loops::TimeSignature{4, 4})) << "the target keeps its own";
  EXPECT_EQ(copy.bars, 1);

  // Overdubbing the copy and committing leaves the source as it was.
  ASSERT_TRUE(manager().arm(2));
  // Goes on recording over the copy's existing events, which is why the slot is read as
  // OverdubRecording on the next line.
  manager().start_armed_recording(2);
  // Puts the hit straight into the take, at frame 100. Stopping merges it by time between the
  // copied hits at 0 and 22050, hence the pads 0, 5, 2.
  slot(2).state.get<LoopState::OverdubRecording>()->take.push_back(hit(5, 100));
  slot(2).stop_recording(88'200);
  EXPECT_THAT(pads_of(slot(2).state.loop()->events), ElementsAre(0, 5, 2));
  // The merge makes a new list for the copy. If it added to the shared one, pad 5 would turn up in
  // the source as well.
  EXPECT_THAT(pads_of(slot(0).state.loop()->events), ElementsAre(0, 2));
  // Clearing the source leaves the copy.
  manager().clear(0);
  // Clearing lets go of the source's hold on its events; the copy has its own list by now and does
  // not notice.
  EXPECT_TRUE(slot(0).state.is<LoopState::Empty>());
  EXPECT_THAT(pads_of(slot(2).state.loop()->events), ElementsAre(0, 5, 2));
}

TEST_F(copy_swap, undo_after_a_loop_copy_empties_the_target) {
  stopped(0, 88'200, {hit(0, 0)});
  state().location.replace(Route::Loops{0, SlotView::Root});
  press_all({chr('c'), chr('2')});
  ASSERT_TRUE(slot(1).state.is<LoopState::Stopped>());
  // The copy is the only step on the stack, so the one undo below reverses exactly it and leaves
  // the source loop filled.
  ASSERT_EQ(manager().undo_stack().size(), 1u);
  ASSERT_TRUE(manager().undo());
  EXPECT_TRUE(slot(1).state.is<LoopState::Empty>());
  EXPECT_TRUE(slot(0).state.is<LoopState::Stopped>());
}

// ---- Copy scene ------------------------------------------------------------------

TEST_F(copy_swap, copy_scene_takes_exactly_the_scene_settings_and_always_closes) {
  // Like the loop table, but each row ends with the picker closed. A row does not name its target:
  // the test reads it from the selected scene, which the copy has to move.
  struct Case {
    std::string name;
    std::function<void()> after_opening;
    std::vector<term::KeyEvent> keys;
    std::string route;
    std::string status;
    std::vector<std::string> events;
    bool copied;
  };
  const std::vector<Case> cases = {
      {"Enter copies into the first empty scene", {}, {code(KeyCodeKind::Enter)}, "/scenes/1", "Copied scene 1 → 2",
       {R"(scene_copied {"source_slot":0,"target_slot":1})"}, true},
      {"a named empty scene is a target and takes the source's name", {}, {chr('4')}, "/scenes/3",
       "Copied scene 1 → 4", {R"(scene_copied {"source_slot":0,"target_slot":3})"}, true},
      {"a source emptied since opening is refused", [this] { scene(0).loop_mask.fill(false); },
       {chr('2')}, "/scenes/0", "Failed to copy scene", {}, false},
      {"a target filled since opening is refused",
       [this] {
         // Both the mask and the state are set, so the target is a filled scene by either measure.
         scene(1).loop_mask[5] = true;
         scene(1).state = scenes::SceneRunState::Stopped{};
       },
       {chr('2')}, "/scenes/0", "Failed to copy scene", {}, false},
      {"a source index above 9 is refused", [this] { state().ui.copy_scene_modal->source = 10; },
       {chr('2')}, "/scenes/0", "Failed to copy scene", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& s : state().services.scenes.scenes) s = scenes::SceneSlot{};
    // Each field differs from an empty scene's, so one forgotten in the copy would show. The scene
    // is playing, because the run state is the part that must not be copied.
    scene(0) = scenes::SceneSlot{.name = "Intro",
                                 .state = scenes::SceneRunState::Playing{},
                                 .loop_mask = {true, false, true},
                                 .after_behavior = scenes::SceneAfterBehavior::Stop,
                                 .repeats = 2};
    // Takes scene 2 out of the targets, which leaves 1 first and 3 next: Enter goes to scene 1 and
    // digit 4 to scene 3.
    scene(2).loop_mask[1] = true;
    scene(2).state = scenes::SceneRunState::Stopped{};
    // Named but without loops, so it is still free; the copy must replace this name with the
    // source's.
    scene(3).name = "Old";
    state().location = app::Location{};
    state().location.replace(Route::Scenes{0, SlotView::Root});
    state().ui.selected_scene = 0;
    state().ui.status.clear();
    state().ui.unsaved_changes = false;
    press(chr('c'));
    ASSERT_EQ(route(), "/copy-scene");
    if (c.after_opening) c.after_opening();
    // Taken after the hook, so a refused row is compared with the scenes as the operation found
    // them and not as they were at the opening.
    const std::vector<scenes::SceneSlot> before(state().services.scenes.scenes.begin(),
                                                state().services.scenes.scenes.end());
    for (const term::KeyEvent& key : c.keys) press(key);

    EXPECT_EQ(route(), c.route);
    EXPECT_EQ(state().ui.status, c.status);
    EXPECT_EQ(events(), c.events);
    EXPECT_FALSE(state().ui.copy_scene_modal);
    EXPECT_EQ(state().ui.unsaved_changes, c.copied);
    if (!c.copied) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), state().services.scenes.scenes.begin()));
      continue;
    }
    // If the selection had stayed on the source, the comparison below would fail, because scene 0
    // is playing and the expected scene is stopped.
    const std::size_t target = state().ui.selected_scene;
    // Name, loops, what follows and repeats come over; the run state becomes Stopped, so copying a
    // playing scene does not start a second one.
    const scenes::SceneSlot expected{.name = "Intro",
                                     .state = scenes::SceneRunState::Stopped{},
                                     .loop_mask = {true, false, true},
                                     .after_behavior = scenes::SceneAfterBehavior::Stop,
                                     .repeats = 2};
    EXPECT_EQ(scene(target), expected);
    EXPECT_TRUE(scene(0).state.is<scenes::SceneRunState::Playing>()) << "the source is left as it was";
  }
}

// ---- Swap ------------------------------------------------------------------------

class copy_swap_channels : public copy_swap {
 protected:
  // Opens the picker on pad `a` and swaps with `b` (both 0-based).
  void swap_pads(std::size_t a, std::size_t b) {
    // Channel and route are set together because the picker's source comes from the mixer, while
    // the key is dispatched by the route.
    state().services.mixer.selected_channel = a;
    state().location.replace(Route::Pads{static_cast<std::uint8_t>(a), app::PadView::Root});
    press(chr('w'));
    press(chr(digit_key(b)));
  }
  // The reverse of the picker's digit map: slot 0 gives 1, slot 2 gives 3, and slot 9 gives 0,
  // since there is no single key for ten.
  static char32_t digit_key(std::size_t slot) { return slot == 9 ? U'0' : static_cast<char32_t>(U'1' + slot); }
};

TEST_F(copy_swap_channels, everything_of_the_two_channels_changes_places) {
  mixer::MixerState& mixer = state().services.mixer;
  // Most settings are given to just one channel of the pair, so after the swap each must have
  // arrived on one side and gone from the other.
  mixer.channels[0].gain = 0.5f;
  mixer.channels[0].stem = audio::stems::StemType::Drums;
  // Two things must happen to this value. It moves with its channel to index 2, and the channel it
  // names, 2, is now called 0, so channels[2] ends with 0. Moving alone would leave a channel
  // ducked by itself.
  mixer.channels[0].duck_source = 2;  // ducked by its partner
  mixer.channels[2].pan = -0.25f;
  mixer.channels[5].duck_source = 0;  // ducked by one of the pair
  mixer.channels[7].duck_source = 1;  // ducked by neither
  mixer.volumes[0] = 0.75f;
  mixer.mutes[0] = true;
  mixer.solos[2] = true;
  mixer.names[2] = "Bass";
  // A default colour is enough, since only having one or not is checked.
  mixer.colors[0] = mixer::ChannelColor{};
  drum_pads::DrumPads& pads = state().services.drum_pads;
  // The pad carries a trigger time on purpose: path, name and the last flag change places, but the
  // time is dropped on both sides, as the empty values expected below show.
  pads.pad(0) = {"/k/kick.wav", "Kick", clock->now(), true};
  pads.pad(2) = {"/k/loop.wav", "Loop", clock->now(), false};
  // These sets hold pad numbers, so the numbers are exchanged inside each set: {0, 1} becomes {1,
  // 2}, {0, 2} stays the same because it has both, and {2} becomes {0}.
  state().ui.loop_triggered_pads[0] = {0, 1};
  state().ui.loop_triggered_pads[3] = {0, 2};
  state().ui.loop_triggered_pads[4] = {2};
  // A full copy, needed because the channel that had no duck source set here is compared with its
  // own default later.
  const mixer::MixerState before = mixer;
  (void)events();

  swap_pads(0, 2);

  EXPECT_EQ(route(), "/pads/0");
  EXPECT_EQ(state().ui.status, "Swapped channel 1 ↔ 3");
  EXPECT_THAT(events(), ElementsAre(R"(channels_swapped {"source_channel":0,"target_channel":2})"));
  EXPECT_TRUE(state().ui.unsaved_changes);
  EXPECT_FALSE(state().ui.swap_modal);

  EXPECT_EQ(mixer.channels[2].gain, 0.5f);
  EXPECT_EQ(mixer.channels[2].stem, audio::stems::StemType::Drums);
  EXPECT_EQ(mixer.channels[0].pan, -0.25f);
  EXPECT_EQ(mixer.channels[2].duck_source, 0u) << "ducked by its partner still, now from the other side";
  EXPECT_EQ(mixer.channels[0].duck_source, before.channels[2].duck_source);
  EXPECT_EQ(mixer.channels[5].duck_source, 2u);
  EXPECT_EQ(mixer.channels[7].duck_source, 1u);
  EXPECT_EQ(mixer.volumes[2], 0.75f);
  // The other channel never had its volume set, so its default of 1 is what comes over.
  EXPECT_EQ(mixer.volumes[0], 1.0f);
  EXPECT_TRUE(mixer.mutes[2]);
  EXPECT_FALSE(mixer.mutes[0]);
  EXPECT_TRUE(mixer.solos[0]);
  EXPECT_EQ(mixer.names[0], "Bass");
  EXPECT_EQ(mixer.names[2], std::nullopt);
  EXPECT_TRUE(mixer.colors[2]);
  EXPECT_FALSE(mixer.colors[0]);

  EXPECT_EQ(pads.pad(0), (drum_pads::DrumPad{"/k/loop.wav", "Loop", std::nullopt, false}));
  EXPECT_EQ(pads.pad(2), (drum_pads::DrumPad{"/k/kick.wav", "Kick", std::nullopt, true}));

  EXPECT_EQ(state().ui.loop_triggered_pads[0], (std::set<std::uint8_t>{1, 2}));
  EXPECT_EQ(state().ui.loop_triggered_pads[3], (std::set<std::uint8_t>{0, 2}));
  EXPECT_EQ(state().ui.loop_triggered_pads[4], (std::set<std::uint8_t>{0}));
  EXPECT_EQ(manager().undo_stack().size(), 0u) << "a swap is not undone";

  // The player follows: both channels, the channel whose duck source moved,
  // and the effective mutes of all ten.
  EXPECT_THAT(duck_calls(), ElementsAre(playback_test::SetterCall{"duck_source", 0, 0.0f, std::nullopt},
                                        playback_test::SetterCall{"duck_source", 2, 0.0f, 0},
                                        playback_test::SetterCall{"duck_source", 5, 0.0f, 2}));
  // Expected are two groups: 0, 2 and 5 from the channels pushed one by one, then 0 to 9 from a
  // pass over all. The pass is needed because a solo that moves changes the effective mute of
  // channels outside the pair.
  std::vector<std::size_t> mutes;
  for (const auto& call : player().setter_calls) {
    if (call.name == "muted") mutes.push_back(call.pad);
  }
  EXPECT_THAT(mutes, ElementsAre(0, 2, 5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_TRUE(player().pad_muted[1]) << "channel 1 is soloed now, so the others are muted";
  // Channel 0 has both received the solo and given its mute away, so nothing silences it now.
  EXPECT_FALSE(player().pad_muted[0]);
}

TEST_F(copy_swap_channels, the_channel_five_duck_push_follows_a_swap_of_one_and_three) {
  // Index 4 lies outside the pair and changes only through the channel it names. It points to 0
  // before the swap, so the player must be told 2 afterwards.
  state().services.mixer.channels[4].duck_source = 0;  // channel 5 ducked by channel 1
  swap_pads(0, 2);
  EXPECT_THAT(duck_calls(), ::testing::Contains(playback_test::SetterCall{"duck_source", 4, 0.0f, 2}));
}

TEST_F(copy_swap_channels, every_loop_rebuilds_its_lists_and_only_what_plays_is_replaced_in_the_scheduler) {
  const loops::QuantizeParams quarter{loops::NoteValue::Note1_4, 50, 0};
  // 88200 frames, four beats: a quarter grid of 22050 frames.
  const SharedEvents playing_events = loops::share_events({hit(0, 0), hit(2, 10'000), hit(1, 30'000)});
  // The hit of pad 2 at 10000 lies nearer to 0 than to 22050, half a step being 11025. It is
  // therefore stored at 10000 but scheduled at 0, while pad 1 has no quantize setting and keeps
  // 30000.
  put(0, LoopState::Playing{0, clock->now(), playing_events, 88'200, false});
  slot(0).track_quantize_params[2] = quarter;  // pad 2's hits snap to the grid
  // Muting moves from pad 0 to pad 2 with the swap. It does not thin out the list sent to the
  // scheduler: the hit now on pad 2 is still in it.
  slot(0).track_muted[0] = true;
  const SharedEvents untouched = stopped(1, 88'200, {hit(4, 0), hit(5, 100)});
  // A first recording has only a take and no list in the scheduler, so its take is renumbered in
  // place and no message follows.
  put(2, LoopState::Recording{{hit(0, 10), hit(3, 20)}, clock->now()});
  // An overdub holds two lists, and both need the new pad numbers. This one has 0 as its first
  // value where the next slot has none, and only this one leads to a message.
  put(3, LoopState::OverdubRecording{0, {hit(0, 300)}, clock->now(), loops::share_events({hit(2, 0), hit(7, 600)}),
                                     88'200});
  put(4, LoopState::OverdubRecording{std::nullopt, {hit(2, 5)}, clock->now(), loops::share_events({hit(0, 0)}),
                                     44'100});
  put(5, LoopState::Cued{44'100, loops::share_events({hit(2, 0)}), std::nullopt});
  // Both hits are on the same pad, so each has to change, not just the first one found.
  put(6, LoopState::ArmedOverdub{loops::share_events({hit(0, 0), hit(0, 50)}), 44'100});
  (void)sent();

  swap_pads(0, 2);

  // The pads were 0, 2, 1. Exchanging 0 and 2 gives 2, 0, 1; the hits keep their places in time.
  EXPECT_THAT(pads_of(slot(0).state.loop()->events), ElementsAre(2, 0, 1));
  EXPECT_NE(slot(0).state.loop()->events, playing_events) << "a new list, the old one untouched";
  EXPECT_THAT(pads_of(playing_events), ElementsAre(0, 2, 1));
  EXPECT_TRUE(slot(0).track_muted[2]);
  EXPECT_FALSE(slot(0).track_muted[0]);
  // The quantize setting follows the sound, not the pad number, so the hit that snapped before
  // still snaps after the swap.
  EXPECT_EQ(slot(0).track_quantize_params[0], quarter);
  EXPECT_FALSE(slot(0).track_quantize_params[2]);
  EXPECT_EQ(slot(1).state.loop()->events, untouched) << "a loop without either pad keeps its list";
  EXPECT_THAT(pads_of(slot(2).state.get<LoopState::Recording>()->take), ElementsAre(2, 3));
  const auto* overdub = slot(3).state.get<LoopState::OverdubRecording>();
  EXPECT_THAT(pads_of(overdub->base_events), ElementsAre(0, 7));
  EXPECT_THAT(pads_of(overdub->take), ElementsAre(2));
  EXPECT_THAT(pads_of(slot(4).state.get<LoopState::OverdubRecording>()->base_events), ElementsAre(2));
  EXPECT_THAT(pads_of(slot(4).state.get<LoopState::OverdubRecording>()->take), ElementsAre(0));
  EXPECT_THAT(pads_of(slot(5).state.loop()->events), ElementsAre(0));
  EXPECT_THAT(pads_of(slot(6).state.loop()->events), ElementsAre(2, 2));

  // One ReplaceEvents for the playing loop and one for the overdub that
  // plays; nothing is registered again, so both keep their phase.
  const std::vector<loops::SchedulerUpdate> updates = take_updates();
  // Fatal, since both entries are read next. Neither the recording, stopped, cued and armed slots
  // nor the overdub in slot 4 may add a message.
  ASSERT_EQ(updates.size(), 2u);
  const auto* playing = std::get_if<loops::SchedulerUpdate::ReplaceEvents>(&updates[0].value);
  const auto* overdubbing = std::get_if<loops::SchedulerUpdate::ReplaceEvents>(&updates[1].value);
  ASSERT_TRUE(playing && overdubbing);
  EXPECT_EQ(playing->slot, 0u);
  // The hit now on pad 0 carries pad 2's quantize setting with it.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> scheduled;
  for (const LoopEvent& event : loops::events_of(playing->events)) scheduled.emplace_back(event.timestamp_samples, event.pad_index);
  EXPECT_THAT(scheduled, ElementsAre(std::pair<std::uint64_t, std::uint8_t>{0, 2}, std::pair<std::uint64_t, std::uint8_t>{0, 0},
                                     std::pair<std::uint64_t, std::uint8_t>{30'000, 1}));
  EXPECT_EQ(overdubbing->slot, 3u);
  // Base and take are sent as one list in time order. The base hits of pads 2 and 7 at 0 and 600
  // and the take's pad 0 at 300 become pads 0, 2 and 7 at 0, 300 and 600.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> overdub_scheduled;
  for (const LoopEvent& event : loops::events_of(overdubbing->events)) {
    overdub_scheduled.emplace_back(event.timestamp_samples, event.pad_index);
  }
  EXPECT_THAT(overdub_scheduled, ElementsAre(std::pair<std::uint64_t, std::uint8_t>{0, 0},
                                             std::pair<std::uint64_t, std::uint8_t>{300, 2},
                                             std::pair<std::uint64_t, std::uint8_t>{600, 7}));
}

TEST_F(copy_swap_channels, swapping_the_same_pair_twice_restores_everything) {
  mixer::MixerState& mixer = state().services.mixer;
  for (std::size_t c = 0; c < mixer::kChannelCount; ++c) {
    mixer.channels[c].gain = 0.1f * static_cast<float>(c);
    // Makes references to both pads of the pair: channel 0 names 3 and channel 5 names 8. After
    // one swap they name 8 and 3, and the second swap has to turn them back.
    mixer.channels[c].duck_source = (c + 3) % mixer::kChannelCount;
    mixer.names[c] = "ch" + std::to_string(c);
  }
  // No trigger time is set, because a swap clears it and the pads could then not compare equal
  // with the copy taken before.
  state().services.drum_pads.pad(3) = {"/a.wav", "A", std::nullopt, false};
  stopped(0, 1000, {hit(3, 0), hit(8, 1), hit(1, 2)});
  state().ui.loop_triggered_pads[0] = {3, 4};
  mixer.selected_channel = 3;  // the pad the picker opens on
  const mixer::MixerState mixer_before = mixer;
  const drum_pads::DrumPads pads_before = state().services.drum_pads;
  // Copies the events themselves, since a swap gives the slot a new list and the old handle would
  // prove nothing about its contents.
  const std::vector<LoopEvent> events_before = loops::events_of(slot(0).state.loop()->events);

  swap_pads(3, 8);
  // Guards the test against a swap that does nothing, which would restore everything just as well.
  EXPECT_NE(mixer, mixer_before);
  swap_pads(3, 8);

  EXPECT_EQ(mixer, mixer_before);
  EXPECT_EQ(state().services.drum_pads, pads_before);
  EXPECT_EQ(loops::events_of(slot(0).state.loop()->events), events_before);
  EXPECT_EQ(state().ui.loop_triggered_pads[0], (std::set<std::uint8_t>{3, 4}));
}

TEST_F(copy_swap_channels, the_keys_of_the_swap_picker) {
  state().location.replace(Route::Pads{0, app::PadView::Root});
  press(chr('w'));
  press(chr('1'));
  EXPECT_EQ(route(), "/swap") << "the source's own digit keeps the picker open";
  // Down only moves the selection, and Esc drops it: the status must still be empty, so no swap
  // was run on the way out.
  press_all({code(KeyCodeKind::Down), code(KeyCodeKind::Esc)});
  EXPECT_EQ(route(), "/pads/0");
  EXPECT_FALSE(state().ui.swap_modal);
  EXPECT_EQ(state().ui.status, "");
  // Up from the first target wraps to the last, slot 9. The status names it 0, as its key does,
  // and not 10.
  press_all({chr('w'), code(KeyCodeKind::Up), code(KeyCodeKind::Enter)});
  EXPECT_EQ(state().ui.status, "Swapped channel 1 ↔ 0");
}

TEST_F(copy_swap_channels, a_pair_that_is_not_two_channels_is_refused) {
  const mixer::MixerState before = state().services.mixer;
  // The first target is the source itself, and the second is one past the last channel, which must
  // be refused before anything is indexed with it.
  for (const std::size_t target : {std::size_t{0}, std::size_t{10}}) {
    SCOPED_TRACE(target);
    state().location.replace(Route::Pads{0, app::PadView::Root});
    press(chr('w'));
    // The picker offers neither value, so the target is put in by hand after a normal opening.
    state().ui.swap_modal->targets = {target};
    press(code(KeyCodeKind::Enter));
    EXPECT_EQ(state().ui.status, "Failed to swap channels");
    EXPECT_EQ(route(), "/pads/0");
    EXPECT_FALSE(state().ui.swap_modal);
    // The whole mixer is compared, so a swap that changed one part before noticing the bad pair
    // would fail here.
    EXPECT_EQ(state().services.mixer, before);
    EXPECT_THAT(events(), IsEmpty());
  }
}

}  // namespace
