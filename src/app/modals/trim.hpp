#pragma once
// The trim view's keys: one sample file as a zoomable waveform with a
// cursor. The user plays the file from the cursor, pauses and replays it,
// zooms and scrolls, sets and clears the trim start and end, toggles the
// file's loop mode, and places, plays and clears chop markers 0 to 9.
// Enter leaves the view and puts the file on the pad waiting for a sample,
// or returns to the pad's chop view; Esc leaves it without assigning.
//
// A key is handled in two steps: action_for_key maps it to a TrimAction
// (pure), apply_action carries the action out on the state. Trim points,
// markers and the loop mode are stored at once in the sample-type manager;
// leaving the view undoes nothing. Every outcome is reported through the
// status line. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/handlers/disposition.hpp"
#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"
#include "trim/points.hpp"

namespace app::modals::trim {

using handlers::KeyDisposition;

struct TrimAction {
  enum class Kind : std::uint8_t {
    Accept,
    Cancel,
    Play,
    Pause,
    Replay,
    SetStart,
    SetEnd,
    ClearStart,
    ClearEnd,
    ToggleLoop,
    Move,         // amount: signed change of the cursor
    Zoom,         // amount: factor
    Nudge,        // amount: signed change of the scroll, in windows
    Marker,       // marker: 0 to 9
    ClearMarker,  // marker: 0 to 9
  };
  Kind kind = Kind::Accept;
  float amount = 0.0f;
  std::size_t marker = 0;

  friend bool operator==(const TrimAction&, const TrimAction&) = default;
};

// A key's action; Home and End first put the cursor at 0 or 1 and then move
// by 0, so the view follows and a playing file restarts there.
struct MappedKey {
  std::optional<float> cursor_first;
  TrimAction action;

  friend bool operator==(const MappedKey&, const MappedKey&) = default;
};

// The action of `key` in `view` (its zoom sets the move step, its play flag
// what Space does); none for a key without one. Characters and modifiers are
// matched separately, so a shifted key works both as the shifted character
// (legacy terminals) and as the base character with Shift.
std::optional<MappedKey> action_for_key(const term::KeyEvent& key, const TrimViewState& view);

// Carries out `action` on the open trim view; nothing without one. A marker
// placement saves the settings through `files`.
void apply_action(const TrimAction& action, AppState& state, const fs::FileSystem& files = fs::os_file_system());

// One key on the trim route. Without a trim view the route goes back. Every
// key is consumed.
KeyDisposition handle_key(const term::KeyEvent& key, AppState& state,
                          const fs::FileSystem& files = fs::os_file_system());

// Restarts the view's playback at the cursor (up to the trim end); "seek
// error: {}" and stopped on failure. Nothing without a trim view.
void handle_seek_to_playhead(AppState& state);

// The region a playback starting at `start_override` (else the trim start,
// else frame 0) plays: up to the trim end, unless that end lies at or before
// the start (a cursor or marker past it, or an inverted pair from an older
// session), when the file plays to its end instead. None for the whole file.
std::optional<::trim::TrimPoints> trim_play_region(const std::optional<::trim::TrimPoints>& points,
                                                   std::optional<std::uint64_t> start_override);

// Leaves the trim view without its exit step, for a screen change that
// replaces it (flatten mode, a search result): every sound stops, the view
// and the chop-view return are dropped, the pending pad stays, and the trim
// route, when shown, goes back.
void close_trim_view(AppState& state);

}  // namespace app::modals::trim
