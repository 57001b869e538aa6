#include "fs/atomic.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/path.hpp"
#include "core/utf8.hpp"
#include "fs/derived_paths.hpp"
#include "fs/replace.hpp"
#include "logging/log.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::fs"};

bool accepted_as_previous_version(std::string_view text, const JsonValidator& validator) {
  if (!core::is_valid_utf8(text)) return false;
  if (validator) return validator(text).has_value();
  return nlohmann::json::accept(text);
}

// The backup is written like the file itself, through a flushed temporary
// file renamed over it: copying over the backup in place could leave it empty
// after a crash. Never fails the write.
void write_backup(const stdfs::path& path, std::string_view bytes, const FileSystem& files, FileAccess access) {
  const stdfs::path backup = backup_path(path);
  if (auto written = replace_file_flushed(backup, bytes, files, TempAfterFailedRename::Remove, access); !written) {
    kLog.warn("Failed to create backup {}: {}", core::path_text(backup), written.error().full_message());
  }
}

// A file that its reader refuses would be lost to the rename that follows;
// it is kept once as corrupt_path(path), replacing an older one.
core::Result<void> move_aside(const stdfs::path& path, const FileSystem& files) {
  const stdfs::path aside = corrupt_path(path);
  if (const std::error_code ec = files.rename(path, aside)) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to move corrupt file aside {} -> {}", core::path_text(path), core::path_text(aside)),
        ec));
  }
  kLog.warn("Moved corrupt file aside: {} -> {}", core::path_text(path), core::path_text(aside));
  return {};
}

// Keeps the file on disk before the write: an accepted version becomes the
// backup, a refused one is moved aside and leaves the old backup, which holds
// the last good version. A file that cannot be read at all is left to the
// rename.
core::Result<void> keep_previous_version(const stdfs::path& path, const JsonValidator& validator,
                                         const FileSystem& files, FileAccess access) {
  const auto bytes = files.read_file(path);
  if (!bytes) return {};
  if (accepted_as_previous_version(*bytes, validator)) {
    write_backup(path, *bytes, files, access);
    return {};
  }
  kLog.warn("Skipping backup of corrupt primary file: {}", core::path_text(path));
  return move_aside(path, files);
}

}  // namespace

core::Result<void> atomic_json_write(const stdfs::path& path, std::string_view bytes,
                                     const JsonValidator& validator, const FileSystem& files,
                                     FileAccess access) {
  if (const stdfs::path parent = path.parent_path(); !parent.empty()) {
    if (const std::error_code ec = files.create_directories(parent)) {
      return core::fail(core::Error::from_os(
          fmt::format("Failed to create directory: {}", core::path_text(parent)), ec));
    }
  }
  if (auto kept = keep_previous_version(path, validator, files, access); !kept) return kept;
  return replace_file_flushed(path, bytes, files, TempAfterFailedRename::Keep, access);
}

}  // namespace fs
