/*
 * Carries out the replacement in two stages: write_flushed completes the temporary file, and only
 * its success lets replace_file_flushed rename that file over the target. Errors from removing the
 * temporary file are ignored, so the caller gets the error of the step that failed.
 */
#include "fs/replace.hpp"

#include <fmt/format.h>

#include "core/path.hpp"
#include "fs/derived_paths.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

core::Error step_error(std::string_view step, const stdfs::path& path, std::error_code ec) {
  return core::Error::from_os(fmt::format("{}: {}", step, core::path_text(path)), ec);
}

// Creates, fills and flushes the temporary file; it is closed on return.
core::Result<void> write_flushed(const stdfs::path& temp, std::string_view bytes, const FileSystem& files,
                                 FileAccess access) {
  // The access is chosen at creation, so owner-only content is never written to a file that was
  // created as shared.
  auto file = access == FileAccess::OwnerOnly ? files.create_private_file(temp) : files.create_file(temp);
  if (!file) return core::fail(step_error("Failed to create temp file", temp, file.error()));
  if (const std::error_code ec = (*file)->write_all(bytes)) {
    return core::fail(step_error("Failed to write temp file", temp, ec));
  }
  // Must come before the rename: otherwise a crash could leave the target's name on content that
  // had not reached the device.
  if (const std::error_code ec = (*file)->sync()) {
    return core::fail(step_error("Failed to fsync temp file", temp, ec));
  }
  return {};
}

}  // namespace

core::Result<void> replace_file_flushed(const stdfs::path& target, std::string_view bytes, const FileSystem& files,
                                        TempAfterFailedRename after_failed_rename, FileAccess access) {
  const stdfs::path temp = temp_path(target);
  if (auto written = write_flushed(temp, bytes, files, access); !written) {
    (void)files.remove_file(temp);
    return written;
  }
  if (const std::error_code ec = files.rename(temp, target)) {
    if (after_failed_rename == TempAfterFailedRename::Remove) (void)files.remove_file(temp);
    return core::fail(core::Error::from_os(
        fmt::format("Failed to rename {} -> {}", core::path_text(temp), core::path_text(target)), ec));
  }
  return {};
}

}  // namespace fs
