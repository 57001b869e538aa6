#pragma once
// Pictures of the CREATE screen for tests and the snapshot tool, built on an
// AppStateFixture's state with real files: the browser's first audio file
// selected and decoded (the browse picture), and the trim view of a file
// (the trim picture). Decoding uses the real decoder in fast mode with the
// playback service's peak count; the decode is stored as the selection's
// audio and in the playback cache, as the program's selection would.
// Main thread.

#include <filesystem>
#include <optional>

#include "app/state.hpp"
#include "audio/decode/decoded_audio.hpp"
#include "core/error.hpp"

namespace test_support {

// Decodes `file` with the real decoder (fast mode, no library).
core::Result<audio::decode::DecodedAudio> decode_for_view(const std::filesystem::path& file);

// Shows the browser panel of pad 0 with the first audio row of the listing
// selected and decoded. Returns that file; none when the folder has no
// audio file (the selection then stays where it was). Fails with the
// decode's error, the file still selected.
core::Result<std::optional<std::filesystem::path>> show_browser_with_first_audio(app::AppState& state);

// Opens the trim view of `file` over the pads screen: the browser jumps to
// the file, which is decoded into the playback cache; the view starts at
// the left edge, unzoomed, stopped, looping as the file's loop mode says.
// Fails with the decode's error (the view is then not opened).
core::Result<void> open_trim_view(app::AppState& state, const std::filesystem::path& file);

}  // namespace test_support
