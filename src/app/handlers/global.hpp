#pragma once
// The global key layer: the keys that work on most screens (tabs, help,
// quit, the logo, autoplay, the project and dialog keys, the dismissal of the
// full-screen notices, the PERFORM tab's own keys and the hand-over to the
// MIDI tab). The main loop offers every key press and repeat here first; a
// key this layer consumes never reaches the route handler.
//
// The layer keeps nothing between presses: it reads and writes the
// application state, the router inside it and the settings. Main thread.

#include <string_view>

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers {

// What the layer reaches besides the state; tests replace the file system to
// make the settings save fail.
struct GlobalSeams {
  const fs::FileSystem* files = &fs::os_file_system();
};

// Offers `key` to the global layer. Consumed, not consumed, or the one error
// the layer can report (none is produced at present: opening the search
// dialog, the one row that could fail, cannot).
KeyDisposition try_global(AppState& state, const term::KeyEvent& key, const GlobalSeams& seams = {});

// Changes the top-level tab and reports it: "tab_switched", and entering or
// leaving PERFORM. `source` is "tab_key" for the Tab key and "hotkey" for
// F1 to F3 and `o`. Switching to the current tab does nothing.
void switch_tab(AppState& state, AppTab tab, std::string_view source);

// A route takes the global keys unless it is a dialog or the channel editor.
bool route_allows_global_keys(const Route& route);
// The root panel of the pads, loops or scenes screen.
bool is_main_view(const Route& route);

}  // namespace app::handlers
