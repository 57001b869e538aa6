#pragma once
// Puts a finished WAV file in place without ever leaving a partial file under
// its name: the bytes go to a temporary file beside the target, which is
// flushed to the storage device and then renamed over the target. Used by the
// WAV writers; any thread may call it, but two writers of one path at once
// would share the temporary name and are not supported.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.hpp"

namespace audio::wav {

// The temporary file used while writing `path`: its name with ".tmp" appended.
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// Replaces the content of `path` (creating it when missing) with `bytes`.
// The parent folder must exist. On failure the target is untouched, the
// temporary file is removed, and the error carries the operating-system cause.
[[nodiscard]] core::Result<void> replace_file(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes);

}  // namespace audio::wav
