#pragma once
// The sound-source opener: where Enter or a digit on an empty pad leads.
// For now it takes the file-system source at once (the one source there is):
// the next file chosen in the browser goes to the pad. Main thread.

#include <cstddef>

namespace app {
class AppState;
}

namespace app::modals::source_selection {

// Makes `channel` the pad the next chosen sample goes to, shows "Select
// sample for channel {}", reports "sample_source_selected" {"channel",
// "source": "filesystem"} and navigates to that pad's browser.
void open_source_selection_modal(std::size_t channel, AppState& state);

}  // namespace app::modals::source_selection
