/*
 * Builds the path to one sample's cached stems piece by piece and looks for the four files at its
 * end. The path runs from the platform's cache folder through a folder named from the sample's
 * path to one named after the sample's stem. The two folder functions create what they return, so
 * they need write access even when only a question is asked, and cached_stems_exist turns their
 * errors into false.
 */
#include "audio/stems/disk_cache.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/path_hash.hpp"
#include "core/utf8.hpp"
#include "platform/folders.hpp"

namespace audio::stems::disk_cache {
namespace {

// The whole stem name of the final component (not cut to the short name),
// when that component is a normal name and the stem is UTF-8.
std::optional<std::string> full_stem_name(const std::filesystem::path& sample) {
  const std::filesystem::path name = sample.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Only the last extension is cut: kick.808.wav gives kick.808.
  std::string stem = name.stem().string();
  if (stem.empty() || !core::is_valid_utf8(stem)) return std::nullopt;
  return stem;
}

// A path that cannot be examined counts as absent, because the error is dropped and exists then
// returns false.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

core::Result<void> make_folder(const std::filesystem::path& folder, std::string_view what) {
  std::error_code error;
  // A folder that is already there is no error, so repeated calls succeed; a plain file in its
  // place is one.
  std::filesystem::create_directories(folder, error);
  if (error) return core::fail(std::string(what) + ": " + error.message());
  return {};
}

}  // namespace

core::Result<std::filesystem::path> get_cache_dir() {
  const std::optional<std::filesystem::path> cache = platform::cache_dir();
  if (!cache) return core::fail("Could not find cache dir");
  std::filesystem::path stems = *cache / "stems";
  if (auto made = make_folder(stems, "Failed to create cache dir"); !made) return core::fail(std::move(made).error());
  return stems;
}

core::Result<std::filesystem::path> get_source_cache_dir(const std::filesystem::path& stems_dir,
                                                         const std::filesystem::path& sample) {
  std::filesystem::path source = stems_dir / core::cache_folder_name(sample);
  if (auto made = make_folder(source, "Failed to create source dir"); !made) return core::fail(std::move(made).error());
  return source;
}

bool cached_stems_exist(const std::filesystem::path& sample) {
  auto stems = get_cache_dir();
  if (!stems) return false;
  auto source = get_source_cache_dir(*stems, sample);
  if (!source) return false;
  const std::filesystem::path tool_folder = *source / "htdemucs";
  if (!path_exists(tool_folder)) return false;
  const std::optional<std::string> stem = full_stem_name(sample);
  if (!stem) return false;
  static constexpr std::array<std::string_view, 4> kFiles{"vocals.wav", "drums.wav", "bass.wav", "other.wav"};
  for (const std::string_view file : kFiles) {
    if (!path_exists(tool_folder / *stem / file)) return false;
  }
  return true;
}

}  // namespace audio::stems::disk_cache
