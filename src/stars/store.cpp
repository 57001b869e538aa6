#include "stars/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "fs/derived_paths.hpp"
#include "fs/replace.hpp"
#include "fs/text_file.hpp"
#include "json/json.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace stars::store {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::stars::store"};

// The file as a list of path strings. The text is checked for UTF-8 before
// it is parsed.
core::Result<std::vector<stdfs::path>> read_list(const stdfs::path& file, const fs::FileSystem& files) {
  auto text = fs::read_text_file(file, files);
  if (!text) return core::fail(text.error());
  return json::from_text<std::vector<stdfs::path>>(*text);
}

// A regular file that is there but did not read as a list, as opposed to a
// missing file or something that is no file at all.
bool is_unreadable_file(const stdfs::path& file, const core::Error& read_error) {
  if (read_error.has_os_errno(ENOENT)) return false;
  std::error_code ec;
  return stdfs::is_regular_file(file, ec);
}

core::Error step_error(std::string_view step, const stdfs::path& path, std::error_code ec) {
  return core::Error::from_os(fmt::format("{}: {}", step, core::path_text(path)), ec);
}

// The list as the file holds it. The file format is UTF-8, so paths that are
// not valid UTF-8 are left out.
core::Result<std::string> render(const std::vector<stdfs::path>& stars) {
  std::vector<std::string> texts;
  texts.reserve(stars.size());
  for (const stdfs::path& star : stars) {
    if (core::is_valid_utf8(star.native())) texts.push_back(star.native());
  }
  return json::to_pretty(texts);
}

}  // namespace

StarStore StarStore::load(const fs::FileSystem& files) {
  const auto folder = platform::config_dir();
  if (!folder) return load_from(stdfs::path(kStarsFileName), std::nullopt, files);
  return load_from(*folder / kStarsFileName, *folder / kLegacyStarsFileName, files);
}

StarStore StarStore::load_from(const stdfs::path& file, const std::optional<stdfs::path>& fallback,
                               const fs::FileSystem& files) {
  StarStore store(file);
  auto primary = read_list(file, files);
  if (primary) {
    store.assign(std::move(*primary));
    return store;
  }
  store.unreadable_file_on_disk_ = is_unreadable_file(file, primary.error());
  if (fallback) {
    if (auto legacy = read_list(*fallback, files)) store.assign(std::move(*legacy));
  }
  return store;
}

void StarStore::assign(std::vector<stdfs::path> paths) {
  stars_ = std::move(paths);
  star_set_.clear();
  for (const stdfs::path& path : stars_) star_set_.insert(core::PathKey(path));
}

bool StarStore::toggle(const stdfs::path& path) {
  core::PathKey key(path);
  if (star_set_.erase(key) > 0) {
    std::erase_if(stars_, [&](const stdfs::path& star) { return core::same_path(star, path); });
    return false;
  }
  stars_.push_back(path);
  star_set_.insert(std::move(key));
  return true;
}

bool StarStore::is_starred(const stdfs::path& path) const { return star_set_.contains(core::PathKey(path)); }

core::Result<void> StarStore::move_unreadable_file_aside(const fs::FileSystem& files) {
  const stdfs::path backup = fs::backup_path(file_path_);
  if (const std::error_code ec = files.rename(file_path_, backup)) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to move unreadable stars file {} -> {}", core::path_text(file_path_),
                    core::path_text(backup)),
        ec));
  }
  kLog.warn("Stars file {} could not be read; moved it to {}", core::quoted(file_path_), core::quoted(backup));
  unreadable_file_on_disk_ = false;
  return {};
}

core::Result<void> StarStore::save(const fs::FileSystem& files) {
  if (const stdfs::path parent = file_path_.parent_path(); !parent.empty()) {
    if (const std::error_code ec = files.create_directories(parent)) {
      return core::fail(step_error("Failed to create directory", parent, ec));
    }
  }
  auto bytes = render(stars_);
  if (!bytes) return core::fail(bytes.error());
  if (unreadable_file_on_disk_) {
    if (auto moved = move_unreadable_file_aside(files); !moved) return moved;
  }
  // Writing in place could leave a truncated list after a crash.
  return fs::replace_file_flushed(file_path_, *bytes, files, fs::TempAfterFailedRename::Remove);
}

}  // namespace stars::store
