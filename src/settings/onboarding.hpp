#pragma once
// The built-in tutorial's progress, the `onboarding` section of config.json:
// the 29 steps in tutorial order, the stored counters, masks and flags that
// the steps test, and the rule that passes steps. The handlers that record
// progress change the fields and save the settings; the application core
// runs the pass loop after key presses, MIDI actions, completed loops and
// bounces; the frame drawing shows the current step and the progress.
// Main thread; the functions are pure apart from the save callback.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace settings {

enum class OnboardingStep : std::uint8_t {
  SwitchBetweenPads,
  OpenSoundSelection,
  BrowseSamplePacks,
  LoadKickSample,
  LoadSnareSample,
  LoadLoopSample,
  EnterChopMode,
  PlaceChopMarkers,
  ExitChopMode,
  FocusOnLoopsRow,
  ArmFirstLoop,
  RecordNotesInLoop,
  SaveFirstLoop,
  SelectSecondLoop,
  ArmSecondLoop,
  RecordChopsInLoop,
  SaveSecondLoop,
  FocusOnSceneRow,
  OpenScene1,
  AssignLoopsToScene1,
  CloseSceneEditor,
  NavigateToScene2,
  OpenScene2,
  AssignLoopsToScene2,
  CloseScene2Editor,
  NavigateBackToScene1,
  PlaySceneMode,
  OpenBounceModal,
  ExportComplete,
};

inline constexpr std::size_t kOnboardingStepCount = 29;

inline constexpr std::array<std::string_view, kOnboardingStepCount> kOnboardingStepNames{
    "SwitchBetweenPads",   "OpenSoundSelection", "BrowseSamplePacks", "LoadKickSample",      "LoadSnareSample",
    "LoadLoopSample",      "EnterChopMode",      "PlaceChopMarkers",  "ExitChopMode",        "FocusOnLoopsRow",
    "ArmFirstLoop",        "RecordNotesInLoop",  "SaveFirstLoop",     "SelectSecondLoop",    "ArmSecondLoop",
    "RecordChopsInLoop",   "SaveSecondLoop",     "FocusOnSceneRow",   "OpenScene1",          "AssignLoopsToScene1",
    "CloseSceneEditor",    "NavigateToScene2",   "OpenScene2",        "AssignLoopsToScene2", "CloseScene2Editor",
    "NavigateBackToScene1", "PlaySceneMode",     "OpenBounceModal",   "ExportComplete"};

std::string_view name(OnboardingStep step);

struct OnboardingConfig {
  bool active = true;      // the tutorial is switched on
  bool completed = false;  // all steps passed
  bool dismissed = false;  // the user closed it
  // The step asked for; none once the last step is passed.
  std::optional<OnboardingStep> current_step = OnboardingStep::SwitchBetweenPads;
  std::set<OnboardingStep> completed_steps;  // ordered, so it is written the same way each time
  std::uint8_t samples_loaded_count = 0;     // bits set in pads_loaded_mask
  std::uint16_t pads_loaded_mask = 0;        // bit n: pad n has received a sample
  std::uint8_t chop_markers_placed_count = 0;
  std::uint8_t loops_armed_count = 0;  // bits set in loops_armed_mask
  std::uint16_t loops_armed_mask = 0;  // bit n: loop slot n has been armed
  bool notes_recorded = false;
  bool chops_recorded = false;
  std::uint8_t loops_completed_count = 0;
  bool second_loop_completed = false;
  bool scene1_has_loops = false;
  bool scene2_has_loops = false;
  bool played_scene = false;
  bool export_completed = false;

  // The tutorial's hint is shown: active, neither completed nor dismissed,
  // and a step is current.
  bool is_running() const;

  // Pad n (0 to 9) received a sample: sets its bit and recounts. False (and
  // nothing changed, nothing to save) when the bit was set or n is above 9.
  bool mark_pad_loaded(std::size_t pad);
  // Loop slot n (0 to 9) was armed; the same rule for the loop mask.
  bool mark_loop_armed(std::size_t slot);
  // A chop marker was placed. The count stops at 255 rather than wrapping to
  // 0, so progress never appears to go backwards.
  void record_chop_marker_placed();
  // A loop recording completed: the count goes up (stopping at 255) and
  // second_loop_completed is set when it goes from 1 to 2.
  void record_loop_completed();

  friend bool operator==(const OnboardingConfig&, const OnboardingConfig&) = default;
};

// Whether `step`'s condition holds for the current route (its text form:
// "/pads/3", "/pads/0/chop", "/loops/1/editor", "/scenes/0/editor",
// "/source-selection", "/packs", "/bounce", "/trim...") and the stored
// progress.
bool step_condition_holds(OnboardingStep step, std::string_view route, const OnboardingConfig& progress);

// Passes every step whose condition holds, one after another, while the
// tutorial is running: each passed step joins completed_steps, current_step
// moves on (after the last step: to none, with active cleared and completed
// set) and `save` is called once per step. Returns true when this call passed the last step, so that the
// caller can congratulate and report the completion.
bool pass_onboarding_steps(OnboardingConfig& progress, std::string_view route, const std::function<void()>& save);

// The share of the 29 steps in completed_steps, in whole percent, halves
// away from zero (the settings overlay's figure).
std::uint8_t onboarding_progress_percent(const OnboardingConfig& progress);

// JSON: an object with the fields above in declaration order; steps as
// their names. Every key may be missing (its default); "current_step" absent
// is SwitchBetweenPads, null is none. An unknown step name is
// SwitchBetweenPads for current_step and is left out of completed_steps,
// each with a note; repeated names in completed_steps collapse. Counts and
// masks must fit their widths.
[[nodiscard]] core::Result<OnboardingConfig> read_onboarding_config(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const OnboardingConfig& progress);
void write_json(json::Writer& out, OnboardingStep step);

}  // namespace settings
