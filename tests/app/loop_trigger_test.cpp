// The replay of loop commands: pad hits and chops through playback, the
// per-pad activity, the cut of leftover voices at a cycle start, and the
// effective events of a slot.
#include "app/loop_trigger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/main_loop.hpp"
#include "app/transport_fixture.hpp"
#include "core/random.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"

namespace {

using loops::LoopState;
using loops::LoopTriggerCommand;
using loops_test::hit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sends loop commands to app::handle_loop_trigger and checks what reaches the fake playback, the
// status line and the pad state. A hit must first get past the slot's state and its mutes; it then
// marks its pad as triggered, whether or not a sample or chop can be played. A later cycle start
// reads these marks to decide which pads to stop, then empties them. The fixture begins with pad 0
// on an existing file and slot 5 playing, so a test can send a hit at once. The last two tests go
// through the main loop and the quantized events of a slot instead.
class loop_trigger : public transport_test::TransportFixture {
 protected:
  loop_trigger() {
    sample = home.path() / "kick.wav";
    // The stream is a temporary, so the file is closed and on disk before any hit. Its content
    // does not matter here: the plays are compared by path, not by sound.
    std::ofstream(sample) << "RIFF";
    set_pad(0, sample, "Kick");
    playing(5, 44'100, {hit(0, 0)});
  }
  // Leaving out the name clears it, which decides the text of a "File not found" status. The pad's
  // missing flag is left as it was.
  void set_pad(std::size_t pad, const std::filesystem::path& path, std::optional<std::string> name = {}) {
    state().services.drum_pads.pad(pad).path = path;
    state().services.drum_pads.pad(pad).name = std::move(name);
  }
  void send(LoopTriggerCommand command) { app::handle_loop_trigger(state(), playback, command); }
  void pad_hit(std::size_t slot, std::uint8_t pad, std::optional<std::uint8_t> chop = std::nullopt) {
    send(LoopTriggerCommand::Event{slot, pad, 100, chop});
  }
  // A reference to the live set, so a call made after a hit or a cycle start sees the result
  // without fetching the state again.
  const std::set<std::uint8_t>& triggered(std::size_t slot) { return state().ui.loop_triggered_pads[slot]; }
  sample_type::SampleTypeManager& types() { return state().services.sample_types; }

  std::filesystem::path sample;
};

TEST_F(loop_trigger, a_hit_plays_the_pads_sample_and_marks_the_pad) {
  types().entry_for_change(sample).trim_points = trim::TrimPoints{100, 5'000};
  state().services.mixer.channels[0].stem = audio::stems::StemType::All;
  // A count other than 0 makes the reset by the hit visible below.
  state().ui.loop_cycle_counts[0] = 7;
  // Read before the hit, because the mark has to carry the tick at which the pad was triggered.
  const std::uint64_t mark = state().services.output_buffer.tick_count;
  pad_hit(5, 0);
  ASSERT_EQ(playback.plays.size(), 1u);
  const transport_test::PadPlay& play = playback.plays[0];
  EXPECT_EQ(play.pad, 0u);
  EXPECT_EQ(play.path, sample);
  EXPECT_FALSE(play.looped);
  EXPECT_EQ(play.trim, (trim::TrimPoints{100, 5'000}));
  // Without loop mode the sample is not stretched, so the play carries no ratio.
  EXPECT_FALSE(play.ratio);
  EXPECT_EQ(state().services.drum_pads.pad(0).last_trigger, clock->now());
  ASSERT_EQ(state().services.output_buffer.trigger_marks[0].size(), 1u);
  EXPECT_EQ(state().services.output_buffer.trigger_marks[0][0], mark);
  EXPECT_EQ(state().ui.loop_cycle_counts[0], 0u);
  EXPECT_THAT(triggered(5), ElementsAre(0));
  EXPECT_EQ(status(), "");
}

// Waiting has two texts: with the full sample the pad is being decoded, with a stem such as
// NoDrums the separation is what the user waits for. A play that sounds leaves the status empty.
TEST_F(loop_trigger, the_outcome_of_a_play_becomes_the_status) {
  struct Case {
    transport_test::FakePlayback::Answer answer;
    audio::stems::StemType stem;
    std::string text;
  };
  using Answer = transport_test::FakePlayback::Answer;
  for (const Case& c :
       std::vector<Case>{{Answer::Sounding, audio::stems::StemType::All, ""},
                         {Answer::Waiting, audio::stems::StemType::All, "decoding pad…"},
                         {Answer::Waiting, audio::stems::StemType::NoDrums, "Separating NO DRM…"},
                         {Answer::Error, audio::stems::StemType::All, "pad error: audio output device unavailable"}}) {
    // Keeps the text of one row from passing for the result of the next.
    state().ui.status.clear();
    playback.answer = c.answer;
    state().services.mixer.channels[0].stem = c.stem;
    pad_hit(5, 0);
    // A play is recorded even when the answer is Error: the last row finds stem All again after
    // the NoDrums of the row before.
    EXPECT_EQ(playback.plays.back().stem, c.stem);
    EXPECT_EQ(status(), c.text);
  }
}

// The ratio is the target length over the sample's length. The master cycle is 44,100 frames, one
// second; X2 makes that two seconds, and 2 / 1.6 gives 1.25.
TEST_F(loop_trigger, a_loop_mode_sample_plays_looped_and_stretched_to_the_master_cycle) {
  types().set_loop_mode(sample, true);
  // Drops the loop that the constructor put into slot 5, so the take below is the one that sets
  // the cycle length.
  manager().restore_from_saved({}, std::nullopt);
  ASSERT_EQ(manager().slots()[0].state.name(), "Empty");
  // A committed one-second take makes slot 0 the master of 44,100 frames.
  ASSERT_TRUE(manager().arm(0));
  manager().start_armed_recording(0);
  // The take's length comes from the time that passes between start and stop, so the clock has to
  // move before the stop.
  advance_frames(44'100);
  ASSERT_EQ(manager().stop_recording(0), 0u);
  ASSERT_EQ(manager().default_cycle_length(), 44'100u);
  state().services.mixer.channels[0].sync = mixer::SyncMultiple::X2;
  playback.decode(sample, 1.6);
  // Slot 0 plays after its take is committed; otherwise this hit would be dropped.
  pad_hit(0, 0);
  ASSERT_EQ(playback.plays.size(), 1u);
  EXPECT_TRUE(playback.plays[0].looped);
  ASSERT_TRUE(playback.plays[0].ratio);
  EXPECT_FLOAT_EQ(*playback.plays[0].ratio, 1.25f);
}

// The five slots are stopped, cued, armed, muted as a whole, and muted for pad 0 alone. A dropped
// hit leaves no mark either, so a later cycle start has no pad to cut on its account.
TEST_F(loop_trigger, hits_of_slots_that_neither_play_nor_overdub_or_are_muted_are_dropped) {
  stopped(1, 1'000);
  cued(2, 1'000, std::nullopt);
  ASSERT_TRUE(manager().arm(3));
  playing(4, 1'000);
  manager().slots()[4].muted = true;
  playing(6, 1'000);
  manager().slots()[6].track_muted[0] = true;
  for (const std::size_t slot : {1u, 2u, 3u, 4u, 6u}) pad_hit(slot, 0);
  EXPECT_THAT(playback.plays, IsEmpty());
  for (const std::size_t slot : {1u, 2u, 3u, 4u, 6u}) EXPECT_THAT(triggered(slot), IsEmpty()) << slot;

  // An overdubbing slot replays its loop.
  playing(7, 1'000);
  (void)manager().handle_record_key(7, 0);
  pad_hit(7, 0);
  EXPECT_EQ(playback.plays.size(), 1u);
}

// An empty pad is no error and the status stays quiet. The mark still matters, since the cycle
// start stops marked pads without a sample too.
TEST_F(loop_trigger, a_pad_without_a_sample_plays_nothing_but_counts_as_triggered) {
  pad_hit(5, 3);
  pad_hit(5, 12);
  EXPECT_THAT(playback.plays, IsEmpty());
  EXPECT_THAT(triggered(5), ElementsAre(3, 12));
  EXPECT_EQ(status(), "");
}

TEST_F(loop_trigger, a_missing_file_plays_again_once_it_is_back) {
  const std::filesystem::path gone = home.path() / "snare.wav";
  set_pad(1, gone);
  // The flag is already set before the first hit, so the second one shows that it does not block a
  // play by itself: the file is looked for again at the hit.
  state().services.drum_pads.pad(1).missing = true;
  pad_hit(5, 1);
  EXPECT_THAT(playback.plays, IsEmpty());
  // The pad has no name, so the message falls back to the word "sample" and not to the file name.
  EXPECT_EQ(status(), "File not found: sample");
  EXPECT_TRUE(state().services.drum_pads.pad(1).missing);
  EXPECT_THAT(triggered(5), ElementsAre(1));

  std::ofstream(gone) << "RIFF";
  pad_hit(5, 1);
  EXPECT_EQ(playback.plays.size(), 1u);
  EXPECT_FALSE(state().services.drum_pads.pad(1).missing);
}

// With the gate on, a chop ends at the next marker that is set. Chop 2 starts at 1,000 and skips
// the unset 3 and 4, so it ends at marker 5, frame 3,000. Unlike a plain hit, a chop stops its pad
// as well as playing it.
TEST_F(loop_trigger, a_chop_plays_its_segment_after_cutting_the_pad) {
  trim::ChopMarkers markers;
  markers.markers[2] = 1'000;
  markers.markers[5] = 3'000;
  types().entry_for_change(sample).chop_markers = markers;
  types().entry_for_change(sample).trim_points = trim::TrimPoints{std::nullopt, 8'000};
  state().services.mixer.selected_channel = 0;

  types().set_chop_gate(sample, true);
  pad_hit(5, 0, 2);
  EXPECT_THAT(playback.stops, ElementsAre(0));
  ASSERT_EQ(playback.plays.size(), 1u);
  EXPECT_EQ(playback.plays[0].trim, (trim::TrimPoints{1'000, 3'000}));
  EXPECT_FALSE(playback.plays[0].looped);
  EXPECT_EQ(state().ui.playing_chop, 2u);

  // The last chop, and a chop with the gate off, run to the trim end.
  pad_hit(5, 0, 5);
  EXPECT_EQ(playback.plays[1].trim, (trim::TrimPoints{3'000, 8'000}));
  types().set_chop_gate(sample, false);
  pad_hit(5, 0, 2);
  EXPECT_EQ(playback.plays[2].trim, (trim::TrimPoints{1'000, 8'000}));
}

// Chop 3 has no marker, while 10 and 200 are no chops at all; they must end in the same message
// instead of being used as an index. A chop on an empty pad does report a status, where a plain
// hit there stays silent.
TEST_F(loop_trigger, a_chop_that_is_not_set_or_not_a_chop_plays_nothing) {
  trim::ChopMarkers markers;
  markers.markers[1] = 500;
  types().entry_for_change(sample).chop_markers = markers;
  for (const std::uint8_t chop : {std::uint8_t{3}, std::uint8_t{10}, std::uint8_t{200}}) {
    pad_hit(5, 0, chop);
    EXPECT_EQ(status(), fmt::format("chop {} not set", chop));
  }
  pad_hit(5, 4, 1);
  EXPECT_EQ(status(), "no sample on channel");
  EXPECT_THAT(playback.plays, IsEmpty());
  EXPECT_THAT(triggered(5), ElementsAre(0, 4));
}

TEST_F(loop_trigger, a_failed_chop_clears_the_playing_chop) {
  trim::ChopMarkers markers;
  markers.markers[1] = 500;
  types().entry_for_change(sample).chop_markers = markers;
  // Set beforehand to a different chop, so an error that merely skipped the update would leave 7
  // behind.
  state().ui.playing_chop = 7;
  playback.answer = transport_test::FakePlayback::Answer::Error;
  pad_hit(5, 0, 1);
  EXPECT_EQ(status(), "chop error: audio output device unavailable");
  EXPECT_FALSE(state().ui.playing_chop);
}

// Plain hits do not stop their pads, so both stops come from the cycle start, in ascending pad
// order. Pad 2 is spared by KeepPlaying, yet its mark is removed with the others.
TEST_F(loop_trigger, a_cycle_start_cuts_the_pads_the_loop_hit_unless_they_keep_playing) {
  const std::filesystem::path ring = home.path() / "ring.wav";
  std::ofstream(ring) << "RIFF";
  set_pad(2, ring);
  types().set_when_loop_ends(ring, types::WhenLoopEnds::KeepPlaying);
  pad_hit(5, 0);
  pad_hit(5, 2);
  pad_hit(5, 8);  // no sample: stopped too, which drops a waiting play
  send(LoopTriggerCommand::CycleStart{5});
  EXPECT_THAT(playback.stops, ElementsAre(0, 8));
  EXPECT_THAT(triggered(5), IsEmpty());
}

// Through the real main loop and playback service (no output device: the
// hits end in "pad error: ...", and still count as triggered).
TEST_F(loop_trigger, the_main_loop_replays_every_waiting_command_in_one_event) {
  auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{80, 24}));
  auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
  core::SeededRandom random(7);
  app::MainLoop loop(state(), terminal, std::move(keys_rx), {}, random, [](core::Notifier&, auto) {});
  auto [triggers_tx, triggers_rx] = core::channel<LoopTriggerCommand>();
  app::listen_for_loop_triggers(loop, std::move(triggers_rx));
  // Both commands wait in the channel before the loop runs, so a single pass has to take the two
  // of them.
  ASSERT_TRUE(triggers_tx.send(LoopTriggerCommand::Event{5, 0, 127, std::nullopt}));
  ASSERT_TRUE(triggers_tx.send(LoopTriggerCommand::Event{5, 3, 127, std::nullopt}));

  const auto pass = loop.try_sources();
  ASSERT_TRUE(pass);
  EXPECT_EQ(*pass, app::MainLoop::Pass::Handled);
  EXPECT_THAT(triggered(5), ElementsAre(0, 3));
  // The text comes from pad 0. Pad 3 has no sample and leaves the status alone, so the error
  // survives the second command.
  EXPECT_EQ(status(), "pad error: audio output device unavailable");
}

// A quarter of this 88,200-frame loop is 22,050 frames. The hit at 15,000 lies past the halfway
// point of 11,025 and moves up to 22,050; pad 1 has no setting of its own and stays at 30,000.
TEST_F(loop_trigger, effective_events_follow_the_quantize_settings) {
  stopped(1, 88'200, {hit(0, 15'000), hit(1, 30'000)});
  EXPECT_THAT(*app::get_effective_events(state(), 1), ElementsAre(hit(0, 15'000), hit(1, 30'000)));
  manager().slots()[1].track_quantize_params[0] = loops::QuantizeParams{loops::NoteValue::Note1_4, 50, 0};
  const auto events = app::get_effective_events(state(), 1);
  ASSERT_TRUE(events);
  EXPECT_EQ((*events)[0].timestamp_samples, 22'050u);
  EXPECT_EQ((*events)[1].timestamp_samples, 30'000u);

  // A loop of length 0 has no grid to snap to, so its events come back unchanged even with a loop
  // setting.
  stopped(2, 0, {hit(0, 7)});
  manager().slots()[2].loop_quantize_params = loops::QuantizeParams{};
  EXPECT_THAT(*app::get_effective_events(state(), 2), ElementsAre(hit(0, 7)));
  ASSERT_TRUE(manager().arm(3));
  manager().start_armed_recording(3);
  // A slot in its first recording has no events to give, and neither does a slot number past the
  // last one, 9. Both give an empty optional, which is different from an empty list.
  EXPECT_FALSE(app::get_effective_events(state(), 3));
  EXPECT_FALSE(app::get_effective_events(state(), 10));
}

}  // namespace
