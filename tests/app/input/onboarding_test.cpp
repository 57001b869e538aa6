// The tutorial's progress check, its fireworks and the loop milestones,
// on a fixture state whose settings are saved to config.json in a
// temporary home folder.
#include "app/input/onboarding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "loops/recorder.hpp"
#include "settings/config.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using settings::OnboardingConfig;
using settings::OnboardingStep;
using S = settings::OnboardingStep;
using app::PadView;
using app::Route;
using app::SlotView;

class OnboardingCheckTest : public ::testing::Test {
 protected:
  // The milestone flags belong to the process, not to the state, so one raised by another test
  // would be applied at the next tick here. They are lowered on both sides of each test.
  void SetUp() override { loops::reset_onboarding_flags_for_testing(); }
  void TearDown() override { loops::reset_onboarding_flags_for_testing(); }

  app::AppState& state() { return fixture_.state(); }
  OnboardingConfig& tutorial() { return state().ui.settings.onboarding; }
  // The tutorial's section as config.json holds it now.
  OnboardingConfig saved() { return settings::SettingsConfig::load().onboarding; }

  // Members are built in this order and destroyed in reverse, so the temporary home exists before
  // the fixture creates its state and outlives it.
  test_support::TempHome home_;
  test_support::AnalyticsRecorder analytics_;
  logging::CaptureSink logs_;
  test_support::AppStateFixture fixture_;
};

TEST_F(OnboardingCheckTest, EachStepPassesWhenItsConditionHoldsAndNotBefore) {
  // Where a step hangs on a counter or flag, unmet and met are the same route, so just the
  // progress change can make it pass.
  struct Case {
    OnboardingStep step;
    Route unmet;                                  // a route that does not pass the step
    Route met;                                    // with `progress`, a route that does
    std::function<void(OnboardingConfig&)> progress;  // empty: the route alone
  };
  const auto none = std::function<void(OnboardingConfig&)>{};
  const Route pads0 = Route::Pads{0, PadView::Root};
  const Route scenes0 = Route::Scenes{0, SlotView::Root};
  // Some steps pass by leaving a view and others by entering one: ExitChopMode fails on the Chop
  // view and passes on Root, while OpenScene1 fails on Root and passes on Editor.
  const Case cases[] = {
      {S::SwitchBetweenPads, pads0, Route::Pads{4, PadView::Root}, none},
      {S::OpenSoundSelection, Route::Pads{4, PadView::Root}, Route::modal(app::ModalRoute::SourceSelection), none},
      {S::BrowseSamplePacks, pads0, Route::modal(app::ModalRoute::Packs), none},
      {S::LoadKickSample, pads0, pads0, [](OnboardingConfig& p) { p.samples_loaded_count = 1; }},
      {S::LoadSnareSample, pads0, pads0, [](OnboardingConfig& p) { p.samples_loaded_count = 2; }},
      {S::LoadLoopSample, pads0, pads0, [](OnboardingConfig& p) { p.samples_loaded_count = 3; }},
      {S::EnterChopMode, pads0, Route::Trim{"/s/loop.wav"}, none},
      {S::PlaceChopMarkers, pads0, pads0, [](OnboardingConfig& p) { p.chop_markers_placed_count = 3; }},
      {S::ExitChopMode, Route::Pads{0, PadView::Chop}, pads0, none},
      {S::FocusOnLoopsRow, Route::Loops{0, SlotView::Editor}, Route::Loops{0, SlotView::Root}, none},
      {S::ArmFirstLoop, pads0, pads0, [](OnboardingConfig& p) { p.loops_armed_count = 1; }},
      {S::RecordNotesInLoop, pads0, pads0, [](OnboardingConfig& p) { p.notes_recorded = true; }},
      {S::SaveFirstLoop, pads0, pads0, [](OnboardingConfig& p) { p.loops_completed_count = 1; }},
      {S::SelectSecondLoop, Route::Loops{0, SlotView::Root}, Route::Loops{1, SlotView::Root}, none},
      {S::ArmSecondLoop, pads0, pads0, [](OnboardingConfig& p) { p.loops_armed_count = 2; }},
      {S::RecordChopsInLoop, pads0, pads0, [](OnboardingConfig& p) { p.chops_recorded = true; }},
      {S::SaveSecondLoop, pads0, pads0, [](OnboardingConfig& p) { p.second_loop_completed = true; }},
      {S::FocusOnSceneRow, Route::Scenes{0, SlotView::Editor}, scenes0, none},
      {S::OpenScene1, scenes0, Route::Scenes{0, SlotView::Editor}, none},
      {S::AssignLoopsToScene1, scenes0, scenes0, [](OnboardingConfig& p) { p.scene1_has_loops = true; }},
      {S::CloseSceneEditor, Route::Scenes{0, SlotView::Editor}, scenes0, none},
      {S::NavigateToScene2, scenes0, Route::Scenes{1, SlotView::Root}, none},
      {S::OpenScene2, Route::Scenes{1, SlotView::Root}, Route::Scenes{1, SlotView::Editor}, none},
      {S::AssignLoopsToScene2, scenes0, scenes0, [](OnboardingConfig& p) { p.scene2_has_loops = true; }},
      {S::CloseScene2Editor, Route::Scenes{1, SlotView::Editor}, Route::Scenes{1, SlotView::Root}, none},
      {S::NavigateBackToScene1, Route::Scenes{1, SlotView::Root}, scenes0, none},
      {S::PlaySceneMode, scenes0, scenes0, [](OnboardingConfig& p) { p.played_scene = true; }},
      {S::OpenBounceModal, scenes0, Route::modal(app::ModalRoute::Bounce), none},
  };
  // 29 steps less the last one gives 28 rows. A new step without a row stops the build.
  static_assert(std::size(cases) == settings::kOnboardingStepCount - 1, "the last step has its own test");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(settings::name(c.step)));
    // The settings are shared by all rows; without this reset the steps completed by earlier rows
    // would still be in the set and the emptiness check below would fail.
    tutorial() = OnboardingConfig{};
    tutorial().current_step = c.step;
    state().location.replace(c.unmet);
    state().check_onboarding_completion();
    EXPECT_EQ(tutorial().current_step, c.step);
    EXPECT_TRUE(tutorial().completed_steps.empty());

    if (c.progress) c.progress(tutorial());
    state().location.replace(c.met);
    state().check_onboarding_completion();
    EXPECT_TRUE(tutorial().completed_steps.contains(c.step));
    EXPECT_EQ(saved().completed_steps, tutorial().completed_steps) << "saved at once";
    // The following step is not named because one check can pass several steps in a row, as the
    // next test shows.
    EXPECT_NE(tutorial().current_step, c.step);
  }
  EXPECT_FALSE(state().ui.celebration);
}

