#pragma once
// Flatten mode's opener: every audio file below a folder becomes one flat
// list in the browser pane (AppUiState::flatten). The global Shift+A key
// opens it at the browser's folder, the sample-source list at a library's
// folder; the caller plays a returned path and goes to the flatten route.
// Leaving flatten mode is the flatten view's and the global key's job.
// Main thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "app/services.hpp"
#include "app/state.hpp"

namespace app::modals::flatten {

// Flatten mode at `folder`. When it is already on for that folder (compared
// component by component) the list and its selection stay and nothing is
// reported again; otherwise the audio files below it, sorted by path,
// replace the list with the first one selected, and a list that is not
// empty reports "flatten_mode_entered" {"file_count"}. Then the status
// becomes "flatten: {} files" (or "No audio files found"), the selected
// file becomes the selection and its details load (a full decode when not
// cached). Returns the selected file when autoplay is on, for the caller to
// play; none otherwise. Cannot fail: folders that cannot be read are simply
// missing from the list.
std::optional<std::filesystem::path> enter_flatten_mode_at(AppUiState& ui, AppServices& services,
                                                           const std::filesystem::path& folder);

// The same at the browser's current folder.
std::optional<std::filesystem::path> enter_flatten_mode(AppUiState& ui, AppServices& services);

// The status text for a list of `file_count` files: "flatten: {} files", or
// "No audio files found" for none. The search dialog shows it again when it
// closes over flatten mode.
std::string flatten_status(std::size_t file_count);

}  // namespace app::modals::flatten
