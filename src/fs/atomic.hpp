#pragma once
// The one writer of the program's own JSON documents that must survive a
// crash or a full disk (config.json, state.json, auth.json, project files).
// It keeps a one-deep backup of the last valid version beside the file and
// replaces the file by renaming a fully flushed temporary file over it, so a
// crash at any point leaves either the old or the new file, never a partial
// one (at worst a stray ".tmp" that the next write truncates and reuses).
//
// Log records carry the target "velko_sampler::fs". No locks: each file has a
// single writing thread; two writers of one path at once are not supported.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "fs/replace.hpp"

namespace fs {

// The record's own reader, used to decide whether the file on disk is a good
// version worth keeping as the backup. Returns success when it accepts the
// text.
using JsonValidator = std::function<core::Result<void>(std::string_view text)>;

// Writes `bytes` as the new content of `path`:
//   1. creates the parent folder chain when missing;
//   2. when the current file is UTF-8 and is accepted (by `validator` when
//      given, else when it parses as any JSON value), writes its bytes as
//      backup_path(path) through a flushed temporary file (".bak.tmp") renamed
//      over the backup, so the backup is always one whole version; a failed
//      backup is logged and does not stop the write. A current file that is
//      there but refused is logged, moved aside to corrupt_path(path)
//      (replacing an older one) and leaves the old backup alone; a current
//      file that cannot be read is left in place;
//   3. writes the bytes to temp_path(path), flushes them to the device and
//      renames the temporary file over `path`.
// The new bytes themselves are not validated.
//
// On failure the outermost message names the step ("Failed to create
// directory: {}", "Failed to move corrupt file aside {} -> {}", "Failed to
// create temp file: {}", "Failed to write temp file: {}", "Failed to fsync
// temp file: {}", "Failed to rename {} -> {}") and the cause is the OS error.
// After a failure to create, write or flush the temporary file it is removed;
// after a failed rename it stays.
//
// With FileAccess::OwnerOnly the file, its backup and both temporary files
// are created readable and writable by their owner only, also when an older
// backup had wider permission bits (the rename replaces it).
[[nodiscard]] core::Result<void> atomic_json_write(const std::filesystem::path& path,
                                                   std::string_view bytes,
                                                   const JsonValidator& validator = {},
                                                   const FileSystem& files = os_file_system(),
                                                   FileAccess access = FileAccess::Shared);

}  // namespace fs
