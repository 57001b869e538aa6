// Pad and chop hits: what plays (looped, region, ratio), what the loop
// system records, the status texts, and the loop-recorder status texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/handlers/pad_fixture.hpp"
#include "app/handlers/util.hpp"
#include "labels/labels.hpp"
#include "platform/folders.hpp"
#include "settings/config.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using app::handlers::util::trigger_chop;
using app::handlers::util::trigger_pad;
using loops::LoopState;
using transport_test::FakePlayback;

// Exercises the pad and chop hit helpers, the loop transition reporter and the two dialog openers
// by calling them directly, with no key handling in between. Each test puts the fixture's pads,
// samples and loop slots into a starting state, makes one or more calls, then reads back what
// changed. Requests to play or stop land in the fixture's playback double, recorded events land in
// the loop manager, and texts land in the UI state. Preparation must come before the call, because
// the helpers take their decisions from the state as it stands at the hit.
const stdfs::path kKick = "/kit/kick.wav";
const stdfs::path kLoop = "/kit/drum loop.wav";

// The pads recorded in the lowest recording slot's take.
std::vector<std::uint8_t> recorded_pads(const loops::LoopManager& manager) {
  std::vector<std::uint8_t> pads;
  const std::optional<std::size_t> slot = manager.recording_slot();
  // Without a recording slot the result is an empty list, so a caller cannot tell "no take
  // running" from "a take with no hits yet".
  if (!slot) return pads;
  // A hit in a running take is not committed yet, so the uncommitted events have to be asked for
  // as well.
  const std::optional<std::vector<loops::LoopEvent>> events =
      manager.slots()[*slot].state.all_events_including_uncommitted();
  // value_or returns a vector by value; the range-for keeps that temporary alive until the loop
  // ends.
  for (const loops::LoopEvent& event : events.value_or(std::vector<loops::LoopEvent>{})) {
    pads.push_back(event.pad_index);
  }
  return pads;
}

class PadTrigger : public pads_test::PadFixture {};

