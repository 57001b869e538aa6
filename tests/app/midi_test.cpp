// The main thread's MIDI: the learn capture, the dispatch of mapped
// controls, and the interface tick's monitor drain with the MIDI transport.
#include "app/midi.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/transport_fixture.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using midi::MidiControl;
using midi::MidiEvent;
using midi::MidiMessageType;
using midi::monitor::MonitorEvent;
using midi::monitor::MonitorKind;
using ::testing::ElementsAre;

// The channel comes first and counts from zero. A later test sends the same note number on channel
// 0, which must not match this control.
constexpr MidiControl kNote36{9, MidiMessageType::NoteOn, 36};

// MidiEvent takes the message type before the channel and MidiControl the other way round, so the
// fields are passed by name. The default value of 100 keeps a NoteOn a real press, since MIDI
// reads a NoteOn with value 0 as a release.
MidiEvent event_of(MidiControl control, std::uint8_t value = 100) {
  return MidiEvent{control.message_type, control.channel, control.number, value};
}

class app_midi_dispatch : public transport_test::TransportFixture {
 protected:
  void map(MidiControl control, midi::MappableAction action) { state().ui.settings.midi.mappings.set(control, action); }
  // Only the path is set. That is enough for dispatch to treat the pad as loaded, and the tests
  // look at the requests recorded in playback.plays instead of any sound.
  void put_sample_on(std::size_t pad) { state().services.drum_pads.pad(pad).path = "/samples/kick.wav"; }
  void send(MidiControl control) { app::midi::handle_midi_event(state(), event_of(control), playback); }
  std::string route() { return state().location.current().path(); }
};

TEST_F(app_midi_dispatch, MappedPadWithASamplePlaysOnItsPadsRoute) {
  map(kNote36, midi::PadAction{3});
  put_sample_on(3);
  // Starting in a loop's editor makes the later /pads/3 meaningful: dispatch has to change the
  // route itself.
  state().location.navigate(app::Route::Loops{1, app::SlotView::Editor});
  send(kNote36);
  EXPECT_EQ(route(), "/pads/3");
  EXPECT_EQ(state().services.mixer.selected_channel, 3u);
  ASSERT_EQ(playback.plays.size(), 1u);
  EXPECT_EQ(playback.plays[0].pad, 3u);
}

TEST_F(app_midi_dispatch, MappedEmptyPadOpensTheSourceList) {
  map(kNote36, midi::PadAction{0});
  send(kNote36);
  EXPECT_EQ(route(), "/source-selection");
  // The status counts channels from one, the action and the route from zero: pad 0 is "channel 1".
  EXPECT_EQ(state().ui.status, "Select source for channel 1");
  EXPECT_TRUE(playback.plays.empty());
  // Going back from the source list lands on the pad, so dispatch must have put the pad's route
  // beneath the list before opening it.
  state().location.back();
  EXPECT_EQ(route(), "/pads/0");
}

TEST_F(app_midi_dispatch, NothingHappensOnDialogAndChannelRoutesOrForUnmappedControls) {
  map(kNote36, midi::PadAction{0});
  put_sample_on(0);
  // Pad 0 is mapped and has a sample, so on this route and the next one only the route can hold
  // back the play.
  state().location.navigate(app::Route::modal(app::ModalRoute::Confirm));
  send(kNote36);
  state().location.replace(app::Route::Channel{0});
  send(kNote36);
  state().location.replace(app::Route::Pads{0, app::PadView::Root});
  // The pads route lets dispatch through, so here only the channel, 0 instead of 9, keeps the note
  // from matching.
  send(MidiControl{0, MidiMessageType::NoteOn, 36});  // another channel
  EXPECT_TRUE(playback.plays.empty());
}

TEST_F(app_midi_dispatch, ActionsNamingTenOrMoreAreIgnoredBeforeAnythingChanges) {
  // A table built in the program can hold what the settings reader drops.
  auto& entries = state().ui.settings.midi.mappings.entries();
  const MidiControl controls[] = {{0, MidiMessageType::NoteOn, 1}, {0, MidiMessageType::NoteOn, 2},
                                  {0, MidiMessageType::NoteOn, 3}, {0, MidiMessageType::NoteOn, 4},
                                  {0, MidiMessageType::NoteOn, 5}};
  // Ten is the first index past the valid 0 to 9. PadChopAction is tried with each of its two
  // numbers out of range in turn, once the chop (10) and once the pad (12).
  entries[controls[0]] = midi::PadAction{10};
  entries[controls[1]] = midi::LoopSlotAction{200};
  entries[controls[2]] = midi::SceneSlotAction{10};
  entries[controls[3]] = midi::PadChopAction{0, 10};
  entries[controls[4]] = midi::PadChopAction{12, 0};
  // Route 4 differs from the selected loop and channel, which are both 0, so an action that got
  // only partly through would show in one of the three checks.
  state().location.replace(app::Route::Loops{4, app::SlotView::Root});
  for (const MidiControl& control : controls) send(control);
  EXPECT_EQ(route(), "/loops/4");
  EXPECT_EQ(state().services.mixer.selected_channel, 0u);
  EXPECT_EQ(state().ui.selected_loop, 0u);
  EXPECT_TRUE(playback.plays.empty());
}

