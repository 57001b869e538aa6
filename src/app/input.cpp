#include "app/state.hpp"

namespace app {

// The tutorial's step conditions join with the onboarding module; until then
// no step completes by itself.
void AppState::check_onboarding_completion() {}

}  // namespace app
