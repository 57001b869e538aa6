// The channel editor's actions on the state: each value row's step, clamp,
// reset, player setter and analytics in one table; colour, source, sync and
// stems cycling; Cycle on the sample rows; settings stored without a player;
// and a pan and name that survive a session save and read.
#include "app/modals/channel_detail/channel_detail.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "analytics/service/service.hpp"
#include "app/playback_rig.hpp"
#include "app/project.hpp"
#include "app/state.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"

namespace {

// Events are sent at once only for a signed-in user.
struct SignedInAnalytics : test_support::AnalyticsRecorder {
  // Signing in may itself queue events, so they are drained here and the tests compare only what
  // their own actions sent.
  SignedInAnalytics() {
    analytics::service::identify("user-1", "user@example.com");
    take();
  }
};

namespace act = app::modals::channel_detail::action;
using app::modals::channel_detail::handle_channel_detail_action;
using C = mixer::ChannelDetailControl;
using playback_test::SetterCall;

// Opens the editor on channel 3, whose pad holds a sample, and sends actions straight to the
// handler without keys or drawing. The rig has to be declared before the fixture, because the
// fixture is built from the rig's options and the tests read the rig's player afterwards.
class ChannelActions : public ::testing::Test {
 protected:
  ChannelActions() : fixture_(rig_.fixture_options()) { init(); }
  // The comma expression sets with_player before fixture_options() reads it. Doing this in the
  // constructor body would be too late, since the fixture is already built by then.
  explicit ChannelActions(bool with_player) : fixture_((rig_.with_player = with_player, rig_.fixture_options())) {
    init();
  }
  // The path on pad 3 gives the Cycle rows a sample to act on, and the channel number here must
  // match the one mix() reads.
  void init() {
    state().services.drum_pads.pad(3).path = "/s/loop.wav";
    state().ui.channel_detail = mixer::ChannelDetailState::open(3);
  }

  app::AppState& state() { return fixture_.state(); }
  mixer::ChannelMix& mix() { return state().services.mixer.channels[3]; }
  app::modals::channel_detail::ChannelDetailResult run(const app::modals::channel_detail::ChannelDetailAction& a) {
    return handle_channel_detail_action(a, state());
  }

