// The MIDI tab's keys through the global layer: the learn flow's phases in
// the mappings view, and the monitor view's keys.
#include "app/handlers/midi_learn.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/handlers/global.hpp"
#include "app/midi.hpp"
#include "analytics/service/service.hpp"
#include "feature_flags/cache.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using app::AppTab;
using midi::LearnCursor;
using midi::MidiControl;
using midi::MidiMessageType;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using ::testing::ElementsAre;

// Drives the MIDI tab by key presses through the global layer and by simulated controller events,
// and checks the learn flow, the saved mappings and the monitor view. Opening the tab starts the
// flow in a listening phase; a moved control leads to a menu or to its present binding, and
// choosing an action stores it and returns to listening. The mappings exist as a working copy, in
// the settings and in the configuration file, and tests compare them after a change. The tab has
// to be open before a phase is read, because the flow exists only while it is.
constexpr MidiControl kNote36{9, MidiMessageType::NoteOn, 36};
// Channels are stored from zero but shown from one: this control appears as "CC 7 ch 1", and the
// one above as "Note 36 ch 10".
constexpr MidiControl kCc7{0, MidiMessageType::ControlChange, 7};

KeyEvent key(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::of(kind), modifiers}; }
KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }

class midi_learn_keys : public ::testing::Test {
 protected:
  midi_learn_keys() : flags_(feature_flags::FlagMap{{"midi", true}}) {
    analytics::service::identify("user-1", "user@example.com");
    // Discards what has been recorded so far, so tests see only the events of their own steps.
    analytics.take();
  }

  void open_tab() { app::handlers::switch_tab(state, AppTab::Midi, "hotkey"); }
  // Every press also asserts that the global layer consumed the key, including keys that are
  // expected to change nothing.
  void press(KeyEvent k) { ASSERT_TRUE(app::handlers::try_global(state, k, seams).is_consumed()); }
  void press(KeyCodeKind kind, int times = 1) {
    for (int i = 0; i < times; ++i) press(key(kind));
  }
  void move(MidiControl control) {
    app::midi::handle_midi_event(state, midi::MidiEvent{control.message_type, control.channel, control.number, 1});
  }
  const midi::MidiLearnPhase& phase() { return state.ui.midi_learn->phase; }
  // Valid only while an action is being chosen; in another phase std::get throws. Judging by the
  // menus walked below, the first number is the menu level, the second the list or pad it belongs
  // to, and the third the entry.
  LearnCursor cursor() { return std::get<midi::learn::Choosing>(phase()).cursor; }
  midi::MidiMappingTable& saved() { return state.ui.settings.midi.mappings; }
  nlohmann::json saved_file() {
    const auto written = test_support::read_file(*platform::config_dir() / "config.json");
    // A file that was never written gives a null value, so the caller can still index into the
    // result.
    return written ? nlohmann::json::parse(*written) : nlohmann::json();
  }

  // Stands before the fixture so that the configuration is read from and written to the temporary
  // home.
  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  app::handlers::GlobalSeams seams;

 private:
  feature_flags::ScopedFlags flags_;
};

TEST_F(midi_learn_keys, EnteringListensOnAFreshCopyAndLeavingEndsTheFlow) {
  saved().set(kNote36, midi::PadAction{0});
  open_tab();
  ASSERT_TRUE(state.ui.midi_learn.has_value());
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
  EXPECT_EQ(state.ui.midi_learn->working, saved());
  press(KeyCodeKind::Tab);
  EXPECT_FALSE(state.ui.midi_learn.has_value());
}

TEST_F(midi_learn_keys, AMovedControlIsBoundThroughTheMenuAndSaved) {
  open_tab();
  move(kNote36);
  press(KeyCodeKind::Down);
  press(KeyCodeKind::Enter);  // Pads
  // Level 2 is a list of targets, where 0 in the middle stands for pads and 1 for loops.
  EXPECT_EQ(cursor(), (LearnCursor{2, 0, 0}));
  press(KeyCodeKind::Enter);  // Pad 1
  // At level 3 the middle number is the pad. Its entry 0 is the trigger and the chops follow.
  EXPECT_EQ(cursor(), (LearnCursor{3, 0, 0}));
  press(KeyCodeKind::Enter);  // Trigger
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
  EXPECT_EQ(state.ui.status, "Note 36 ch 10 → Pad 1");
  EXPECT_EQ(state.ui.last_learned_action, midi::MappableAction(midi::PadAction{0}));
  EXPECT_EQ(state.ui.midi_learn->working, saved());
  EXPECT_EQ(saved_file()["midi"]["mappings"],
            nlohmann::json::parse(R"([[{"channel":9,"message_type":"NoteOn","number":36},{"Pad":0}]])"));
  const auto tracks = analytics.take_tracks();
  ASSERT_FALSE(tracks.empty());
  // Only the last event is looked at, since opening the tab records one of its own.
  EXPECT_EQ(tracks.back().name(), "midi_mapping_created");
  EXPECT_EQ(tracks.back().properties().at("target"), "Pad 1");
  EXPECT_EQ(tracks.back().properties().at("control_type"), "Note");
  EXPECT_EQ(tracks.back().properties().at("channel"), 10);
}

