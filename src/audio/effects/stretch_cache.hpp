#pragma once
// The disk cache of stretched audio, so that the same stretch of the same
// file is computed once across runs. Layout under the per-user cache folder:
//
//   stretched/<hash of the canonical source path>_<stem>/<ratio_milli>_<start|0>_<end|none>_.wav
//
// e.g. stretched/53364961d80d7915_kick/1500_0_none_.wav. Files are 32-bit
// float WAV (audio/wav/float32.hpp), written to a temporary file in the same
// folder and renamed into place, so a partly written file is never served.
// A cache file older than its source is stale. Nothing here deletes results.
//
// Called by the stretch worker thread and, for the path and the freshness
// test only, by the main thread (prewarm); both may create the same folders.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace audio::effects::stretch_cache {

struct StretchCacheError {
  enum class Kind { NoCacheDir, CreateDir, Write, Read };
  Kind kind;
  std::string detail;  // the underlying failure's display text; empty for NoCacheDir

  // "Could not find cache directory", "Failed to create cache dir: {}",
  // "Failed to write cache: {}", "Failed to read cache: {}".
  std::string display() const;
};

template <typename T>
using CacheResult = std::expected<T, StretchCacheError>;

// "<ratio_milli>_<start or 0>_<end or none>_.wav".
std::string cache_file_name(std::optional<std::uint64_t> trim_start, std::optional<std::uint64_t> trim_end,
                            std::int32_t ratio_milli);

// The cache file of this key, creating the cache root and the source's
// folder when missing; does not look at the file. Fails with NoCacheDir
// (no home folder) or CreateDir.
CacheResult<std::filesystem::path> get_cached_stretch_path(const std::filesystem::path& path,
                                                           std::optional<std::uint64_t> trim_start,
                                                           std::optional<std::uint64_t> trim_end,
                                                           std::int32_t ratio_milli);

// Something exists at `cache_file`, and it is not older than `source`. A
// source whose modification time cannot be read leaves the file valid.
bool is_fresh(const std::filesystem::path& cache_file, const std::filesystem::path& source);

// Writes `bytes` to a new file at `path` (the temporary file); the seam
// through which tests inject a failing write.
using BytesWriter =
    std::function<core::Result<void>(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)>;
core::Result<void> write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The temporary file a save writes before renaming it to `cache_file`.
std::filesystem::path temp_file_for(const std::filesystem::path& cache_file);

// Writes the cache file through its temporary file; replaces an existing
// file. Fails with CreateDir (parent folder) or Write; on failure the
// temporary file is removed and `cache_file` is untouched.
CacheResult<void> save_stretched_audio(const std::filesystem::path& cache_file, std::span<const float> samples,
                                       std::uint16_t channels, std::uint32_t sample_rate,
                                       const BytesWriter& writer = write_bytes);

// Reads a cache file's samples back through the audio decoder; the error's
// outermost message is the decoder's. The file's own channel count and rate
// are not checked.
core::Result<std::vector<float>> load_stretched_audio(const std::filesystem::path& cache_file);

}  // namespace audio::effects::stretch_cache
