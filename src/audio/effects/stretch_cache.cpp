/*
 * Maps a source file, trim range and ratio to one WAV path, judges whether a file there can still
 * be used, and writes and reads its samples. A caller first obtains the path, then tests
 * freshness, then either loads the file or computes the stretch and saves it. No state is kept
 * between these calls, so the path alone links them. Path and save failures come back as
 * StretchCacheError, whereas loading passes on the decoder's own error.
 */
#include "audio/effects/stretch_cache.hpp"

#include <chrono>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "audio/decode/decode.hpp"
#include "audio/wav/float32.hpp"
#include "core/path_hash.hpp"
#include "core/quoted.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace audio::effects::stretch_cache {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::effects::stretch_cache"};
constexpr const char* kRootFolder = "stretched";
// Peaks the decoder computes anyway; the cache needs none.
constexpr std::size_t kMinimalPeaks = 8;

CacheResult<void> create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories reports an existing folder as success; something
  // else with that name fails here.
  if (error) return std::unexpected(StretchCacheError{StretchCacheError::Kind::CreateDir, core::os_error_text(error)});
  if (!std::filesystem::is_directory(folder, error)) {
    // The directory query can succeed with `error` clear when a plain file has this name, so the
    // text comes from a fixed code instead.
    return std::unexpected(StretchCacheError{StretchCacheError::Kind::CreateDir,
                                             core::os_error_text(std::make_error_code(std::errc::not_a_directory))});
  }
  return {};
}

}  // namespace

std::string StretchCacheError::display() const {
  switch (kind) {
    case Kind::NoCacheDir: return "Could not find cache directory";
    case Kind::CreateDir: return fmt::format("Failed to create cache dir: {}", detail);
    case Kind::Write: return fmt::format("Failed to write cache: {}", detail);
    case Kind::Read: return fmt::format("Failed to read cache: {}", detail);
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return detail;
}

// A missing start and a start of 0 share one name, while a missing end stays distinct from every
// number. Ratio 750 with trim 4410 to 88200 gives 750_4410_88200_.wav.
std::string cache_file_name(std::optional<std::uint64_t> trim_start, std::optional<std::uint64_t> trim_end,
                            std::int32_t ratio_milli) {
  const std::string end = trim_end ? fmt::format("{}", *trim_end) : std::string("none");
  return fmt::format("{}_{}_{}_.wav", ratio_milli, trim_start.value_or(0), end);
}

CacheResult<std::filesystem::path> get_cached_stretch_path(const std::filesystem::path& path,
                                                           std::optional<std::uint64_t> trim_start,
                                                           std::optional<std::uint64_t> trim_end,
                                                           std::int32_t ratio_milli) {
  const auto cache = platform::cache_dir();
  if (!cache) return std::unexpected(StretchCacheError{StretchCacheError::Kind::NoCacheDir, {}});
  const std::filesystem::path root = *cache / kRootFolder;
  if (auto made = create_folder(root); !made) return std::unexpected(made.error());
  const std::filesystem::path folder = root / core::cache_folder_name(path);
  if (auto made = create_folder(folder); !made) return std::unexpected(made.error());
  return folder / cache_file_name(trim_start, trim_end, ratio_milli);
}

bool is_fresh(const std::filesystem::path& cache_file, const std::filesystem::path& source) {
  std::error_code error;
  // symlink_status: a broken link at the cache path still counts as present,
  // so reading it fails and is reported like any damaged file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(cache_file, error))) return false;
  const auto source_time = std::filesystem::last_write_time(source, error);
  if (error) return true;
  // This follows links, unlike the presence test above, so a dangling link ends in an error here
  // and counts as fresh.
  const auto cache_time = std::filesystem::last_write_time(cache_file, error);
  if (error) return true;
  // Equal times count as fresh, so a result saved within the same timestamp step as its source is
  // kept.
  return cache_time >= source_time;
}

core::Result<void> write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // Truncation discards whatever an interrupted save left under this name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return core::fail(core::Error::from_errno(fmt::format("create {}", core::quoted(path)), errno));
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the system only now. Without the flush, a full disk could show up in
  // the destructor, where the error would be lost.
  out.flush();
  if (!out) return core::fail(fmt::format("write {} failed", core::quoted(path)));
  return {};
}

// Appends to the whole name, so a.wav becomes a.wav.tmp. The name depends on the cache path alone,
// so two saves of one file must not overlap.
std::filesystem::path temp_file_for(const std::filesystem::path& cache_file) {
  std::filesystem::path temp = cache_file;
  temp += ".tmp";
  return temp;
}

CacheResult<void> save_stretched_audio(const std::filesystem::path& cache_file, std::span<const float> samples,
                                       std::uint16_t channels, std::uint32_t sample_rate,
                                       const BytesWriter& writer) {
  // The folder may have vanished since the path was built, so it is made again. A bare file name
  // has no parent to create.
  if (cache_file.has_parent_path()) {
    if (auto made = create_folder(cache_file.parent_path()); !made) return std::unexpected(made.error());
  }
  auto write_error = [](std::string text) {
    return std::unexpected(StretchCacheError{StretchCacheError::Kind::Write, std::move(text)});
  };
  // Encoding finishes in memory before the disk is touched, so a failure here leaves no temporary
  // file to remove.
  auto bytes = wav::encode_float32(samples, channels, sample_rate);
  if (!bytes) return write_error(bytes.error().full_message());

  const std::filesystem::path temp = temp_file_for(cache_file);
  // Kept apart from the reported error, so that a failed cleanup cannot replace the original
  // cause.
  std::error_code ignored;
  if (auto written = writer(temp, *bytes); !written) {
    std::filesystem::remove(temp, ignored);
    return write_error(written.error().full_message());
  }
  std::error_code error;
  // Readers see either the old file or the complete new one, because the name switches only after
  // all bytes are written.
  std::filesystem::rename(temp, cache_file, error);
  if (error) {
    std::filesystem::remove(temp, ignored);
    return write_error(core::os_error_text(error));
  }
  return {};
}

core::Result<std::vector<float>> load_stretched_audio(const std::filesystem::path& cache_file) {
  kLog.debug("Loading stretched audio from disk cache: {}", core::quoted(cache_file));
  const auto started = std::chrono::steady_clock::now();
  auto decoded = decode::decode_audio_file_with_mode(cache_file, kMinimalPeaks, nullptr, /*fast=*/true);
  if (!decoded) return std::unexpected(decoded.error());
  // A decode that succeeds without samples gives an empty vector, not an error, so callers must
  // expect an empty result.
  std::vector<float> samples = decoded->samples ? *decoded->samples : std::vector<float>{};
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  kLog.debug("Loaded stretched audio in {:.3f}s ({} samples)", elapsed.count(), samples.size());
  return samples;
}

}  // namespace audio::effects::stretch_cache