TEST_F(midi_learn_keys, MenuMovesClampAndEscReturnsToTheListItCameFrom) {
  open_tab();
  move(kCc7);
  // Nine steps in a list of four stop at index 3. The single Up that follows lands on Loops only
  // because the surplus steps are not remembered.
  press(KeyCodeKind::Down, 9);
  EXPECT_EQ(cursor().index, 3);  // top menu: four entries
  press(KeyCodeKind::Up);
  press(KeyCodeKind::Enter);  // Loops
  press(KeyCodeKind::Down, 12);
  EXPECT_EQ(cursor(), (LearnCursor{2, 1, 9}));
  press(KeyCodeKind::Esc);
  // Going back puts the cursor on the entry that led into the list, not at the top: Loops is entry
  // 2.
  EXPECT_EQ(cursor(), (LearnCursor{0, 0, 2}));
  press(KeyCodeKind::Up, 2);
  press(KeyCodeKind::Enter);  // Transport
  press(KeyCodeKind::Down);
  EXPECT_EQ(cursor(), (LearnCursor{1, 0, 0}));
  press(KeyCodeKind::Esc);
  EXPECT_EQ(cursor(), (LearnCursor{0, 0, 0}));
  press(KeyCodeKind::Down);
  press(KeyCodeKind::Enter);
  press(KeyCodeKind::Down, 4);
  press(KeyCodeKind::Enter);  // Pad 5's menu
  press(KeyCodeKind::Down, 15);
  // A pad's menu has eleven entries, the trigger and ten chops, so fifteen steps end at 10.
  EXPECT_EQ(cursor(), (LearnCursor{3, 4, 10}));
  press(KeyCodeKind::Esc);
  EXPECT_EQ(cursor(), (LearnCursor{2, 0, 4}));
  press(KeyCodeKind::Esc);
  press(KeyCodeKind::Esc);
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
  // Walking through the menus and backing out must not bind anything.
  EXPECT_TRUE(saved().empty());
}

TEST_F(midi_learn_keys, ChoosingAnActionHeldByAnotherControlAsksFirst) {
  saved().set(kNote36, midi::LoopSlotAction{0});
  open_tab();
  move(kCc7);
  press(KeyCodeKind::Down, 2);
  press(KeyCodeKind::Enter);
  press(KeyCodeKind::Enter);  // Loop 1, held by note 36
  const auto* conflict = std::get_if<midi::learn::Conflict>(&phase());
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->other, kNote36);
  press(KeyCodeKind::Esc);
  // Declining the replacement returns to the entry that was chosen, so the next Enter raises the
  // same question again.
  EXPECT_EQ(cursor(), (LearnCursor{2, 1, 0}));
  press(KeyCodeKind::Enter);
  press(KeyCodeKind::Enter);  // replace
  // Replacing takes the action away from note 36, so one action never ends up with two controls
  // here.
  EXPECT_EQ(saved().entries().size(), 1u);
  EXPECT_EQ(saved().control_for_action(midi::LoopSlotAction{0}), kCc7);
  EXPECT_EQ(state.ui.status, "CC 7 ch 1 → Loop 1");
}

TEST_F(midi_learn_keys, ABoundControlShowsItsActionAndCanBeReassignedWithoutAConflict) {
  saved().set(kNote36, midi::PadChopAction{1, 3});
  open_tab();
  move(kNote36);
  ASSERT_NE(std::get_if<midi::learn::Assigned>(&phase()), nullptr);
  press(KeyCodeKind::Enter);
  // The cursor starts on the present action. Pad 2 has index 1, and its chop 3 is at entry 4,
  // because the trigger comes first.
  EXPECT_EQ(cursor(), (LearnCursor{3, 1, 4}));
  press(KeyCodeKind::Enter);  // the action it already has
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
  EXPECT_EQ(state.ui.status, "Note 36 ch 10 → Pad 2 Chop 4");
}

