/*
 * Checks the rules that carry a user through the tutorial: when a step's condition holds, how
 * steps are passed and saved, how progress counters grow, and how that state travels to and from
 * JSON. Most tests build an OnboardingConfig, change the few fields that matter and look at the
 * result; the JSON tests get theirs from read(), which parses and then decodes.
 * step_condition_holds judges one step on its own, while pass_onboarding_steps walks on from
 * current_step for as long as conditions hold and calls its save callback once for each step
 * passed.
 */
#include "settings/onboarding.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/document.hpp"
#include "json/write.hpp"

namespace {

using settings::OnboardingConfig;
using settings::OnboardingStep;
using state::ReadNotes;
using S = OnboardingStep;

// Syntax errors and decode errors leave through the same Result, so a test sees one kind of
// failure. Problems that do not fail the read, such as an unknown step name, are gathered in notes
// instead.
core::Result<OnboardingConfig> read(std::string_view text, ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  return settings::read_onboarding_config(json::Node(*document), notes);
}

TEST(SettingsOnboardingSteps, ConditionsOverRoutesAndStoredProgress) {
  struct Case {
    OnboardingStep step;
    std::string_view route;
    std::function<void(OnboardingConfig&)> progress;  // may be empty
    bool holds;
  };
  // The inner lambda captures n by value because it is called from the table loop, long after this
  // outer call has returned.
  const auto samples = [](std::uint8_t n) { return [n](OnboardingConfig& p) { p.samples_loaded_count = n; }; };
  // Route indexes count from zero, so "/loops/1" belongs to the second loop and "/scenes/0" to
  // scene 1. The false rows mark the edges of each rule: "/scenes/10" begins with "/scenes/1" yet
  // must not match scene 2, so a plain prefix comparison would break here, while
  // "/scenes/1/details" must match. Some steps hold by progress alone: BrowseSamplePacks accepts
  // one loaded sample away from "/packs", and ArmSecondLoop is not satisfied by a single armed
  // loop.
  const Case kCases[] = {
      {S::SwitchBetweenPads, "/pads/3", {}, true},
      {S::SwitchBetweenPads, "/pads/0", {}, false},
      {S::SwitchBetweenPads, "/pads/3/details", {}, false},
      {S::SwitchBetweenPads, "/loops/3", {}, false},
      {S::OpenSoundSelection, "/source-selection", {}, true},
      {S::OpenSoundSelection, "/packs", {}, false},
      {S::BrowseSamplePacks, "/packs", {}, true},
      {S::BrowseSamplePacks, "/pads/1", samples(1), true},
      {S::BrowseSamplePacks, "/pads/1", {}, false},
      {S::LoadSnareSample, "/pads/1", samples(1), false},
      {S::LoadLoopSample, "/pads/1", samples(3), true},
      {S::EnterChopMode, "/pads/0/chop", {}, true},
      {S::EnterChopMode, "/trim", {}, true},
      {S::EnterChopMode, "/pads/0", {}, false},
      {S::PlaceChopMarkers, "/pads/0/chop", [](OnboardingConfig& p) { p.chop_markers_placed_count = 3; }, true},
      {S::ExitChopMode, "/pads/0", {}, true},
      {S::ExitChopMode, "/pads/0/browser", {}, false},
      {S::FocusOnLoopsRow, "/loops/0", {}, true},
      {S::FocusOnLoopsRow, "/loops/1/editor", {}, false},
      {S::ArmFirstLoop, "/loops/0", [](OnboardingConfig& p) { p.loops_armed_count = 1; }, true},
      {S::RecordNotesInLoop, "/loops/0", [](OnboardingConfig& p) { p.notes_recorded = true; }, true},
      {S::SaveFirstLoop, "/loops/0", [](OnboardingConfig& p) { p.loops_completed_count = 1; }, true},
      {S::SelectSecondLoop, "/loops/1", {}, true},
      {S::SelectSecondLoop, "/loops/0", {}, false},
      {S::SelectSecondLoop, "/loops/1/editor", {}, false},
      {S::ArmSecondLoop, "/loops/1", [](OnboardingConfig& p) { p.loops_armed_count = 1; }, false},
      {S::RecordChopsInLoop, "/loops/1", [](OnboardingConfig& p) { p.chops_recorded = true; }, true},
      {S::SaveSecondLoop, "/loops/1", [](OnboardingConfig& p) { p.second_loop_completed = true; }, true},
      {S::FocusOnSceneRow, "/scenes/4", {}, true},
      {S::FocusOnSceneRow, "/scenes/0/editor", {}, false},
      {S::OpenScene1, "/scenes/0/editor", {}, true},
      {S::OpenScene1, "/scenes/1/editor", {}, false},
      {S::AssignLoopsToScene1, "/scenes/0/editor", [](OnboardingConfig& p) { p.scene1_has_loops = true; }, true},
      {S::CloseSceneEditor, "/scenes/0", {}, true},
      {S::NavigateToScene2, "/scenes/1/details", {}, true},
      {S::NavigateToScene2, "/scenes/10", {}, false},
      {S::OpenScene2, "/scenes/1/editor", {}, true},
      {S::AssignLoopsToScene2, "/scenes/1/editor", [](OnboardingConfig& p) { p.scene2_has_loops = true; }, true},
      {S::CloseScene2Editor, "/scenes/1/editor", {}, false},
      {S::NavigateBackToScene1, "/scenes/0", {}, true},
      {S::NavigateBackToScene1, "/scenes/1", {}, false},
      {S::PlaySceneMode, "/scenes/0", [](OnboardingConfig& p) { p.played_scene = true; }, true},
      {S::OpenBounceModal, "/bounce", {}, true},
      {S::ExportComplete, "/bounce", {}, false},
      {S::ExportComplete, "/scenes/0", [](OnboardingConfig& p) { p.export_completed = true; }, true},
  };
  for (const Case& c : kCases) {
    // The rows share one EXPECT, so the trace is what tells which step and route failed.
    SCOPED_TRACE(std::string(settings::name(c.step)) + " at " + std::string(c.route));
    OnboardingConfig progress;
    // Calling an empty std::function throws, so rows written with {} keep the default progress.
    if (c.progress) c.progress(progress);
    EXPECT_EQ(settings::step_condition_holds(c.step, c.route, progress), c.holds);
  }
}

// Three loaded pads satisfy four steps in a row: browsing needs one sample, and the loading steps
// are covered by a count of three. The walk then stops at EnterChopMode, because "/pads/0" is not
// a chop route.
TEST(SettingsOnboardingPass, StepsThatAlreadyHoldPassInOneCheckWithOneSaveEach) {
  OnboardingConfig progress;
  progress.current_step = S::BrowseSamplePacks;
  for (std::size_t pad : {0, 4, 7}) ASSERT_TRUE(progress.mark_pad_loaded(pad));
  int saves = 0;

  // False here means only that the tutorial did not finish in this call; four steps were still
  // passed and saved.
  EXPECT_FALSE(settings::pass_onboarding_steps(progress, "/pads/0", [&] { ++saves; }));
  EXPECT_EQ(saves, 4);
  EXPECT_EQ(progress.current_step, S::EnterChopMode);
  EXPECT_EQ(progress.completed_steps,
            (std::set<OnboardingStep>{S::BrowseSamplePacks, S::LoadKickSample, S::LoadSnareSample, S::LoadLoopSample}));
}

TEST(SettingsOnboardingPass, PassingTheLastStepCompletesTheTutorial) {
  OnboardingConfig progress;
  progress.current_step = S::ExportComplete;
  progress.export_completed = true;
  int saves = 0;

  // The route alone does not satisfy ExportComplete; the export_completed flag does.
  EXPECT_TRUE(settings::pass_onboarding_steps(progress, "/bounce", [&] { ++saves; }));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(progress.current_step, std::nullopt);
  EXPECT_TRUE(progress.completed);
  EXPECT_FALSE(progress.active) << "a finished tutorial is no longer running";

  // The return value reports the moment of completion, not the completed state, so a repeated
  // check returns false and saves nothing.
  EXPECT_FALSE(settings::pass_onboarding_steps(progress, "/bounce", [&] { ++saves; }));
  EXPECT_EQ(saves, 1);
}

TEST(SettingsOnboardingPass, NothingPassesWhileTheTutorialIsNotRunning) {
  // Each state alone must be enough to stop the walk, so every entry changes just one field of a
  // running tutorial.
  const std::function<void(OnboardingConfig&)> kStates[] = {
      [](OnboardingConfig& p) { p.dismissed = true; },
      [](OnboardingConfig& p) { p.active = false; },
      [](OnboardingConfig& p) { p.completed = true; },
      [](OnboardingConfig& p) { p.current_step.reset(); },
  };
  for (const auto& make : kStates) {
    OnboardingConfig progress;
    make(progress);
    // Copied after the state is made, so the comparison shows only what the pass itself changed.
    const OnboardingConfig before = progress;
    int saves = 0;
    // The false result proves little by itself, since passing a step that is not the last also
    // returns false. The save count and the whole-object comparison carry the check.
    EXPECT_FALSE(settings::pass_onboarding_steps(progress, "/pads/5", [&] { ++saves; }));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(progress, before);
  }
}

// Bit n stands for slot n, and the count rises only when a new bit is set. Pads 9 and 0 give 512 +
// 1, which is 0b10'0000'0001, and a count of 2.
TEST(SettingsOnboardingProgress, MasksCountDistinctSlotsOnce) {
  OnboardingConfig progress;
  EXPECT_TRUE(progress.mark_pad_loaded(9));
  EXPECT_FALSE(progress.mark_pad_loaded(9));
  // Pad 10 was never marked, yet it is refused: the valid pads are 0 to 9, and an index out of
  // range gets the same false as a repeat.
  EXPECT_FALSE(progress.mark_pad_loaded(10));
  EXPECT_TRUE(progress.mark_pad_loaded(0));
  EXPECT_EQ(progress.pads_loaded_mask, 0b10'0000'0001);
  EXPECT_EQ(progress.samples_loaded_count, 2);

  EXPECT_TRUE(progress.mark_loop_armed(3));
  EXPECT_FALSE(progress.mark_loop_armed(3));
  EXPECT_EQ(progress.loops_armed_mask, 0b1000);
  EXPECT_EQ(progress.loops_armed_count, 1);
}

// The counters saturate rather than wrap: 254 goes to 255 and stays there, where eight-bit
// arithmetic would fall back to 0 and undo the user's progress.
TEST(SettingsOnboardingProgress, CountersStopAt255) {
  OnboardingConfig progress;
  progress.chop_markers_placed_count = 254;
  progress.record_chop_marker_placed();
  progress.record_chop_marker_placed();
  EXPECT_EQ(progress.chop_markers_placed_count, 255);

  progress.loops_completed_count = 255;
  progress.record_loop_completed();
  EXPECT_EQ(progress.loops_completed_count, 255);
  // A call at the ceiling leaves this flag alone, although 255 is far past two.
  EXPECT_FALSE(progress.second_loop_completed);
}

TEST(SettingsOnboardingProgress, TheSecondCompletedLoopIsRecorded) {
  OnboardingConfig progress;
  progress.record_loop_completed();
  EXPECT_FALSE(progress.second_loop_completed);
  progress.record_loop_completed();
  EXPECT_TRUE(progress.second_loop_completed);
  EXPECT_EQ(progress.loops_completed_count, 2);
}

// The share is rounded to the nearest whole number: 15 of 29 is 51.7 and gives 52, 28 of 29 is
// 96.6 and gives 97, where truncation would give 51 and 96. Only the full set reaches 100.
TEST(SettingsOnboardingProgress, PercentOfTheTwentyNineSteps) {
  const std::pair<std::size_t, int> kCases[] = {{0, 0}, {1, 3}, {10, 34}, {15, 52}, {28, 97}, {29, 100}};
  for (const auto& [steps, percent] : kCases) {
    OnboardingConfig progress;
    // The set drops duplicates, so distinct indexes are needed for its size to equal steps.
    for (std::size_t i = 0; i < steps; ++i) progress.completed_steps.insert(static_cast<OnboardingStep>(i));
    EXPECT_EQ(settings::onboarding_progress_percent(progress), percent) << steps << " steps";
  }
}

TEST(SettingsOnboardingJson, CurrentStepAbsentNullAndUnknown) {
  struct Case {
    std::string_view text;
    std::optional<OnboardingStep> step;
    std::size_t notes;
  };
  // A missing key falls back to the first step, but an explicit null means no current step and
  // must survive the read. Names are matched with case, so "openscene2" counts as unknown: it
  // falls back too and leaves one note.
  const Case kCases[] = {
      {"{}", S::SwitchBetweenPads, 0},
      {R"({"current_step": null})", std::nullopt, 0},
      {R"({"current_step": "OpenScene2"})", S::OpenScene2, 0},
      {R"({"current_step": "openscene2"})", S::SwitchBetweenPads, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ReadNotes notes;
    const auto progress = read(c.text, notes);
    ASSERT_TRUE(progress) << progress.error().full_message();
    EXPECT_EQ(progress->current_step, c.step);
    EXPECT_EQ(notes.size(), c.notes);
  }
}

TEST(SettingsOnboardingJson, CompletedStepsCollapseRepeatsAndDropUnknownNames) {
  ReadNotes notes;
  const auto progress =
      read(R"({"completed_steps": ["OpenScene1", "SwitchBetweenPads", "OpenScene1", "Teleport"]})", notes);
  ASSERT_TRUE(progress) << progress.error().full_message();
  // The set orders steps by enum value, not by input, which is why SwitchBetweenPads also comes
  // first in the written text below.
  EXPECT_EQ(progress->completed_steps, (std::set<OnboardingStep>{S::SwitchBetweenPads, S::OpenScene1}));
  // The one note belongs to "Teleport"; the repeated name is dropped silently.
  EXPECT_EQ(notes.size(), 1u);

  json::Writer out(json::Style::Compact);
  out.value(*progress);
  // finish() is called on an rvalue, so the writer is used up here and must not be written to
  // again.
  const std::string text = std::move(out).finish().value();
  EXPECT_NE(text.find(R"("completed_steps":["SwitchBetweenPads","OpenScene1"])"), std::string::npos) << text;
}

// Unlike an unknown step name, a value of the wrong type or range fails the whole read. 256 is one
// past an eight-bit count, a mask cannot be negative, a lone string is not taken as a list, and 1
// is not taken as true.
TEST(SettingsOnboardingJson, CountsAndMasksMustFitTheirWidths) {
  for (const std::string_view text : {R"({"samples_loaded_count": 256})", R"({"loops_armed_mask": -1})",
                                      R"({"completed_steps": "OpenScene1"})", R"({"notes_recorded": 1})"}) {
    SCOPED_TRACE(text);
    ReadNotes notes;
    EXPECT_FALSE(read(text, notes));
  }
}

}  // namespace