  app_test::PlaybackRig rig_;
  test_support::AppStateFixture fixture_;
};

// Runs each row through the same loop, so a new value row needs only a table entry. The channel's
// mix is not rebuilt between cases: a case sets its own field and leaves the others as earlier
// cases left them.
TEST_F(ChannelActions, ValueRowsStepClampResetAndReport) {
  struct Case {
    const char* name;
    C row;
    // A pointer to member lets the loop set and read whichever float the row controls.
    float mixer::ChannelMix::*field;
    float start;
    int direction;  // 0: reset
    int presses;
    float expected;
    std::string_view setter;
    // Names of the events expected from all presses of the case together, in order; an empty list
    // means the case must stay silent.
    std::vector<std::string> events;
  };
  using M = mixer::ChannelMix;
  // Most rows add a fixed step, but the filters and release multiply: up by 1.12 and down by 0.89.
  // So 45 becomes 50.4, 16000 becomes 14240, and ten presses from 200 give 200 * 1.12^10 = 621.17.
  // Clamping comes after the step: 21 * 0.89 = 18.69 is raised to 20, and a stored gain of 9 drops
  // straight to 4. An event is due when a press carries the value past its threshold, so sat from
  // 0.1 to 0.15 reports while 0 to 0.05 does not.
  const Case cases[] = {
      {"gain up", C::Gain, &M::gain, 1.0f, +1, 1, 1.1f, "gain", {}},
      {"gain clamps at 4", C::Gain, &M::gain, 3.95f, +1, 1, 4.0f, "gain", {}},
      {"gain out of range clamps on first press", C::Gain, &M::gain, 9.0f, -1, 1, 4.0f, "gain", {}},
      {"gain reset", C::Gain, &M::gain, 2.0f, 0, 1, 1.0f, "gain", {}},
      {"sat crosses 0.1", C::Sat, &M::sat, 0.1f, +1, 1, 0.15f, "sat", {"saturation_enabled"}},
      {"sat below stays quiet", C::Sat, &M::sat, 0.0f, +1, 1, 0.05f, "sat", {}},
      {"pan left clamps", C::Pan, &M::pan, -0.95f, -1, 1, -1.0f, "pan", {}},
      {"width", C::Width, &M::width, 0.0f, +1, 2, 0.2f, "width", {}},
      {"pitch crosses 3%", C::Pitch, &M::pitch, 0.03f, +1, 1, 0.035f, "pitch", {"pitch_shift_applied"}},
      {"pitch back down is quiet", C::Pitch, &M::pitch, 0.035f, -1, 1, 0.03f, "pitch", {}},
      {"hpf up multiplies", C::Hpf, &M::hpf, 45.0f, +1, 1, 50.4f, "hpf", {"filter_enabled"}},
      {"hpf down clamps at 20", C::Hpf, &M::hpf, 21.0f, -1, 1, 20.0f, "hpf", {}},
      {"lpf ten presses", C::Lpf, &M::lpf, 200.0f, +1, 10, 621.17f, "lpf", {}},
      {"lpf stops at 20000", C::Lpf, &M::lpf, 19000.0f, +1, 1, 20000.0f, "lpf", {}},
      {"lpf down below 15000", C::Lpf, &M::lpf, 16000.0f, -1, 1, 14240.0f, "lpf", {"filter_enabled"}},
      {"reverb crosses 0.05", C::Reverb, &M::reverb, 0.05f, +1, 1, 0.1f, "reverb", {"reverb_enabled"}},
      {"amount reset", C::Amount, &M::duck_amount, 0.3f, 0, 1, 1.5f, "duck_amount", {}},
      {"ratio clamps at 20", C::Ratio, &M::duck_ratio, 19.0f, +1, 1, 20.0f, "duck_ratio", {}},
      {"threshold", C::Thresh, &M::duck_threshold, 0.05f, -1, 1, 0.0f, "duck_threshold", {}},
      {"attack reset", C::Attack, &M::duck_attack, 0.1f, 0, 1, 0.0025f, "duck_attack", {}},
      {"release down", C::Release, &M::duck_release, 1.0f, -1, 1, 0.89f, "duck_release", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder per case keeps the events of one row out of the next row's list.
    SignedInAnalytics analytics;
    mix().*c.field = c.start;
    // The player and the state outlive the case, so old calls and the unsaved mark are cleared to
    // prove that this case produced its own.
    rig_.player->setter_calls.clear();
    state().ui.unsaved_changes = false;
    for (int i = 0; i < c.presses; ++i) {
      if (c.direction == 0) {
        run(act::Reset{c.row});
      } else {
        run(act::Adjust{c.row, c.direction});
      }
    }
    EXPECT_NEAR(mix().*c.field, c.expected, 0.01f);
    // A press that ends at a clamp or a reset still makes its one setter call.
    ASSERT_EQ(rig_.player->setter_calls.size(), static_cast<std::size_t>(c.presses));
    // Compared with the stored field rather than the table's number, so the player must receive
    // exactly the clamped value that the mix keeps.
    EXPECT_EQ(rig_.player->setter_calls.back(), (SetterCall{c.setter, 3, mix().*c.field, std::nullopt}));
    EXPECT_TRUE(state().ui.unsaved_changes);
    EXPECT_EQ(analytics.track_names(), c.events);
  }
}

// Four presses give three events: the second reverb press starts at 0.1, already past 0.05, and
// stays quiet. The pitch goes from 0.03 to 0.035, which is 3.5 percent and is reported as the
// whole number 4.
TEST_F(ChannelActions, ThresholdEventsCarryTheirValues) {
  SignedInAnalytics analytics;
  mix().pitch = 0.03f;
  run(act::Adjust{C::Pitch, +1});
  mix().hpf = 50.0f;
  run(act::Adjust{C::Hpf, +1});
  mix().reverb = 0.0f;
  run(act::Adjust{C::Reverb, +1});
  run(act::Adjust{C::Reverb, +1});
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].properties().at("pitch_percent"), nlohmann::json(4));
  // The JSON library treats 4 and 4.0 as equal, so the integer type needs its own check.
  EXPECT_TRUE(events[0].properties().at("pitch_percent").is_number_integer());
  EXPECT_EQ(events[0].properties().at("channel"), nlohmann::json(3));
  EXPECT_EQ(events[1].properties().at("filter_type"), "hpf");
  EXPECT_NEAR(events[2].properties().at("wet_level").get<double>(), 0.1, 1e-6);
}

