#pragma once
// The sample-source list: where the next sound of an empty pad comes from.
// Enter or a digit on an empty pad opens it (the caller then navigates to
// "/source-selection"); its keys (app::handlers::modals::source_selection)
// end in choose_source. Each other music program's sample folder opens as a
// flat list of its audio files; the starred sounds open the stars dialog.
//
// The folders of other programs and of the recordings are looked up when
// the list opens and again at the moment of choosing, through `env` (tests
// point its home and root at temporary folders); nothing is written there.
// Main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/source_selection_modal.hpp"
#include "app/state.hpp"
#include "source_selection/state.hpp"

namespace app::modals::source_selection {

using ::source_selection::state::SourceFolderEnv;

// The entries in build order (Native Instruments before Logic; "Splice -
// Browse" only with `splice_browse`), each with its availability, then
// every available entry before every unavailable one, keeping that order
// inside each group.
std::vector<SourceEntry> build_source_entries(std::size_t starred_count, bool splice_browse,
                                              const SourceFolderEnv& env);

// Opens the list for `channel` (above 9 counts as 9) with the cursor on the
// first entry, replacing an earlier list; "Splice - Browse" is listed while
// the feature flag "splice-browse" is on. Status "Select source for channel
// {}" with the channel's key label. Does not navigate.
void open_source_selection_modal(AppState& state, std::size_t starred_count, std::uint8_t channel,
                                 const SourceFolderEnv& env = SourceFolderEnv::current());

// Chooses `source` for the open list's channel. Sources that come with
// later dialogs (Audio Record In, Factory Packs, Splice - Browse) only set
// "Not available in this build" and leave everything else, the list and
// route included, as it was. Every other choice removes the list first and
// then sets the pad the next chosen sample goes to, the status, the route
// and the "sample_source_selected" event as each source needs. Without an
// open list nothing happens.
void choose_source(AppState& state, SampleSource source, const SourceFolderEnv& env = SourceFolderEnv::current());

// Opens another program's sample folder (`folder`, none when not found) as
// a flat list for `channel`: not found gives "{display name} not found" and
// goes back; otherwise the pad waits for the sample, flatten mode opens at
// the folder (a file it returns to audition plays at once), the status
// tells the channel, the program and the file count, the route becomes
// "/flatten" and "sample_source_selected" {"channel", "source":
// `analytics_source`} is reported.
void handle_external_library_source(const std::optional<std::filesystem::path>& folder, std::string_view display_name,
                                    std::string_view analytics_source, AppState& state, std::uint8_t channel);

}  // namespace app::modals::source_selection
