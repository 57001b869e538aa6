#pragma once
// The stem disk cache's folders and the question the mixer strips ask on
// every frame: are the four separated stems of a sample on disk? The stems
// live in cache_dir/stems/<hash>_<short name>/htdemucs/<stem name>/ as
// vocals.wav, drums.wav, bass.wav and other.wav. Asking creates the stems
// folder and the sample's source folder (or finds them). Any thread; shares
// nothing but the file system.

#include <filesystem>

#include "core/error.hpp"

namespace audio::stems::disk_cache {

// The stems folder inside the cache folder, created when missing. Fails
// with "Could not find cache dir" or "Failed to create cache dir: {}".
core::Result<std::filesystem::path> get_cache_dir();

// The sample's source folder inside `stems_dir`, created when missing.
// Fails with "Failed to create source dir: {}".
core::Result<std::filesystem::path> get_source_cache_dir(const std::filesystem::path& stems_dir,
                                                         const std::filesystem::path& sample);

// True when the four stem files of `sample` exist; false at the first step
// that fails (no cache folder, a folder that cannot be made, no stem name,
// a missing file). Never fails.
bool cached_stems_exist(const std::filesystem::path& sample);

}  // namespace audio::stems::disk_cache
