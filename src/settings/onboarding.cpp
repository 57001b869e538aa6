/*
 * Decides when a tutorial step counts as passed, and reads and writes the progress as JSON. A step
 * is tested against the route text of the current screen or against the counters and flags stored
 * in OnboardingConfig. The mark_ and record_ methods only change those fields; the tutorial moves
 * on when pass_onboarding_steps runs and asks step_condition_holds about the current step. The
 * reader and the writer list the same keys in the same order, so a new field has to be added to
 * both.
 */
#include "settings/onboarding.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "json/read.hpp"
#include "json/variant.hpp"

namespace settings {
namespace {

// Shared by pads and loop slots. It must not exceed 16, because set_bit keeps one bit per slot in
// a 16-bit mask.
constexpr std::size_t kSlotCount = 10;

// The index of a pads, loops or scenes route ("/pads/3", "/loops/1/editor"),
// when the route is one of `prefix`.
std::optional<std::size_t> screen_index(std::string_view route, std::string_view prefix) {
  if (!route.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = route.substr(prefix.size());
  // For "/loops/1/editor" and prefix "/loops/", rest is "1/editor" and digits is "1". Without a
  // further slash, find gives npos and substr takes all of rest.
  const std::string_view digits = rest.substr(0, rest.find('/'));
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The whole piece must be a number: "/pads/" and "/pads/3x" give none, and so does a number too
  // large for size_t. The index is not compared with kSlotCount.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

bool contains(std::string_view route, std::string_view part) { return route.find(part) != std::string_view::npos; }

// A route with no chop, browser or details view.
bool is_root_view(std::string_view route) {
  return !contains(route, "/chop") && !contains(route, "/browser") && !contains(route, "/details");
}

bool is_root_without_editor(std::string_view route) { return is_root_view(route) && !contains(route, "/editor"); }

// Tests that an index is present, not its value, so scene 0 counts as well.
bool is_scenes_root(std::string_view route) {
  return screen_index(route, "/scenes/") && is_root_without_editor(route);
}

// An empty optional never equals a number, so a route outside the scenes fails here without a
// separate check.
bool is_scene_editor(std::string_view route, std::size_t scene) {
  return screen_index(route, "/scenes/") == scene && contains(route, "/editor");
}

bool set_bit(std::uint16_t& mask, std::uint8_t& count, std::size_t index) {
  if (index >= kSlotCount) return false;
  // The range check above has to come first, since shifting by the width of the type or more is
  // undefined.
  const auto bit = static_cast<std::uint16_t>(1u << index);
  if ((mask & bit) != 0) return false;
  mask = static_cast<std::uint16_t>(mask | bit);
  // Counting the mask again, rather than adding one, ties the count to the bits: mask 0b0101 with
  // index 1 becomes 0b0111 and the count 3. A stored count that disagreed with its mask is
  // replaced here too.
  count = static_cast<std::uint8_t>(std::popcount(mask));
  return true;
}

void count_up(std::uint8_t& count) {
  if (count < std::numeric_limits<std::uint8_t>::max()) ++count;
}

core::Result<std::set<OnboardingStep>> read_completed_steps(const json::Node& node, state::ReadNotes& notes) {
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  std::set<OnboardingStep> steps;
  for (const json::Node& element : node.elements()) {
    auto step = state::read_unit_enum_or_drop<OnboardingStep>(element, kOnboardingStepNames, notes);
    if (!step) return core::fail(std::move(step).error());
    // The outer result has succeeded by now; the inner optional is empty when an unknown name was
    // dropped, and then nothing is inserted.
    if (*step) steps.insert(**step);
  }
  return steps;
}

}  // namespace

// The enumerator's value is the array index, so kOnboardingStepNames must keep the order of the
// enumeration.
std::string_view name(OnboardingStep step) { return kOnboardingStepNames[static_cast<std::size_t>(step)]; }

// The last operand asks whether a step is present, so SwitchBetweenPads, whose value is 0, still
// counts. pass_onboarding_steps relies on this before it dereferences current_step.
bool OnboardingConfig::is_running() const { return active && !completed && !dismissed && current_step; }

bool OnboardingConfig::mark_pad_loaded(std::size_t pad) {
  return set_bit(pads_loaded_mask, samples_loaded_count, pad);
}

bool OnboardingConfig::mark_loop_armed(std::size_t slot) {
  return set_bit(loops_armed_mask, loops_armed_count, slot);
}

void OnboardingConfig::record_chop_marker_placed() { count_up(chop_markers_placed_count); }

void OnboardingConfig::record_loop_completed() {
  const std::uint8_t before = loops_completed_count;
  count_up(loops_completed_count);
  // The first loop finds before at 0 and leaves the flag alone, the second finds 1 and sets it.
  // Later loops do not clear it.
  if (before == 1) second_loop_completed = true;
}

bool step_condition_holds(OnboardingStep step, std::string_view route, const OnboardingConfig& p) {
  using S = OnboardingStep;
  // Route conditions hold only while that screen is open, whereas nothing in these functions
  // lowers a counter or clears a flag, so work done ahead of its step still counts when the step
  // comes up. There is no default case, which lets a compiler warn when a new step has no
  // condition.
  switch (step) {
    case S::SwitchBetweenPads: {
      const auto pad = screen_index(route, "/pads/");
      // "/pads/3" passes; "/pads/0" and "/pads/3/chop" do not.
      return pad && *pad != 0 && is_root_view(route);
    }
    case S::OpenSoundSelection: return route == "/source-selection";
    // The second test lets a user who loaded a sample by another way go on without opening the
    // packs screen.
    case S::BrowseSamplePacks: return route == "/packs" || p.samples_loaded_count >= 1;
    // The count is of different pads that received a sample, whatever the sound, so loading the
    // same pad twice does not pass the snare step.
    case S::LoadKickSample: return p.samples_loaded_count >= 1;
    case S::LoadSnareSample: return p.samples_loaded_count >= 2;
    case S::LoadLoopSample: return p.samples_loaded_count >= 3;
    case S::EnterChopMode: return contains(route, "/chop") || route.starts_with("/trim");
    case S::PlaceChopMarkers: return p.chop_markers_placed_count >= 3;
    case S::ExitChopMode: return screen_index(route, "/pads/") && is_root_view(route);
    case S::FocusOnLoopsRow: return screen_index(route, "/loops/") && is_root_without_editor(route);
    case S::ArmFirstLoop: return p.loops_armed_count >= 1;
    case S::RecordNotesInLoop: return p.notes_recorded;
    case S::SaveFirstLoop: return p.loops_completed_count >= 1;
    case S::SelectSecondLoop: {
      const auto slot = screen_index(route, "/loops/");
      return slot && *slot != 0 && is_root_without_editor(route);
    }
    case S::ArmSecondLoop: return p.loops_armed_count >= 2;
    case S::RecordChopsInLoop: return p.chops_recorded;
    case S::SaveSecondLoop: return p.second_loop_completed;
    // The same test serves three steps; they stay apart because OpenScene1 and OpenScene2, which
    // need an editor route, lie between them.
    case S::FocusOnSceneRow:
    case S::CloseSceneEditor:
    case S::CloseScene2Editor: return is_scenes_root(route);
    case S::OpenScene1: return is_scene_editor(route, 0);
    case S::AssignLoopsToScene1: return p.scene1_has_loops;
    // Scene numbers in routes start at 0, so this is scene 2. The editor is not ruled out, so
    // "/scenes/1/editor" passes this step and OpenScene2 in one call.
    case S::NavigateToScene2: return screen_index(route, "/scenes/") == 1u;
    case S::OpenScene2: return is_scene_editor(route, 1);
    case S::AssignLoopsToScene2: return p.scene2_has_loops;
    case S::NavigateBackToScene1: return screen_index(route, "/scenes/") == 0u && is_root_without_editor(route);
    case S::PlaySceneMode: return p.played_scene;
    case S::OpenBounceModal: return route == "/bounce";
    case S::ExportComplete: return p.export_completed;
  }
  return false;
}

bool pass_onboarding_steps(OnboardingConfig& progress, std::string_view route, const std::function<void()>& save) {
  // With LoadKickSample current and two pads loaded, the loop passes the kick and snare steps,
  // saves twice and stops at LoadLoopSample, which needs three. It ends because each turn moves
  // current_step on or clears it.
  while (progress.is_running() && step_condition_holds(*progress.current_step, route, progress)) {
    const OnboardingStep passed = *progress.current_step;
    progress.completed_steps.insert(passed);
    const bool last = passed == OnboardingStep::ExportComplete;
    if (last) {
      progress.current_step.reset();
      progress.active = false;
      progress.completed = true;
    } else {
      // Relies on the enumerators being numbered without gaps in tutorial order. The last step
      // must take the other branch, as adding one to it gives 29, which names no step.
      progress.current_step = static_cast<OnboardingStep>(static_cast<std::uint8_t>(passed) + 1);
    }
    // Called after the fields have changed, so the saved copy already holds the next step.
    save();
    if (last) return true;
  }
  return false;
}

std::uint8_t onboarding_progress_percent(const OnboardingConfig& progress) {
  // The floating-point factor comes first to avoid integer division: 11 steps give 37.93, shown as
  // 38. The set holds each step once, so the result stays within 100.
  const double share = 100.0 * static_cast<double>(progress.completed_steps.size()) / kOnboardingStepCount;
  return static_cast<std::uint8_t>(std::round(share));
}

core::Result<OnboardingConfig> read_onboarding_config(const json::Node& node, state::ReadNotes& notes) {
  OnboardingConfig p;
  json::Record record(node, "struct OnboardingConfig");
  // A section may also be stored as an array of values in key order, so the order of this chain is
  // part of the file format.
  record.optional("active", p.active)
      .optional("completed", p.completed)
      .optional("dismissed", p.dismissed)
      .optional("current_step", p.current_step,
                [&](const json::Node& n) -> core::Result<std::optional<OnboardingStep>> {
                  // None is a real state, left by pass_onboarding_steps after the last step, so
                  // null is accepted before a step name is looked for.
                  if (n.is_null()) return std::optional<OnboardingStep>();
                  auto step = state::read_unit_enum_or(n, kOnboardingStepNames, OnboardingStep::SwitchBetweenPads,
                                                       notes);
                  if (!step) return core::fail(std::move(step).error());
                  return std::optional<OnboardingStep>(*step);
                })
      .optional("completed_steps", p.completed_steps,
                [&](const json::Node& n) { return read_completed_steps(n, notes); })
      .optional("samples_loaded_count", p.samples_loaded_count)
      .optional("pads_loaded_mask", p.pads_loaded_mask)
      .optional("chop_markers_placed_count", p.chop_markers_placed_count)
      .optional("loops_armed_count", p.loops_armed_count)
      .optional("loops_armed_mask", p.loops_armed_mask)
      .optional("notes_recorded", p.notes_recorded)
      .optional("chops_recorded", p.chops_recorded)
      .optional("loops_completed_count", p.loops_completed_count)
      .optional("second_loop_completed", p.second_loop_completed)
      .optional("scene1_has_loops", p.scene1_has_loops)
      .optional("scene2_has_loops", p.scene2_has_loops)
      .optional("played_scene", p.played_scene)
      .optional("export_completed", p.export_completed);
  return record.finish(std::move(p));
}

void write_json(json::Writer& out, OnboardingStep step) { json::write_unit_enum(out, step, kOnboardingStepNames); }

void write_json(json::Writer& out, const OnboardingConfig& p) {
  out.begin_object();
  out.field("active", p.active);
  out.field("completed", p.completed);
  out.field("dismissed", p.dismissed);
  out.field("current_step", p.current_step);
  out.key("completed_steps").begin_array();
  // The set is sorted by enumerator value, so the names come out in tutorial order.
  for (const OnboardingStep step : p.completed_steps) out.value(step);
  out.end_array();
  out.field("samples_loaded_count", p.samples_loaded_count);
  out.field("pads_loaded_mask", p.pads_loaded_mask);
  out.field("chop_markers_placed_count", p.chop_markers_placed_count);
  out.field("loops_armed_count", p.loops_armed_count);
  out.field("loops_armed_mask", p.loops_armed_mask);
  out.field("notes_recorded", p.notes_recorded);
  out.field("chops_recorded", p.chops_recorded);
  out.field("loops_completed_count", p.loops_completed_count);
  out.field("second_loop_completed", p.second_loop_completed);
  out.field("scene1_has_loops", p.scene1_has_loops);
  out.field("scene2_has_loops", p.scene2_has_loops);
  out.field("played_scene", p.played_scene);
  out.field("export_completed", p.export_completed);
  out.end_object();
}

}  // namespace settings
