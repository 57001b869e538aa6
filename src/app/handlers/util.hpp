#pragma once
// Shared actions of the key handlers that turn a key into sound: pad and
// chop hits (recorded while the loop system is engaged), the status texts of
// loop-recorder results, playing a file on the preview voice (the browser,
// the search and stars dialogs, flatten mode and the pack dialogs), Space in
// the browser, and the small dialog openers of the pads and loops layers.
// Every outcome is reported through the status line. Main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/playback_port.hpp"
#include "app/services.hpp"
#include "app/state.hpp"
#include "audio/stems/types.hpp"
#include "loops/manager.hpp"
#include "sample_type/state.hpp"
#include "trim/points.hpp"

namespace app::handlers::util {

// Plays `path` on the preview voice with the file's own loop mode and trim
// points. `preview` marks an audition from a browsing list: a file that is
// not decoded yet is then decoded in the fast (preview) mode, otherwise in
// full. Status: "audio: output device unavailable" without an output
// player; "play error: {}" when playing fails; "decoding…" while the file
// waits for its decode; "playing (loop)" or "playing" once it sounds.
void play_path_internal(const std::filesystem::path& path, AppUiState& ui, AppServices& services, bool preview);

// An audition from a browsing list: "file_previewed" {"file_extension"},
// then play_path_internal with preview on.
void play_path_preview(const std::filesystem::path& path, AppUiState& ui, AppServices& services);

// Space in the file browser. An armed slot starts recording ("loop {}:
// recording", hint "ENTER to save, ESC to clear"); an armed overdub starts
// with its loop sounding under the take, at the session clock. Else, while
// a slot is cued or plays, the transport toggles. Else the selected audio
// file stops everywhere it sounds ("stopped") or plays on the preview voice.
void handle_space_browser(AppState& state);

// --- Pad triggering. Each first form plays through the state's playback
// service; the second through `playback` (tests set its session clock).

// Offers a hit to the loop system. True ("engaged") when some slot records,
// is armed, cued or playing. When nothing plays, a slot is cued and one is
// armed, the cued loops start at the session clock. Unless a slot already
// records, an armed slot starts: the first Armed slot's recording, then the
// first ArmedOverdub slot's overdub with its loop playing, with the hint
// "ENTER to save, ESC to clear" for 2 s.
bool start_armed_recording_if_needed(AppState& state);
bool start_armed_recording_if_needed(AppState& state, PlaybackPort& playback);

// Plays pad `pad` (0 to 9; larger values do nothing): records the hit while
// the loop system is engaged (a loop-mode pad only while it is not
// sounding), marks the hit for drawing and plays the pad's sample through its
// channel. Status texts: "File not found: {}", "pad error: {}",
// "Separating {}…", "decoding pad…".
void trigger_pad(std::size_t pad, AppState& state);
void trigger_pad(std::size_t pad, AppState& state, PlaybackPort& playback);

// Plays chop `chop` (the digit as typed, the marker index) of pad `pad`: from
// its marker to the next marker with the chop gate on, else to the trim end.
// Status texts: "no sample on channel", "chop {} not set", "chop error: {}",
// "Separating {}…", "decoding pad…".
void trigger_chop(std::size_t pad, std::size_t chop, AppState& state);
void trigger_chop(std::size_t pad, std::size_t chop, AppState& state, PlaybackPort& playback);

// The status text of a pad or chop hit that waits for its audio: "decoding
// pad…", or "Separating {}…" with the stem's name while the channel plays a
// stem.
std::string pad_waiting_text(audio::stems::StemType stem);

// Where a chop starting at marker position `start` ends: at the next marker
// when the file's chop gate is on and there is one, else at the trim end,
// else at the end of the file (none).
std::optional<std::uint64_t> chop_region_end(const sample_type::SampleTypeManager& types,
                                             const std::filesystem::path& sample, const trim::ChopMarkers& markers,
                                             std::uint64_t start);

// The status text and 2 s hint of a loop-recorder result for `slot`; after
// Armed also the onboarding's armed-loops mask, count and a settings save.
void apply_transition(AppState& state, ::loops::LoopTransition transition, std::size_t slot);

// --- Dialog openers shared by the pads and loops layers

// Opens the trim view's state on `path` when its audio is decoded (status
// "Trim view") and returns true; otherwise status "File not yet decoded"
// ("File not found: {}" with the file's name when the file is gone), the
// trim state is left as it was and the answer is false. The caller
// navigates.
bool open_trim_view(const std::filesystem::path& path, AppState& state);

// Fills the confirm dialog for clearing loop slot `slot` (cancel selected);
// the caller navigates to "/confirm".
void open_loop_clear_confirm(std::size_t slot, AppState& state);

// Fill the quantize dialog for loop slot `slot`'s own quantization, or for
// track (pad) `track` of the slot, with the current values; the row is the
// grid and the status "Quantize". A slot or track quantized for the first
// time takes the session's default settings first (one undo step, sent to
// the scheduler). Slots and tracks above 9 do nothing. The caller navigates
// to "/quantize".
void open_quantize_modal(std::size_t slot, AppState& state);
void open_track_quantize_modal(std::size_t slot, std::size_t track, AppState& state);

}  // namespace app::handlers::util