// An unset colour enters the cycle at Red going up and at Gray going down, and Gray steps up to
// Red again. Only Reset returns to unset. No colour change reaches the player.
TEST_F(ChannelActions, ColourWrapsAndNeverReachesAuto) {
  std::optional<mixer::ChannelColor>& color = state().services.mixer.colors[3];
  run(act::Adjust{C::Color, +1});
  EXPECT_EQ(color, mixer::ChannelColor::Red);
  run(act::Adjust{C::Color, -1});
  EXPECT_EQ(color, mixer::ChannelColor::Gray);
  run(act::Adjust{C::Color, +1});
  EXPECT_EQ(color, mixer::ChannelColor::Red);
  run(act::Reset{C::Color});
  EXPECT_FALSE(color.has_value());
  run(act::Adjust{C::Color, -1});
  EXPECT_EQ(color, mixer::ChannelColor::Gray);
  EXPECT_TRUE(rig_.player->setter_calls.empty());
}

// None sits below channel 0, and stepping down from it changes nothing and sends no event. After
// that, none to 0 enables, 0 to 1 and back to 0 are changes, and 0 to none disables.
TEST_F(ChannelActions, SourceStepsThroughNoneAndTheChannels) {
  SignedInAnalytics analytics;
  std::optional<std::size_t>& source = mix().duck_source;
  run(act::Adjust{C::Source, -1});
  EXPECT_FALSE(source.has_value());
  run(act::Adjust{C::Source, +1});
  EXPECT_EQ(source, 0u);
  run(act::Adjust{C::Source, +1});
  EXPECT_EQ(source, 1u);
  run(act::Adjust{C::Source, -1});
  run(act::Adjust{C::Source, -1});
  EXPECT_FALSE(source.has_value());
  // Written directly, so this sends no event and no setter call; the step up from 9 then ends at
  // none and accounts for the second ducking_disabled.
  source = 9;
  run(act::Adjust{C::Source, +1});
  EXPECT_FALSE(source.has_value());
  EXPECT_EQ(analytics.track_names(),
            (std::vector<std::string>{"ducking_enabled", "ducking_source_changed", "ducking_source_changed",
                                      "ducking_disabled", "ducking_disabled"}));
  // The player is told of no source by a call without a channel, the value itself being 0.
  EXPECT_EQ(rig_.player->setter_calls.back(), (SetterCall{"duck_source", 3, 0.0f, std::nullopt}));
}

// Stepping up from Off jumps to the ideal multiple, while stepping down from Off wraps to 16x. Of
// the four actions three send events: the Reset to Off is silent, but reaching Off by a step
// reports sync_disabled.
TEST_F(ChannelActions, SyncJumpsToTheIdealMultipleAndCycles) {
  SignedInAnalytics analytics;
  mixer::SyncMultiple& sync = mix().sync;
  run(act::Adjust{C::Sync, +1});  // no master loop: the ideal multiple is 1x
  EXPECT_EQ(sync, mixer::SyncMultiple::X1);
  run(act::Reset{C::Sync});
  EXPECT_EQ(sync, mixer::SyncMultiple::Off);
  run(act::Adjust{C::Sync, -1});
  EXPECT_EQ(sync, mixer::SyncMultiple::X16);
  run(act::Adjust{C::Sync, +1});
  EXPECT_EQ(sync, mixer::SyncMultiple::Off);
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].properties().at("multiplier"), "1x");
  EXPECT_EQ(events[1].properties().at("multiplier"), "16x");
  EXPECT_EQ(events[2].name(), "sync_disabled");
}

