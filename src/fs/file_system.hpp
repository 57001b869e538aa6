#pragma once
// The file operations that persistence performs (the atomic JSON writer and
// its load ladder, the legacy migration, the factory reset), behind one small
// interface so that a test can make one chosen call fail. CI runs as root, so
// a refused permission cannot be staged with chmod; a test derives from
// FileSystem and overrides only the call it wants to fail.
//
// FileSystem's own methods are the real operating-system calls. Metadata
// queries and folder listings are not part of it: callers use
// metadata_readable() below and std::filesystem for those directly.
//
// Stateless; every method may be called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace fs {

// A file open for writing; closed when the object is destroyed.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes every byte, resuming after partial writes and interrupted calls.
  virtual std::error_code write_all(std::string_view bytes) = 0;
  // Flushes the file's data to the storage device (F_FULLFSYNC on macOS,
  // which also empties the drive's cache; fsync elsewhere), repeating the
  // call for as long as a signal interrupts it.
  virtual std::error_code sync() = 0;
  // Overwrites bytes at `offset` from the file's start, leaving the write
  // position of write_all where it was (for size fields that are known only
  // once the data is written). A file kind that cannot do this refuses.
  virtual std::error_code write_at(std::uint64_t offset, std::string_view bytes);
};

class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Creates `dir` with every missing ancestor (permission bits 0o777 before
  // the file-creation mask). An existing folder is no error.
  virtual std::error_code create_directories(const std::filesystem::path& dir) const;

  // The whole content of `file`, as bytes.
  virtual std::expected<std::string, std::error_code> read_file(
      const std::filesystem::path& file) const;

  // Creates `file` for writing, truncating an existing one (permission bits
  // 0o666 before the file-creation mask).
  virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_file(
      const std::filesystem::path& file) const;

  // The same for a file that only its owner may read or write (one holding a
  // sign-in token): created with permission bits 0o600 whatever the
  // file-creation mask, narrowed to them when it existed already, and never
  // through a symbolic link at `file`.
  virtual std::expected<std::unique_ptr<WritableFile>, std::error_code> create_private_file(
      const std::filesystem::path& file) const;

  // Copies the bytes of `from` to `to`, replacing an existing `to`. Reads
  // through a symbolic link at `from`.
  virtual std::error_code copy_file(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const;

  // Renames `from` to `to`, replacing a file at `to` atomically.
  virtual std::error_code rename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) const;

  // Removes a file or a symbolic link (not its target); never a folder.
  virtual std::error_code remove_file(const std::filesystem::path& file) const;

  // Removes a folder only when it is empty.
  virtual std::error_code remove_empty_dir(const std::filesystem::path& dir) const;

  // Removes `target` and, when it is a folder, everything inside it. Symbolic
  // links are removed themselves, never followed. A partial removal is
  // possible on failure.
  virtual std::error_code remove_all(const std::filesystem::path& target) const;
};

// The real file system.
const FileSystem& os_file_system();

// True when the metadata of `path` can be read, following symbolic links:
// what persistence means by "the file exists" (a dangling link does not).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace fs