TEST_F(app_midi_dispatch, ChopNineIsTheChopOfDigitZeroAndIsReported) {
  // Both numbers count from zero. The status names the chop by its digit, 0, while the analytics
  // event carries the index, 9.
  map(kNote36, midi::PadChopAction{2, 9});
  put_sample_on(2);
  send(kNote36);
  EXPECT_EQ(route(), "/pads/2/chop");
  EXPECT_TRUE(state().ui.chop_view);
  // No markers on the file: the chop of digit 0 is reported unset.
  EXPECT_EQ(state().ui.status, "chop 0 not set");
  const auto tracks = analytics.take_tracks();
  // Guards back() below, which is undefined on an empty list. Only the last event is checked, so
  // earlier ones do not matter.
  ASSERT_FALSE(tracks.empty());
  EXPECT_EQ(tracks.back().name(), "midi_chop_triggered");
  EXPECT_EQ(tracks.back().properties().at("chop"), 9);
  EXPECT_EQ(tracks.back().properties().at("pad"), 2);
}

TEST_F(app_midi_dispatch, LoopSlotAndTransportRunTheirKeys) {
  map(kNote36, midi::LoopSlotAction{4});
  const MidiControl transport{0, MidiMessageType::ControlChange, 20};
  map(transport, midi::TransportAction{});
  send(kNote36);
  EXPECT_EQ(route(), "/loops/4");
  EXPECT_EQ(state().ui.selected_loop, 4u);
  // Slot 4 was never given a loop, so its key arms it instead of playing it.
  EXPECT_TRUE(slot_state(4).is<LoopState::Armed>());

  // The transport has to start this loop in slot 1 although slot 4 is still the selected one.
  stopped(1, 44'100, {hit(0, 0)});
  send(transport);
  EXPECT_EQ(route(), "/loops/4");  // the transport keeps the route
  EXPECT_TRUE(slot_state(1).is<LoopState::Playing>());
}

TEST_F(app_midi_dispatch, TransportOnAScenesRouteCuesTheSelectedScene) {
  map(kNote36, midi::TransportAction{});
  // A stopped loop that the transport would start from a loops route, as in the test before. That
  // it does not play here shows that the route decides what the transport acts on.
  stopped(0, 44'100, {hit(0, 0)});
  state().location.replace(app::Route::Scenes{0, app::SlotView::Editor});
  send(kNote36);
  EXPECT_FALSE(slot_state(0).is<LoopState::Playing>());
  EXPECT_EQ(route(), "/scenes/0/editor");
}

// --- Capture while the MIDI tab learns.

TEST_F(app_midi_dispatch, ListeningCapturesInsteadOfDispatching) {
  map(kNote36, midi::PadAction{0});
  put_sample_on(0);
  // A fresh state is listening. Its working table holds note 36, so the capture goes straight to
  // Assigned with the bound action; a control missing from the table leads to Choosing, as the
  // next test shows.
  state().ui.midi_learn = midi::MidiLearnState{.working = state().ui.settings.midi.mappings};
  send(kNote36);
  EXPECT_TRUE(playback.plays.empty());
  const auto* assigned = std::get_if<midi::learn::Assigned>(&state().ui.midi_learn->phase);
  ASSERT_NE(assigned, nullptr);
  EXPECT_EQ(assigned->action, midi::MappableAction(midi::PadAction{0}));

  // Further events are ignored until the flow listens again.
  send(MidiControl{0, MidiMessageType::NoteOn, 1});
  // Note 1 is not in the working table, so capturing it would have moved the phase to Choosing.
  EXPECT_NE(std::get_if<midi::learn::Assigned>(&state().ui.midi_learn->phase), nullptr);
}

TEST_F(app_midi_dispatch, AnUnboundCaptureIsSeededFromTheLastLearnedAction) {
  struct Case {
    std::optional<midi::MappableAction> last;
    midi::LearnCursor cursor;
  };
  // The rows show how the cursor is laid out. Its first number is the group: 1 transport, 2 slots,
  // 3 pads. For slots the second is 1 for loops or 2 for scenes and the third is the slot. For
  // pads the second is the pad and the third is 0 for the pad itself or the chop plus one, so pad
  // 2 with chop 4 gives {3, 2, 5}.
  const Case cases[] = {
      {std::nullopt, {0, 0, 0}},
      {midi::PadAction{4}, {3, 4, 0}},
      {midi::PadChopAction{2, 4}, {3, 2, 5}},
      {midi::LoopSlotAction{7}, {2, 1, 7}},
      {midi::SceneSlotAction{3}, {2, 2, 3}},
      {midi::TransportAction{}, {1, 0, 0}},
      {midi::PadChopAction{2, 10}, {0, 0, 0}},  // never seeds an index of 10
  };
  for (const Case& c : cases) {
    // Each case needs a new state: the capture before it left the phase at Choosing, which takes
    // no further events. The empty working table also keeps note 36 unbound.
    state().ui.midi_learn = midi::MidiLearnState{};
    state().ui.last_learned_action = c.last;
    send(kNote36);
    const auto* choosing = std::get_if<midi::learn::Choosing>(&state().ui.midi_learn->phase);
    ASSERT_NE(choosing, nullptr);
    EXPECT_EQ(choosing->control, kNote36);
    EXPECT_EQ(choosing->cursor, c.cursor);
  }
}

// --- The monitor drain.

class app_midi_monitor_drain : public transport_test::TransportFixture {
 protected:
  // The receiving end moves into the services, where the drain reads it, and the test keeps the
  // sending end in place of a MIDI device.
  app_midi_monitor_drain() {
    auto [tx, rx] = core::channel<MonitorEvent>();
    sender_.emplace(std::move(tx));
    state().services.midi_monitor_rx.emplace(std::move(rx));
  }
  // Only queues the message; nothing in the monitor changes before drain(). time_us is the
  // message's own timestamp and does not move the fixture's clock.
  void receive(std::vector<std::uint8_t> bytes, std::uint64_t time_us = 0) {
    sender_->send(midi::monitor::describe("kbd", time_us, bytes));
  }
  void drain() { app::midi::drain_midi_monitor(state(), playback); }
  midi::monitor::MidiMonitorState& monitor() { return state().ui.midi_monitor; }

  std::optional<core::Sender<MonitorEvent>> sender_;
};

TEST_F(app_midi_monitor_drain, FillsTheLogLightsLastNoteAndRate) {
  // The low half of the status byte is the channel, so 0x91 is a NoteOn on channel index 1.
  receive({0x91, 61, 100}, 5'000);
  receive({0x91, 61, 0}, 6'000);  // a release leaves the last note
  receive({0xF8}, 7'000);
  receive({0x90, 200, 100}, 8'000);  // a malformed note number: no name
  drain();
  EXPECT_EQ(monitor().log.size(), 4u);
  EXPECT_EQ(monitor().first_timestamp, 5'000u);
  // Note 61 is 5 * 12 + 1: the second semitone, C#, of octave 5 - 1 = 4. The last message has a
  // number above MIDI's limit of 127, so it lights channel 0 but does not replace this note.
  EXPECT_EQ(monitor().last_note, (midi::monitor::LastNote{"C#4", 100}));
  EXPECT_TRUE(monitor().channel_activity[1].has_value());
  EXPECT_TRUE(monitor().channel_activity[0].has_value());
  EXPECT_FALSE(monitor().channel_activity[2].has_value());
  // All four count, including the clock message 0xF8, which belongs to no channel.
  EXPECT_EQ(monitor().message_rate, 4u);

  // One millisecond over a second puts all four messages outside the rate's window.
  clock->advance(std::chrono::milliseconds(1001));
  drain();
  EXPECT_EQ(monitor().message_rate, 0u);  // falls without new messages
  EXPECT_EQ(monitor().log.size(), 4u);
}

TEST_F(app_midi_monitor_drain, PausedKeepsTheScrollOffset) {
  monitor().scroll = 3;
  receive({0xB0, 1, 1});
  drain();
  EXPECT_EQ(monitor().scroll, 0u);
  // Pausing holds the view still but not the log: the second message is still added, so the size
  // ends at 2.
  monitor().paused = true;
  monitor().scroll = 3;
  receive({0xB0, 1, 2});
  drain();
  EXPECT_EQ(monitor().scroll, 3u);
  EXPECT_EQ(monitor().log.size(), 2u);
}

TEST_F(app_midi_monitor_drain, TransportMessagesNeedTheSettingAndAFreeRoute) {
  stopped(0, 44'100, {hit(0, 0)});
  // 0xFA is MIDI's Start. The setting is still at its default here, so the message is logged but
  // neither starts the loop nor reaches analytics.
  receive({0xFA});
  drain();
  EXPECT_TRUE(slot_state(0).is<LoopState::Stopped>());
  EXPECT_TRUE(analytics.take_tracks().empty());

  state().ui.settings.midi.transport_enabled = true;
  state().location.navigate(app::Route::modal(app::ModalRoute::Settings));
  receive({0xFB});
  drain();
  EXPECT_TRUE(slot_state(0).is<LoopState::Stopped>());
  // Both ignored messages were logged: the setting and the route hold back the transport, not the
  // monitor.
  EXPECT_EQ(monitor().log.size(), 2u);

  state().location.back();
  receive({0xFB});  // Continue starts like Start
  drain();
  EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
  // A single name, so the Continue that arrived under the dialog was not reported either.
  EXPECT_THAT(analytics.track_names(), ElementsAre("midi_transport_received"));
}

TEST_F(app_midi_monitor_drain, TheLastTransportRequestOfATickWins) {
  state().ui.settings.midi.transport_enabled = true;
  stopped(0, 44'100, {hit(0, 0)});
  // Start and Stop wait in the channel together and are read by one drain. Acting on each in turn
  // would have left two analytics events; there is one, for the stop.
  receive({0xFA});
  receive({0xFC});
  drain();
  EXPECT_TRUE(slot_state(0).is<LoopState::Stopped>());
  const auto tracks = analytics.take_tracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].properties().at("command"), "stop");
}

}  // namespace