TEST_F(OnboardingCheckTest, ThreeLoadedSamplesPassFourStepsWithASaveEach) {
  tutorial().current_step = S::BrowseSamplePacks;
  tutorial().samples_loaded_count = 3;
  // The check goes on until a step is not met. Three samples satisfy BrowseSamplePacks and the
  // kick, snare and loop steps (1, 2 and 3 samples), then it stops at EnterChopMode, which no
  // sample count passes.
  state().check_onboarding_completion();
  EXPECT_EQ(tutorial().current_step, S::EnterChopMode);
  EXPECT_EQ(tutorial().completed_steps.size(), 4u);
  EXPECT_EQ(saved(), tutorial());

  // One save per step: the fourth write leaves the third one as the backup.
  ASSERT_TRUE(settings::SettingsConfig::config_path());
  const auto backup = test_support::read_file(settings::SettingsConfig::config_path()->string() + ".bak");
  ASSERT_TRUE(backup);
  const auto previous = settings::settings_from_json(*backup);
  ASSERT_TRUE(previous) << previous.error().message();
  // The saves hold LoadKickSample with 1 completed step, LoadSnareSample with 2, LoadLoopSample
  // with 3 and EnterChopMode with 4. The backup is therefore the third; one save at the end would
  // not leave this state on disk.
  EXPECT_EQ(previous->onboarding.current_step, S::LoadLoopSample);
  EXPECT_EQ(previous->onboarding.completed_steps.size(), 3u);
}