// Runs one hit on pad 4 per row and checks the play request, the recording and the status
// together, since the same inputs decide all three.
TEST_F(PadTrigger, HitsByLoopStateLoopModeSoundingAndPlaybackAnswer) {
  enum class Loops { Idle, Armed, Recording, PlayingOnly };
  struct Case {
    std::string name;
    Loops loops;
    bool loop_mode;
    bool sounding;
    FakePlayback::Answer answer;
    audio::stems::StemType stem;
    bool recorded;
    bool looped;
    std::string status;  // "before": unchanged
  };
  using A = FakePlayback::Answer;
  using S = audio::stems::StemType;
  // Loop mode alone does not loop a hit: the idle row with loop_mode true still expects looped
  // false, while the same sample loops once a slot is recording or playing. Recording is refused
  // for a pad that is both in loop mode and already sounding; either condition alone still
  // records.
  const std::vector<Case> cases{
      {"idle one-shot plays once", Loops::Idle, false, false, A::Sounding, S::All, false, false, "before"},
      {"idle loop-mode sample plays once", Loops::Idle, true, false, A::Sounding, S::All, false, false, "before"},
      {"first hit on an armed slot is recorded", Loops::Armed, false, false, A::Sounding, S::All, true, false,
       "before"},
      {"loop-mode hit while recording loops", Loops::Recording, true, false, A::Sounding, S::All, true, true,
       "before"},
      {"sounding loop-mode pad is not recorded", Loops::Recording, true, true, A::Sounding, S::All, false, true,
       "before"},
      {"sounding one-shot is still recorded", Loops::Recording, false, true, A::Sounding, S::All, true, false,
       "before"},
      {"a loop plays: loop mode loops, nothing records", Loops::PlayingOnly, true, false, A::Sounding, S::All, false,
       true, "before"},
      {"waiting for the decode", Loops::Idle, false, false, A::Waiting, S::All, false, false, "decoding pad…"},
      {"waiting for a stem", Loops::Idle, false, false, A::Waiting, S::Drums, false, false, "Separating DRM…"},
      {"playback fails", Loops::Idle, false, false, A::Error, S::All, false, false,
       "pad error: audio output device unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the slots left by the previous row, so that an old take cannot show up in this row's
    // recorded pads.
    manager().restore_from_saved({}, std::nullopt);
    playback.plays.clear();
    // A marker text that no row produces by itself, so an untouched status can be told from a
    // rewritten one.
    state().ui.status = "before";
    switch (c.loops) {
      case Loops::Idle: break;
      case Loops::Armed: ASSERT_TRUE(manager().arm(2)); break;
      case Loops::Recording:
        // Here the take is already running before the hit, whereas the Armed row leaves it to the
        // hit to start it.
        ASSERT_TRUE(manager().arm(1));
        manager().start_armed_recording(1);
        break;
      case Loops::PlayingOnly: playing(0, 44'100); break;
    }
    assign(4, kLoop);
    entry(kLoop).loop_mode = c.loop_mode;
    // The stem chooses the waiting text: with the answer Waiting, All gives "decoding pad…" and
    // Drums gives "Separating DRM…".
    state().services.mixer.channels[4].stem = c.stem;
    player().pad_playing[4] = c.sounding;
    playback.answer = c.answer;

    trigger_pad(4, state(), playback);

    // The play is requested once in every row, including those where the answer is Waiting or
    // Error; the answer only alters the status.
    ASSERT_EQ(playback.plays.size(), 1u);
    EXPECT_EQ(playback.plays[0].pad, 4u);
    EXPECT_EQ(playback.plays[0].path, kLoop);
    EXPECT_EQ(playback.plays[0].looped, c.looped);
    EXPECT_EQ(playback.plays[0].stem, c.stem);
    EXPECT_EQ(recorded_pads(manager()), c.recorded ? std::vector<std::uint8_t>{4} : std::vector<std::uint8_t>{});
    EXPECT_EQ(status(), c.status);
  }
}

TEST_F(PadTrigger, AHitIsMarkedForDrawingAndRestartsTheFlashCounter) {
  assign(3, kKick);
  entry(kKick).trim_points = trim::TrimPoints{100, 900};
  // Any nonzero count would do; it makes the reset to 0 visible.
  state().ui.loop_cycle_counts[3] = 7;
  // Moves the clock off its starting value, so that the stamp checked below has to be taken at the
  // time of the hit.
  clock->advance(std::chrono::seconds(5));
  trigger_pad(3, state(), playback);
  EXPECT_EQ(state().services.drum_pads.pad(3).last_trigger, clock->now());
  EXPECT_EQ(state().services.output_buffer.trigger_marks[3].size(), 1u);
  EXPECT_EQ(state().ui.loop_cycle_counts[3], 0u);
  ASSERT_EQ(playback.plays.size(), 1u);
  EXPECT_EQ(playback.plays[0].trim, (trim::TrimPoints{100, 900}));
  EXPECT_FALSE(playback.plays[0].ratio);  // a one-shot is never stretched
}

// With pad jump on, the selection follows the hit even when there is nothing to play.
TEST_F(PadTrigger, PadJumpSelectsTheHitPadAndEmptyOrHighPadsPlayNothing) {
  state().ui.pad_jump = true;
  trigger_pad(6, state(), playback);  // empty pad: selected, nothing plays
  EXPECT_EQ(state().services.mixer.selected_channel, 6u);
  // Pad 14 is beyond the last pad, so the selection is held at 9 instead of taking the raw number.
  trigger_pad(14, state(), playback);
  EXPECT_EQ(state().services.mixer.selected_channel, 9u);
  EXPECT_TRUE(playback.plays.empty());

  state().ui.pad_jump = false;
  assign(2, kKick);
  trigger_pad(2, state(), playback);
  // Pad 2 plays, but with pad jump off the selection stays at the 9 left by the earlier hit.
  EXPECT_EQ(state().services.mixer.selected_channel, 9u);
  EXPECT_EQ(playback.plays.size(), 1u);
}

TEST_F(PadTrigger, AMissingFileReportsUntilItIsBackThenPlaysAndLosesItsMark) {
  const stdfs::path file = home.path() / "snare.wav";
  assign(5, file, "snare.wav");
  // The mark is set by hand and the file has not been written yet, so the hit finds it still
  // absent.
  state().services.drum_pads.pad(5).missing = true;
  trigger_pad(5, state(), playback);
  EXPECT_EQ(status(), "File not found: snare.wav");
  EXPECT_TRUE(playback.plays.empty());

  // Without a name the message falls back to the word "sample".
  state().services.drum_pads.pad(5).name.reset();
  trigger_pad(5, state(), playback);
  EXPECT_EQ(status(), "File not found: sample");

  // The hit looks at the disk again despite the mark. The file only has to exist here, because the
  // play request goes to the double and the bytes are not decoded.
  test_support::write_file(file, "RIFF");
  trigger_pad(5, state(), playback);
  EXPECT_EQ(playback.plays.size(), 1u);
  EXPECT_FALSE(state().services.drum_pads.pad(5).missing);
}

// One hit does two things: it turns the armed slot 3 into a recording and sets the cued slot 0
// playing.
TEST_F(PadTrigger, TheFirstHitOnAnArmedSlotStartsTheCuedLoopsAtTheSessionClock) {
  cued(0, 44'100);
  ASSERT_TRUE(manager().arm(3));
  (void)sent();
  // Set after arming, so a start position of 5'000 proves that the clock is read at the hit and
  // not when the slot was armed.
  playback.position = 5'000;
  assign(1, kKick);
  trigger_pad(1, state(), playback);
  // get yields null when the slot is in another state, hence the assertion before the pointer is
  // used.
  const auto* started = slot_state(0).get<LoopState::Playing>();
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->start_position, std::optional<std::uint64_t>(5'000));
  EXPECT_TRUE(slot_state(3).is<LoopState::Recording>());
  ASSERT_TRUE(state().ui.notification);
  EXPECT_EQ(state().ui.notification->text, "ENTER to save, ESC to clear");
  EXPECT_EQ(state().ui.notification->duration, app::NotificationDuration::of_seconds(2));
}

TEST_F(PadTrigger, AnArmedOverdubStartsWithItsLoopRegisteredSoItSoundsUnderTheTake) {
  // Slot 2 already holds a loop, so arming it leads to an overdub instead of a fresh recording.
  stopped(2, 44'100);
  ASSERT_TRUE(manager().arm(2));
  (void)sent();
  playback.position = 1'234;
  assign(0, kKick);
  trigger_pad(0, state(), playback);
  EXPECT_TRUE(slot_state(2).is<LoopState::OverdubRecording>());
  // What arming sent was taken out earlier, so the registration found here belongs to the hit.
  EXPECT_THAT(sent(), ::testing::Contains(::testing::StartsWith("Register slot=2")));
}

TEST_F(PadTrigger, TheFirstRecordedNoteIsSavedToTheOnboardingProgress) {
  ASSERT_TRUE(manager().arm(0));
  assign(0, kKick);
  trigger_pad(0, state(), playback);
  EXPECT_TRUE(state().ui.settings.onboarding.notes_recorded);
  // Loading a fresh copy checks the stored settings; the flag in the UI state alone would not show
  // that a save took place.
  const settings::SettingsConfig saved = settings::SettingsConfig::load();
  EXPECT_TRUE(saved.onboarding.notes_recorded);
}

// Leaves the home directory unset, which gives the settings save no place to write to and makes it
// fail.
class PadTriggerWithoutHome : public pads_test::PadFixture {
 protected:
  PadTriggerWithoutHome() : PadFixture(test_support::TempHome::Home::Unset) {}
};

// The save is secondary to the hit: its failure neither takes back the flag in memory nor stops
// the sample from playing.
TEST_F(PadTriggerWithoutHome, AFailedOnboardingSaveKeepsTheFlagAndStillPlays) {
  ASSERT_TRUE(manager().arm(0));
  assign(0, kKick);
  trigger_pad(0, state(), playback);
  EXPECT_TRUE(state().ui.settings.onboarding.notes_recorded);
  EXPECT_EQ(playback.plays.size(), 1u);
}

// The markers are out of order on purpose: by position they run 0 (1'000), 3 (3'000), 1 (5'000),
// and index 2 is unset. A lookup of the next marker by index would therefore give a different
// region from one by position.
class ChopTrigger : public pads_test::PadFixture {
 protected:
  ChopTrigger() {
    assign(2, kLoop);
    trim::ChopMarkers markers;
    markers.markers[0] = 1'000;
    markers.markers[1] = 5'000;
    markers.markers[3] = 3'000;
    entry(kLoop).chop_markers = markers;
  }
};

TEST_F(ChopTrigger, TheRegionByMarkerGateAndTrim) {
  struct Case {
    std::string name;
    std::size_t chop;
    bool gate;
    std::optional<trim::TrimPoints> trim;
    trim::TrimPoints region;
  };
  // The start is the chop's own marker, not the trim start. With the gate on, chop 0 ends at
  // 3'000, which is marker 3, although marker 1 follows it by index. Chop 1 at 5'000 has no later
  // marker, so it ends at the trim end of 9'000, or at the end of the sample (nullopt) when there
  // is no trim.
  const std::vector<Case> cases{
      {"chop 0 plays marker 0 to the end", 0, false, std::nullopt, {1'000, std::nullopt}},
      {"gate off ends at the trim end", 0, false, trim::TrimPoints{0, 9'000}, {1'000, 9'000}},
      {"gate on ends at the next marker by position", 0, true, trim::TrimPoints{0, 9'000}, {1'000, 3'000}},
      {"gate on, last marker: the trim end", 1, true, trim::TrimPoints{0, 9'000}, {5'000, 9'000}},
      {"gate on, last marker, no trim: the end", 1, true, std::nullopt, {5'000, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    playback.plays.clear();
    // Gate and trim belong to the sample's entry and carry over between rows, so both are set each
    // time.
    entry(kLoop).chop_gate = c.gate;
    entry(kLoop).trim_points = c.trim;
    trigger_chop(2, c.chop, state(), playback);
    ASSERT_EQ(playback.plays.size(), 1u);
    EXPECT_EQ(playback.plays[0].trim, c.region);
    EXPECT_FALSE(playback.plays[0].looped);
    EXPECT_FALSE(playback.plays[0].ratio);
  }
}

TEST_F(ChopTrigger, MissingChopsAndSamplesAreReported) {
  struct Case {
    std::size_t pad;
    std::size_t chop;
    std::string status;
  };
  // The sample is checked before the chop: the empty pad 7 and the out-of-range pad 12 both report
  // the channel, while pad 2 has a sample and reports the chop.
  for (const Case& c : std::vector<Case>{{2, 2, "chop 2 not set"},
                                         {2, 10, "chop 10 not set"},
                                         {7, 0, "no sample on channel"},
                                         {12, 0, "no sample on channel"}}) {
    SCOPED_TRACE(c.status);
    trigger_chop(c.pad, c.chop, state(), playback);
    EXPECT_EQ(status(), c.status);
  }
  assign(7, kKick);  // a sample without any markers
  trigger_chop(7, 0, state(), playback);
  EXPECT_EQ(status(), "chop 0 not set");
  EXPECT_TRUE(playback.plays.empty());
  // A refused chop leaves a sounding pad alone, because the checks come before the stop.
  EXPECT_TRUE(playback.stops.empty());
}

// The stop cuts whatever the pad was playing before the chop starts, so the two do not overlap.
TEST_F(ChopTrigger, AChopStopsThePadFirstAndIsRememberedOnTheSelectedPad) {
  state().services.mixer.selected_channel = 2;
  state().ui.loop_cycle_counts[2] = 5;
  trigger_chop(2, 3, state(), playback);
  EXPECT_EQ(playback.stops, (std::vector<std::size_t>{2}));
  EXPECT_EQ(state().ui.playing_chop, std::optional<std::size_t>(3));
  EXPECT_EQ(state().ui.loop_cycle_counts[2], 5u);  // the flash counter is the pad hit's
  EXPECT_EQ(state().services.output_buffer.trigger_marks[2].size(), 1u);

  state().services.mixer.selected_channel = 0;
  // The chop is played on pad 2 while pad 0 is selected, so the remembered chop stays 3 and does
  // not become 1.
  trigger_chop(2, 1, state(), playback);
  EXPECT_EQ(state().ui.playing_chop, std::optional<std::size_t>(3));
}

TEST_F(ChopTrigger, AChopWhileRecordingIsRecordedWithItsChopAndCountsOnce) {
  ASSERT_TRUE(manager().arm(0));
  // The slot is only armed, so this chop also starts the take and must still be its first event.
  trigger_chop(2, 3, state(), playback);
  const auto* recording = slot_state(0).get<LoopState::Recording>();
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->take.size(), 1u);
  EXPECT_EQ(recording->take[0].pad_index, 2u);
  EXPECT_EQ(recording->take[0].chop_index, std::optional<std::uint8_t>(3));
  EXPECT_TRUE(state().ui.settings.onboarding.chops_recorded);
  // A chop sets its own progress flag and leaves the one for plain notes alone.
  EXPECT_FALSE(state().ui.settings.onboarding.notes_recorded);
}

class ApplyTransition : public pads_test::PadFixture {};

TEST_F(ApplyTransition, EveryTransitionsStatusAndHint) {
  using T = loops::LoopTransition;
  struct Case {
    T transition;
    std::string status;  // "before": unchanged
    std::optional<std::string> hint;
  };
  // PlaybackResumed and Playing share a status text and differ only in the hint; the same goes for
  // RecordingStopped and Stopped. The hint therefore has to be checked as well to tell them apart.
  const std::vector<Case> cases{
      {T::TakeDiscarded, "loop 3: take discarded", "Take discarded, ready to re-record"},
      {T::RecordingCancelled, "loop 3: cancelled", "Recording cancelled"},
      {T::PlaybackResumed, "loop 3: playing", "Playback resumed"},
      {T::RecordingStopped, "loop 3: stopped", "Recording stopped"},
      {T::TakeCleared, "loop 3: take discarded", "Take cleared, still recording"},
      {T::OverdubStarted, "loop 3: overdubbing", "ENTER to save, ESC to clear"},
      {T::Stopped, "loop 3: stopped", "Stopped"},
      {T::Playing, "loop 3: playing", std::nullopt},
      {T::Disarmed, "loop 3: disarmed", "Disarmed"},
      {T::Armed, "loop 3: armed", "Press any pad [0-9] to begin recording"},
      {T::RecordingStarted, "loop 3: recording", "ENTER to save, ESC to clear"},
      {T::NoChange, "before", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(loops::name(c.transition)));
    state().ui.status = "before";
    // Playing and NoChange expect no notification, so one left by an earlier row would fail them.
    state().ui.notification.reset();
    // Slots count from 0 and the texts from 1, so slot 2 is reported as "loop 3".
    app::handlers::util::apply_transition(state(), c.transition, 2);
    EXPECT_EQ(status(), c.status);
    if (c.hint) {
      ASSERT_TRUE(state().ui.notification);
      EXPECT_EQ(state().ui.notification->text, *c.hint);
      EXPECT_EQ(state().ui.notification->duration, app::NotificationDuration::of_seconds(2));
    } else {
      EXPECT_FALSE(state().ui.notification);
    }
  }
}

TEST_F(ApplyTransition, ArmedCountsEachSlotOnceAndSavesTheSettings) {
  app::handlers::util::apply_transition(state(), loops::LoopTransition::Armed, 9);
  app::handlers::util::apply_transition(state(), loops::LoopTransition::Armed, 9);
  app::handlers::util::apply_transition(state(), loops::LoopTransition::Armed, 0);
  app::handlers::util::apply_transition(state(), loops::LoopTransition::Disarmed, 4);
  const settings::OnboardingConfig& onboarding = state().ui.settings.onboarding;
  // Slot 9 sets bit 9 and slot 0 sets bit 0, which gives 0b10'0000'0001. Arming slot 9 again finds
  // its bit already set, so three arms count as 2, and disarming slot 4 changes neither number.
  EXPECT_EQ(onboarding.loops_armed_mask, 0b10'0000'0001);
  EXPECT_EQ(onboarding.loops_armed_count, 2u);
  EXPECT_EQ(status(), "loop 5: disarmed");
  const settings::SettingsConfig saved = settings::SettingsConfig::load();
  EXPECT_EQ(saved.onboarding.loops_armed_mask, 0b10'0000'0001);
  EXPECT_EQ(saved.onboarding.loops_armed_count, 2u);
}

class DialogOpeners : public pads_test::PadFixture {};

TEST_F(DialogOpeners, TheTrimViewOpensOnlyOnDecodedAudio) {
  app::TrimViewState earlier;
  earlier.path = "/kit/earlier.wav";
  // An older view is put in place to show that a failed open leaves it untouched.
  state().ui.trim_view = earlier;
  EXPECT_FALSE(app::handlers::util::open_trim_view(kLoop, state()));
  EXPECT_EQ(status(), "File not found: drum loop.wav");  // nor on disk, so no decode will come
  EXPECT_EQ(state().ui.trim_view, earlier);

  // 88'200 frames come out as 2.0 seconds below, which is a rate of 44'100 frames per second.
  state().services.playback->insert_decoded(kLoop, playback_test::synthetic_audio(kLoop, 88'200));
  entry(kLoop).loop_mode = true;
  EXPECT_TRUE(app::handlers::util::open_trim_view(kLoop, state()));
  EXPECT_EQ(status(), "Trim view");
  ASSERT_TRUE(state().ui.trim_view);
  const app::TrimViewState& view = *state().ui.trim_view;
  EXPECT_EQ(view.path, kLoop);
  EXPECT_EQ(view.total_frames, 88'200u);
  EXPECT_FLOAT_EQ(view.duration_secs, 2.0f);
  EXPECT_EQ(view.cursor, 0.0f);
  EXPECT_EQ(view.zoom, 1.0f);
  EXPECT_EQ(view.scroll, 0.0f);
  EXPECT_FALSE(view.playing);
  // Looping is taken over from the sample's loop_mode, which was switched on just before the view
  // was opened.
  EXPECT_TRUE(view.looping);
}

TEST_F(DialogOpeners, TheLoopClearConfirmationSelectsCancelAndDoesNotNavigate) {
  const app::Route before = state().location.current();
  app::handlers::util::open_loop_clear_confirm(9, state());
  ASSERT_TRUE(state().ui.pending_action);
  // The action waits beside the dialog with the slot it applies to; opening the dialog clears
  // nothing by itself.
  EXPECT_EQ(*state().ui.pending_action, app::PendingAction(app::PendingAction::ClearLoop{9}));
  ASSERT_TRUE(state().ui.confirm_modal);
  const app::ConfirmModal& modal = *state().ui.confirm_modal;
  EXPECT_EQ(modal.title, "Clear Loop");
  // Slot 9 is the tenth loop and is shown as 0, matching the digit keys.
  EXPECT_EQ(modal.message, "Clear all events from Loop 0?");
  EXPECT_EQ(modal.confirm_label, "Clear");
  EXPECT_EQ(modal.cancel_label, "Cancel");
  EXPECT_FALSE(modal.confirm_selected);
  // Moving to the dialog's route is left to the caller.
  EXPECT_EQ(state().location.current(), before);
}

}  // namespace
