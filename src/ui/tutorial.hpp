#pragma once
// The tutorial's three overlays: the offer that presents it before it
// starts, the callout at the top right that names the current step while
// the user works, and the fireworks screen with a trophy when the last step
// is done. They read the state only and keep nothing between frames. Main
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/celebration.hpp"
#include "app/state.hpp"
#include "settings/onboarding.hpp"
#include "tui/frame.hpp"

namespace ui::tutorial {

// A step as the callout shows it: its chapter and its instruction, whose
// lines are separated by "\n".
struct StepText {
  std::string_view chapter;
  std::string_view text;
};

// Indexed by settings::OnboardingStep.
extern const std::array<StepText, settings::kOnboardingStepCount> kStepTexts;
// Step 7's text while the selected pad's sample already has chop markers.
inline constexpr std::string_view kChopsAlreadyPlacedText = "Sample has chops. Press [C] (shift) to open chop editor";

// The share of the 29 steps done, in whole percent, cut (not rounded).
std::uint8_t callout_percent(std::size_t completed_steps);
// The instruction for `step` in `state` (step 7 has two).
std::string_view step_text(settings::OnboardingStep step, const app::AppState& state);

void draw_tutorial_intro(tui::Frame& frame);
// Draws nothing when no step is current.
void draw_tutorial_callout(tui::Frame& frame, const app::AppState& state);
// `now` is the interface tick counter.
void draw_tutorial_complete(tui::Frame& frame, const app::Celebration& celebration, std::uint64_t now);

}  // namespace ui::tutorial
