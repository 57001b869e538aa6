#pragma once
// The file browser's keys, on the browser and details sub-views of the pads,
// loops and scenes layers (six routes, one handler). They move the
// selection, walk into and out of folders, audition files, open a file's
// details, put files on pads, flip a file's loop mode, star entries and,
// while a loop is armed or records, play pads from the digits. Every outcome
// is reported through the status line or the timed message; the handler
// never returns an error. Main thread; log records carry the target
// "velko_sampler::app::handlers::browser".

#include <filesystem>

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::browser {

// `route` is the browser or details route the key arrived on (a copy taken
// by the dispatch); any other route is answered not consumed. `files` is
// where stars.json is written.
KeyDisposition browser(const term::KeyEvent& key, AppState& state, const Route& route,
                       const fs::FileSystem& files = fs::os_file_system());

// One key of the flatten view ("/flatten"): the flat list of flatten mode.
// The arrows move the selection (and audition it with autoplay on), Enter
// puts the file on the waiting pad, digits put it on a pad (or play pads
// while a loop is armed or records), Space plays it or runs the loops, `l`
// flips its loop mode, `*` stars it, `t` and `c` open its trim view, Esc
// ends flatten mode. Without flatten mode the route goes back. Keys the list
// has no use for, and Enter without a waiting pad, are not consumed.
KeyDisposition flatten(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Stars `path` when it is not starred, else removes its star; sends
// "file_starred" or "file_unstarred" {"file_extension"} and saves the stars
// through `files`. Status "Starred" or "Removed star"; when the save fails
// the change stays in memory, the status is "Failed to save star: {}" and
// the timed message "Could not save star: {}" for 4 s.
void toggle_star(const std::filesystem::path& path, AppState& state,
                 const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::browser
