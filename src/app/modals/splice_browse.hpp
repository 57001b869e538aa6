#pragma once
// The online catalogue browser's controller: carrying out the actions of
// SpliceBrowseState::handle_key, submitting searches to the catalogue
// worker, starting previews and downloads through the playback service, and
// the interface tick's part of the dialog (debounced previews, search
// events, the automatic preview of a fresh result list) and of the playback
// pump (a started or failed preview). Main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "playback/messages.hpp"
#include "playback/service.hpp"
#include "splice_browse/state.hpp"

namespace app {
class AppState;
struct AppServices;
}  // namespace app

namespace app::modals::splice_browse {

using ::splice_browse::state::SpliceBrowseAction;

// Opens the browser for `channel` (from the sample source list).
void open_splice_browse(AppState& state, std::size_t channel);

// Puts the browser into Loading, starts the catalogue worker when none runs
// yet and sends it the query, seed and tag.
void submit_search(::splice_browse::state::SpliceBrowseState& browse, AppServices& services);

// Asks the playback service to play the address.
playback::RemotePreviewStart play_splice_preview(const std::string& preview_url, AppServices& services);

// Carries out one action of the dialog's key mapping.
void carry_out(AppState& state, SpliceBrowseAction action);

// The interface tick's step for the dialog: a due debounced preview, then
// every waiting search event in order, then at most one automatic preview.
void tick_online_catalogue(AppState& state);

// The playback pump's part: a preview that began to play or failed.
void on_preview_started(AppState& state, playback::event::PreviewStarted& event);
void on_preview_failed(AppState& state, const playback::event::PreviewFailed& event);

}  // namespace app::modals::splice_browse
