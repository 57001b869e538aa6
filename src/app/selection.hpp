#pragma once
// The browser's selection and the playback service: when the highlighted
// file changes it becomes the selected file, gets its sample-type entry and
// shows its decoded audio in the details pane (from the cache, else after a
// decode request); the caller learns whether to audition it now. When the
// browser shows a folder, its audio files are queued for full analysis in
// the background, at most 64 new requests at a time.
//
// The pads' files and the selected file stay pinned in the decoded-audio
// cache: every change of the selection re-pins, and so do the pad prefetch
// and the start-up assembly.
//
// Main thread; no file is read here, decoding is the workers' job. Log
// records carry the target "velko_sampler::app::selection".

#include <cstddef>
#include <filesystem>
#include <optional>

#include "app/services.hpp"
#include "app/state.hpp"

namespace app::selection {

// At most this many new decode requests per prefetch.
inline constexpr std::size_t kPrefetchLimit = 64;

// Shows the decoded audio of `path`: the cached one when the playback
// service holds it, else none and a full (this one) or fast preview
// (the _preview one) decode request.
void update_decoded_for_path(const std::filesystem::path& path, AppUiState& ui, AppServices& services);
void update_decoded_for_path_preview(const std::filesystem::path& path, AppUiState& ui, AppServices& services);

// The navigator's highlighted entry became the selection. Returns the path
// to audition now: a new audio file while `allow_autoplay` and the autoplay
// flag are both on; otherwise none. The same entry reported again changes
// nothing.
std::optional<std::filesystem::path> on_browser_selection_changed(AppUiState& ui, AppServices& services,
                                                                  bool allow_autoplay);

// The same for the flattened list (every entry counts as audio; the
// autoplay flag alone decides). Without a list, or with its index outside
// it, nothing changes.
std::optional<std::filesystem::path> on_flatten_selection_changed(AppUiState& ui, AppServices& services);

// Queues the current folder's audio files whose type the user has not set
// for full analysis: every such file gets its sample-type entry; files that
// are cached in full or being decoded in full are skipped; at most 64
// requests are sent. When some were sent and the status line is empty it
// becomes "analyzing {}" with their number.
void prefetch_analyze_current_dir(AppUiState& ui, AppServices& services);

// Pins the pads' files and the selected file in the decoded-audio cache
// (replacing the previous pins).
void pin_pads_and_selection(const AppUiState& ui, AppServices& services);

}  // namespace app::selection