TEST_F(OnboardingCheckTest, TheLastStepEndsTheTutorialAndStartsTheFireworks) {
  // Fills in the values 0 to 27, which assumes that the steps are numbered without gaps and that
  // ExportComplete is the last. The check adds the 29th.
  for (std::size_t i = 0; i + 1 < settings::kOnboardingStepCount; ++i) {
    tutorial().completed_steps.insert(static_cast<OnboardingStep>(i));
  }
  tutorial().current_step = S::ExportComplete;
  tutorial().export_completed = true;
  state().ui.tick_count = 41;
  state().ui.celebration = app::Celebration{.particles = {{}}, .start_tick = 3, .bursts_launched = 6};
  analytics::service::identify("user-1", "user@example.com");  // events are sent, not held
  analytics_.take();

  state().check_onboarding_completion();
  EXPECT_FALSE(tutorial().active);
  EXPECT_TRUE(tutorial().completed);
  EXPECT_FALSE(tutorial().dismissed);
  EXPECT_EQ(tutorial().current_step, std::nullopt);
  EXPECT_EQ(tutorial().completed_steps.size(), 29u);
  EXPECT_EQ(saved(), tutorial());
  EXPECT_EQ(state().ui.status, "Congratulations! You've completed the tutorial.");
  ASSERT_TRUE(state().ui.celebration);
  EXPECT_TRUE(state().ui.celebration->particles.empty()) << "a new celebration replaces the old one";
  // 6 bursts of 24 sparks make 144. The room is reserved at the start, so adding sparks need not
  // reallocate; capacity may exceed what was reserved, hence the lower bound.
  EXPECT_GE(state().ui.celebration->particles.capacity(), 144u);
  EXPECT_EQ(state().ui.celebration->start_tick, 41u);
  EXPECT_EQ(state().ui.celebration->bursts_launched, 0u);
  EXPECT_THAT(analytics_.track_lines(), testing::ElementsAre(R"(onboarding_completed {"steps_completed":29})"));

  // Never evaluated again, whatever the route.
  state().ui.status.clear();
  state().location.replace(Route::Pads{5, PadView::Root});
  state().check_onboarding_completion();
  EXPECT_EQ(state().ui.status, "");
  EXPECT_TRUE(analytics_.track_lines().empty());
}

TEST_F(OnboardingCheckTest, ADismissedTutorialIsNeverChecked) {
  tutorial().dismissed = true;
  // A change of pad passes SwitchBetweenPads in the table above, so staying at that step is due to
  // the dismissal.
  state().location.replace(Route::Pads{5, PadView::Root});
  state().check_onboarding_completion();
  EXPECT_EQ(tutorial().current_step, S::SwitchBetweenPads);
  EXPECT_FALSE(settings::SettingsConfig::config_path() &&
               std::filesystem::exists(*settings::SettingsConfig::config_path()));
}

TEST_F(OnboardingCheckTest, ARefusedSaveWarnsKeepsTheProgressAndStillCelebrates) {
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::permission_denied));
  tutorial().current_step = S::ExportComplete;
  tutorial().export_completed = true;
  // Called directly because the state's own method takes no file system. With this one, attempts
  // to create a file are refused.
  app::onboarding::check_completion(state(), files);

  std::vector<logging::Record> warnings;
  for (logging::Record& record : logs_.at_or_above(logging::Level::Warn)) {
    if (record.target == "velko_sampler::settings::config") warnings.push_back(std::move(record));
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0].message, testing::StartsWith("Failed to save config: "));
  EXPECT_TRUE(tutorial().completed);
  EXPECT_TRUE(state().ui.celebration);
  EXPECT_EQ(state().ui.status, "Congratulations! You've completed the tutorial.");
}

TEST_F(OnboardingCheckTest, LoopMilestonesAreAppliedOncePerRaiseInTheTick) {
  tutorial().current_step = S::SaveFirstLoop;
  loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.store(true);
  loops::LOOP_COMPLETED_FOR_ONBOARDING.store(true);
  state().on_tick();
  EXPECT_TRUE(state().ui.settings.analytics.first_loop_completed);
  EXPECT_EQ(tutorial().loops_completed_count, 1);
  EXPECT_FALSE(tutorial().second_loop_completed);
  EXPECT_EQ(tutorial().current_step, S::SelectSecondLoop) << "the check ran after the count";
  EXPECT_TRUE(settings::SettingsConfig::load().analytics.first_loop_completed);
  EXPECT_EQ(saved(), tutorial());

  state().on_tick();
  EXPECT_EQ(tutorial().loops_completed_count, 1) << "flags are cleared once applied";

  loops::LOOP_COMPLETED_FOR_ONBOARDING.store(true);
  state().on_tick();
  EXPECT_TRUE(tutorial().second_loop_completed);
  loops::LOOP_COMPLETED_FOR_ONBOARDING.store(true);
  // Put back by hand, so that the third loop would be seen setting it. The count goes from 2 to 3
  // here, and just the change to 2 marks the second loop.
  tutorial().second_loop_completed = false;
  state().on_tick();
  EXPECT_EQ(tutorial().loops_completed_count, 3);
  EXPECT_FALSE(tutorial().second_loop_completed) << "only the second loop sets it";

  // An eight-bit count would wrap from 255 to 0 and make finished loops look undone.
  tutorial().loops_completed_count = 255;
  loops::LOOP_COMPLETED_FOR_ONBOARDING.store(true);
  state().on_tick();
  EXPECT_EQ(tutorial().loops_completed_count, 255) << "the count stops at 255";
}