TEST_F(midi_learn_keys, ClearingOneAndAllMappings) {
  saved().set(kNote36, midi::PadAction{0});
  saved().set(kCc7, midi::TransportAction{});
  open_tab();
  press(KeyCodeKind::Down, 5);
  // The list has two entries, so five steps stop at index 1. It does not follow the order of
  // setting: the pad was set first but is listed second.
  EXPECT_EQ(state.ui.midi_learn->selected, 1u);
  press(KeyCodeKind::Backspace);  // the second entry: Pad 1
  EXPECT_EQ(state.ui.status, "Note 36 ch 10 mapping cleared");
  // The removed entry was the last one, so the selection moves back to stay inside the list.
  EXPECT_EQ(state.ui.midi_learn->selected, 0u);
  EXPECT_EQ(saved().size(), 1u);

  // While choosing, an unbound control's clear still reports its text.
  move(MidiControl{0, MidiMessageType::NoteOn, 1});
  press(KeyCodeKind::Delete);
  EXPECT_EQ(state.ui.status, "Note 1 ch 1 mapping cleared");
  EXPECT_EQ(saved().size(), 1u);

  // Puts the flow back into choosing, to show that clearing everything works from there and ends
  // in listening.
  move(MidiControl{0, MidiMessageType::NoteOn, 1});
  press(key(KeyCodeKind::Backspace, KeyModifiers::Shift));
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(state.ui.status, "All MIDI mappings cleared");
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
  EXPECT_TRUE(saved_file()["midi"]["mappings"].empty());
  std::vector<std::string> names;
  for (const auto& event : analytics.take_tracks()) names.push_back(event.name());
  // Two single clears were made but only one is recorded, as the control without a binding had
  // nothing to remove.
  EXPECT_THAT(names, ElementsAre("tab_switched", "midi_mapping_cleared", "midi_mappings_cleared_all"));

  press(KeyCodeKind::Backspace);  // an empty list: nothing
  press(KeyCodeKind::Enter);
  EXPECT_TRUE(std::holds_alternative<midi::learn::Listening>(phase()));
}

TEST_F(midi_learn_keys, AFailedSaveIsLoggedAndTheBindingStays) {
  test_support::FaultyFileSystem files;
  // Both creating and renaming a file fail, so the save cannot succeed through either step.
  files.fail(test_support::FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::io_error));
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::io_error));
  seams.files = &files;
  logging::CaptureSink capture;
  open_tab();
  move(kCc7);
  press(KeyCodeKind::Enter);
  press(KeyCodeKind::Enter);  // Transport
  // The binding is kept in the settings although it could not be written, and the failure shows
  // only as a warning in the log.
  EXPECT_EQ(saved().control_for_action(midi::TransportAction{}), kCc7);
  EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Failed to save MIDI mapping: "));
}

TEST_F(midi_learn_keys, MonitorKeys) {
  open_tab();
  press(KeyCodeKind::Right);
  EXPECT_FALSE(state.ui.midi_show_mappings);
  auto& monitor = state.ui.midi_monitor;
  for (std::uint64_t i = 0; i < 25; ++i) monitor.log.push(midi::monitor::describe("kbd", i, std::vector<std::uint8_t>{0x90, 1, 1}));
  // A timing clock message, which is stored in the log but not listed. Counting it would make the
  // largest offset 6 instead of 5.
  monitor.log.push(midi::monitor::describe("kbd", 99, std::vector<std::uint8_t>{0xF8}));
  monitor.first_timestamp = 0;

  press(KeyCodeKind::Up);  // not paused: nothing
  EXPECT_EQ(monitor.scroll, 0u);
  press(chr(U' '));
  EXPECT_TRUE(monitor.paused);
  press(KeyCodeKind::Up, 9);
  EXPECT_EQ(monitor.scroll, 5u);  // 25 listed events, 20 rows
  press(chr(U'f'));               // the filter keeps the offset
  EXPECT_EQ(monitor.filter, midi::monitor::MonitorFilter::Notes);
  // All listed events are note messages, so the filter leaves 25 of them and the offset of 5
  // remains in range.
  EXPECT_EQ(monitor.scroll, 5u);
  press(KeyCodeKind::Down, 7);
  EXPECT_EQ(monitor.scroll, 0u);
  // Moves the offset off zero first, so that the reset on resuming can be seen.
  press(KeyCodeKind::Up);
  press(chr(U' '));
  EXPECT_EQ(monitor.scroll, 0u);  // resuming follows the newest again
  press(KeyCodeKind::Esc);        // reaches the monitor and does nothing
  EXPECT_EQ(state.ui.tab, AppTab::Midi);
  press(chr(U'c'));
  EXPECT_TRUE(monitor.log.empty());
  EXPECT_FALSE(monitor.first_timestamp.has_value());
  // Clearing drops the events and the time reference, but the chosen filter stays.
  EXPECT_EQ(monitor.filter, midi::monitor::MonitorFilter::Notes);
}

}  // namespace
