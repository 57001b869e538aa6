/*
 * Builds the three sibling names with one helper that differs only in the suffix it is given. It
 * drops trailing separators, splits the final name at its extension and joins stem, extension and
 * suffix again.
 */
#include "fs/derived_paths.hpp"

#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kDefaultExtension = "json";

// The final name split at its extension's dot; `extension` is "json" when the
// name has no usable extension of its own.
struct NameParts {
  std::string stem;
  std::string extension;
};

NameParts split_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".velko" stays whole and gives
  // ".velko.json.bak".
  if (name == ".." || dot == std::string::npos || dot == 0) {
    return {name, std::string(kDefaultExtension)};
  }
  std::string extension = name.substr(dot + 1);
  // Just the extension is swapped; the stem keeps its bytes, valid UTF-8 or not.
  if (!core::is_valid_utf8(extension)) extension = kDefaultExtension;
  return {name.substr(0, dot), std::move(extension)};
}

// For "dir/song.velko/" the loop steps up once to "dir/song.velko". A bare root has no relative
// part, which ends the loop with an empty name and gives "/.json.bak".
stdfs::path with_extension_suffix(const stdfs::path& path, std::string_view suffix) {
  stdfs::path base = path;
  while (base.has_relative_path() && base.filename().empty()) base = base.parent_path();

  const std::string name = base.filename().native();
  if (name.empty()) return base / ("." + std::string(kDefaultExtension) + "." + std::string(suffix));

  const NameParts parts = split_name(name);
  return base.replace_filename(parts.stem + "." + parts.extension + "." + std::string(suffix));
}

}  // namespace

stdfs::path backup_path(const stdfs::path& path) { return with_extension_suffix(path, "bak"); }

stdfs::path temp_path(const stdfs::path& path) { return with_extension_suffix(path, "tmp"); }

stdfs::path corrupt_path(const stdfs::path& path) { return with_extension_suffix(path, "corrupt"); }

}  // namespace fs