TEST_F(OnboardingCheckTest, TheFirstLoopMilestoneLeavesAnEarlierRecordAlone) {
  state().ui.settings.analytics.first_loop_completed = true;
  loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.store(true);
  state().on_tick();
  EXPECT_FALSE(settings::SettingsConfig::config_path() &&
               std::filesystem::exists(*settings::SettingsConfig::config_path()))
      << "nothing to save";
  // The flag is cleared even when there was nothing to change; left raised, it would be handled
  // again at the next tick.
  EXPECT_FALSE(loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.load());
}

// --- The fireworks

TEST(OnboardingCelebration, BurstsGoOffAtTheirOffsetsAndSparksDieAfterTheirLifetime) {
  app::Celebration celebration{.particles = {}, .start_tick = 100};
  std::vector<std::size_t> launched;
  // Ages run from 1 to 60. Bursts are due at 0, 12, 24, 36, 48 and 60 ticks, and the first,
  // already due, goes off at the first call.
  for (std::uint64_t tick = 101; tick <= 160; ++tick) {
    const std::uint8_t before = celebration.bursts_launched;
    app::onboarding::advance_celebration(celebration, tick);
    if (celebration.bursts_launched != before) launched.push_back(tick - 100);
  }
  EXPECT_THAT(launched, testing::ElementsAre(1, 12, 24, 36, 48, 60)) << "burst 0 on the first tick after the start";
  // With lifetimes of 35 to 54 ticks, the bursts launched at 136, 148 and 160 are still whole,
  // which is 72 sparks, and the one from 101 is gone at age 59. The other 27 are survivors of the
  // bursts from 112 and 124.
  EXPECT_EQ(celebration.particles.size(), 99u);

  // The last burst, launched at 160: spark 13 lives longest (54 ticks).
  app::onboarding::advance_celebration(celebration, 213);
  // Age is the tick less the birth tick, not a count of calls, so one jump from 160 to 213 is
  // enough. At age 53 a lifetime of 54 still holds; at 214 the age is 54 and the spark is removed.
  EXPECT_EQ(celebration.particles.size(), 1u);
  EXPECT_EQ(celebration.particles[0].lifetime_ticks, 54u);
  app::onboarding::advance_celebration(celebration, 214);
  EXPECT_TRUE(celebration.particles.empty());
  EXPECT_EQ(celebration.bursts_launched, 6u);
}

TEST(OnboardingCelebration, ASparkMovesThenFalls) {
  app::Celebration celebration{.particles = {}, .start_tick = 5};
  app::onboarding::advance_celebration(celebration, 5);
  ASSERT_EQ(celebration.particles.size(), 24u);
  const app::CelebrationParticle& up = celebration.particles[6];  // straight up
  // Spark 6 of 24 is a quarter turn, 90 degrees, where the computed cosine is not exactly 0, hence
  // the tolerance.
  EXPECT_NEAR(up.vx, 0.0, 1e-12);
  EXPECT_NEAR(up.x, 50.0, 1e-12);
  // The launching call already moves the new sparks once, here by the launch speed of 1.5. Were
  // gravity applied first, y would be 71.35.
  EXPECT_DOUBLE_EQ(up.y, 70.0 + 1.5);
  EXPECT_DOUBLE_EQ(up.vy, 1.5 - 0.15) << "gravity after the move";
  EXPECT_EQ(up.color, 0x00FFFFu);
  EXPECT_EQ(up.birth_tick, 5u);
  for (std::size_t i = 0; i < 24; ++i) {
    const app::CelebrationParticle& p = celebration.particles[i];
    // One step of gravity has been taken off vy, so 0.15 is added back to get the launch speed.
    const double speed = std::hypot(p.vx, p.vy + 0.15);
    EXPECT_GE(speed, 1.2 - 1e-9);
    EXPECT_LE(speed, 1.8 + 1e-9);
    EXPECT_GE(p.lifetime_ticks, 35u);
    EXPECT_LE(p.lifetime_ticks, 54u);
  }
  // A tick counter behind the start (never in practice) counts as age 0.
  app::Celebration early{.particles = {}, .start_tick = 50};
  // Plain unsigned subtraction would turn 10 - 50 into a huge age at which all six bursts are due;
  // counted as age 0, just burst 0 goes off.
  app::onboarding::advance_celebration(early, 10);
  EXPECT_EQ(early.bursts_launched, 1u);
}

}  // namespace
