#pragma once
// Replacing a file's content by renaming a fully flushed temporary file over
// it, so that a crash at any point leaves either the old content or the new
// one, whole. The atomic JSON writer uses it for a file and for its backup,
// the stars list for its file. The temporary file is temp_path(target):
// "config.json" -> "config.json.tmp", "config.json.bak" -> "config.json.bak.tmp".
//
// Callable from any thread; no locks (one writer per target).

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace fs {

// What stays of the temporary file when the final rename fails.
enum class TempAfterFailedRename { Keep, Remove };

// Who may read the written file: anyone the file-creation mask allows, or
// its owner only (FileSystem::create_private_file for the temporary file,
// which the rename then carries over to the target).
enum class FileAccess { Shared, OwnerOnly };

// Writes `bytes` to temp_path(target), flushes them to the device and renames
// the temporary file over `target`. Does not create the parent folder.
//
// On failure the outermost message names the step ("Failed to create temp
// file: {}", "Failed to write temp file: {}", "Failed to fsync temp file: {}",
// "Failed to rename {} -> {}") and the cause is the OS error. After a failure
// to create, write or flush, the temporary file is removed; after a failed
// rename it is kept or removed as `after_failed_rename` says. `target` is
// untouched by any failure.
[[nodiscard]] core::Result<void> replace_file_flushed(const std::filesystem::path& target,
                                                      std::string_view bytes, const FileSystem& files,
                                                      TempAfterFailedRename after_failed_rename,
                                                      FileAccess access = FileAccess::Shared);

}  // namespace fs