// Stepping down wraps to DrumsBass. Without the tool a step leaves the stem as it was and asks for
// the installation instead, whereas Reset still goes back to All. Preparation is requested in all
// three cases.
TEST_F(ChannelActions, StemsCycleWhenTheToolIsThere) {
  SignedInAnalytics analytics;
  state().services.playback->stems().set_tool_available(true);
  auto result = run(act::Adjust{C::Stems, -1});
  EXPECT_EQ(mix().stem, audio::stems::StemType::DrumsBass);
  EXPECT_TRUE(result.prepare_stems);
  EXPECT_FALSE(result.stem_install_requested);
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties().at("stem_type"), "D+B");

  state().services.playback->stems().set_tool_available(false);
  result = run(act::Adjust{C::Stems, +1});
  EXPECT_EQ(mix().stem, audio::stems::StemType::DrumsBass);
  EXPECT_TRUE(result.prepare_stems);
  EXPECT_TRUE(result.stem_install_requested);
  result = run(act::Reset{C::Stems});
  EXPECT_EQ(mix().stem, audio::stems::StemType::All);
  EXPECT_TRUE(result.prepare_stems);
}

// These settings are stored under the sample's path, not the channel. Type wraps in both
// directions: Kick steps down to OneShot and up to Kick again.
TEST_F(ChannelActions, CycleChangesTheSampleRowsOnlyWithASample) {
  sample_type::SampleTypeManager& types = state().services.sample_types;
  types.set_type("/s/loop.wav", types::SampleType::Kick);
  run(act::Cycle{C::Type, -1});
  EXPECT_EQ(types.get("/s/loop.wav"), types::SampleType::OneShot);
  run(act::Cycle{C::Type, +1});
  EXPECT_EQ(types.get("/s/loop.wav"), types::SampleType::Kick);
  run(act::Cycle{C::Loop, -1});  // unset reads as off: stores on
  EXPECT_EQ(types.get_loop_mode("/s/loop.wav"), true);
  run(act::Cycle{C::LoopEnd, -1});
  EXPECT_EQ(types.get_when_loop_ends_or_default("/s/loop.wav"), types::WhenLoopEnds::KeepPlaying);
  run(act::Cycle{C::LoopEnd, +1});
  EXPECT_EQ(types.get_when_loop_ends_or_default("/s/loop.wav"), types::WhenLoopEnds::Stop);

  // Pad 4 has no path to store a setting under, so the action must not mark the session as
  // changed.
  state().ui.channel_detail = mixer::ChannelDetailState::open(4);  // empty pad
  state().ui.unsaved_changes = false;
  run(act::Cycle{C::Loop, +1});
  EXPECT_FALSE(state().ui.unsaved_changes);
}

// The same fixture with the rig's player left out.
class ChannelActionsWithoutPlayer : public ChannelActions {
 protected:
  ChannelActionsWithoutPlayer() : ChannelActions(false) {}
};

// The null check comes first, because with a player present the rest would pass without proving
// anything.
TEST_F(ChannelActionsWithoutPlayer, SettingsAreStoredAnyway) {
  ASSERT_EQ(state().services.playback->player(), nullptr);
  run(act::Adjust{C::Pan, +1});
  run(act::Adjust{C::Source, +1});
  EXPECT_NEAR(mix().pan, 0.1f, 1e-6f);
  EXPECT_EQ(mix().duck_source, 0u);
  EXPECT_TRUE(state().ui.unsaved_changes);
}

// Goes through the JSON text and back, so both the writer and the reader must agree on the channel
// keys. Two pan steps of 0.1 give 0.2, and the name is built one typed character at a time.
TEST_F(ChannelActions, PanAndNameSurviveTheSessionFile) {
  run(act::Adjust{C::Pan, +1});
  run(act::Adjust{C::Pan, +1});
  run(act::NameType{U'K'});
  run(act::NameType{U'i'});
  run(act::NameType{U'k'});
  const state::SessionState saved = app::project::build_session_state(state().ui, state().services);
  const core::Result<std::string> json = state::session_state_to_json(saved);
  ASSERT_TRUE(json);
  state::ReadNotes notes;
  const core::Result<state::SessionState> read = state::session_state_from_json(*json, notes);
  ASSERT_TRUE(read);
  EXPECT_NEAR(read->channel_pans.at(3), 0.2f, 1e-6f);
  EXPECT_EQ(read->channel_names.at(3), "Kik");
}

}  // namespace
