#pragma once
// The search dialog's opener and the actions its keys end in: opening the
// dialog over a folder, showing a result's details (the preview), and
// revealing a result in the file browser. The dialog's key handler
// (app::handlers::modals::search) and the stars dialog call them. Main
// thread.

#include <filesystem>
#include <optional>

#include "app/state.hpp"
#include "search/collector.hpp"

namespace app::modals::search {

// Opens the search over every folder and audio file below `root` (a walk
// that finishes before this returns): AppUiState::search holds the new
// state with every candidate a result and the first selected. When that
// first result is an audio file it becomes the selection, its details load
// and its path is returned for the caller to play. Status "search: {}
// entries" with the number of candidates; analytics "search_opened"
// {"entry_count"}. Cannot fail: a root that cannot be listed gives a search
// with nothing in it. Does not navigate.
std::optional<std::filesystem::path> open_search(AppState& state, const std::filesystem::path& root,
                                                 const ::search::collector::ListingGate& may_list = {});

// Shows the selected result in the details pane: it becomes the selection;
// an audio file's decoded audio is shown from the cache or requested in
// the fast mode, and with autoplay on it plays on the preview voice; a
// folder clears the details. With no result selected the details are
// cleared and nothing plays.
void preview_selected(AppState& state);

// Shows `path` in the file browser, as opening a search result or a starred
// sound does (the caller has dropped its own dialog state first): flatten
// mode ends, the status clears, the preview stops, and the browser moves to
// the path's folder with the path selected. When the path is found there,
// the selection-changed handling runs (playing what it returns), the
// folder's files are queued for analysis and the route becomes the current
// pad's browser. When it is not found, or its folder cannot be listed
// (removed since the search opened), the status says "Could not navigate
// to file", the browser keeps the folder it showed, and the route stays.
void reveal_in_browser(AppState& state, const std::filesystem::path& path);

}  // namespace app::modals::search
