/*
 * Streams a compressed tar bundle entry by entry from a libarchive reader into a libarchive disk
 * writer. Each header is vetted first for its name, then for its kind, and is rewritten to point
 * inside the destination before the writer sees it; the data blocks follow, counted against the
 * byte limit before they are written. The first failure ends the whole run, and both handles are
 * released by their owners on every return.
 */
#include "audio/stems/extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/quoted.hpp"

namespace audio::stems {
namespace {

struct ReadArchive {
  archive* handle = archive_read_new();
  ~ReadArchive() { archive_read_free(handle); }
};

// Freeing the handle also closes the writer, which is when libarchive sets the folder times and
// permissions it held back while their contents were being written.
struct DiskWriter {
  archive* handle = archive_write_disk_new();
  ~DiskWriter() { archive_write_free(handle); }
};

// libarchive may have no message for a failure, so the fallback keeps the error text from being
// empty.
std::string error_of(archive* handle, std::string_view fallback) {
  const char* text = archive_error_string(handle);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

// The entry's name as a relative path of plain pieces, or an error.
core::Result<std::filesystem::path> safe_relative_name(const char* raw) {
  if (raw == nullptr || *raw == '\0') return core::fail("entry without a name");
  const std::string_view name(raw);
  if (name.front() == '/') return core::fail(fmt::format("absolute entry name {}", core::quoted(name)));
  std::filesystem::path relative;
  // Walking the pieces normalises the name: ./demucs//lib/ becomes demucs/lib. A .. piece is
  // refused even in a/../b, which would stay inside the destination.
  for (const auto& piece : std::filesystem::path(name)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return core::fail(fmt::format("entry name with '..': {}", core::quoted(name)));
    relative /= piece;
  }
  // A name made only of single dots and slashes, such as ./, leaves nothing to create.
  if (relative.empty()) return core::fail(fmt::format("entry without a name: {}", core::quoted(name)));
  return relative;
}

core::Result<void> check_kind(archive_entry* entry, std::string_view name) {
  // Links come first because a hard link entry can carry the type of a regular file and would pass
  // the type test below.
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
    return core::fail(fmt::format("links are not allowed: {}", core::quoted(name)));
  }
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) {
    return core::fail(fmt::format("only files and folders are allowed: {}", core::quoted(name)));
  }
  return {};
}

}  // namespace

core::Result<void> extract_tar_gz(const std::filesystem::path& archive_path, const std::filesystem::path& destination,
                                  const ExtractLimits& limits, std::stop_token stop) {
  ReadArchive reader;
  DiskWriter writer;
  if (reader.handle == nullptr || writer.handle == nullptr) return core::fail("cannot set up the unpacker");
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_gnutar(reader.handle);
  // libarchive's own guards stay on beneath the checks here: no writing
  // through links, no "..". Entry names are checked to be relative above and
  // then joined to the (absolute) destination, so its absolute-name guard
  // would refuse every entry and is the one left off. Permissions are
  // applied without owners and with set-ID bits masked below.
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                    ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                    ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.handle, archive_path.c_str(), 8192) != ARCHIVE_OK) {
    return core::fail(error_of(reader.handle, "cannot open the archive"));
  }
  std::uint64_t entries = 0;
  std::uint64_t written = 0;
  while (true) {
    if (stop.stop_requested()) return core::fail("stopped");
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.handle, &entry);
    if (header == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so the entry goes on to the checks; anything worse
    // ends the run.
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN) return core::fail(error_of(reader.handle, "corrupt archive"));
    if (++entries > limits.max_entries) return core::fail("the archive holds too many entries");
    const char* raw_name = archive_entry_pathname(entry);
    auto relative = safe_relative_name(raw_name);
    if (!relative) return core::fail(std::move(relative).error());
    if (auto kind = check_kind(entry, raw_name); !kind) return core::fail(std::move(kind).error());
    const std::string target = (destination / *relative).string();
    archive_entry_set_pathname(entry, target.c_str());
    // Keeps the nine read, write and execute bits: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.handle, entry) != ARCHIVE_OK) {
      return core::fail(error_of(writer.handle, "cannot write an entry"));
    }
    // Folders need nothing beyond the header; only files have data to copy.
    if (archive_entry_filetype(entry) == AE_IFREG) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        const int read = archive_read_data_block(reader.handle, &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK) return core::fail(error_of(reader.handle, "corrupt archive data"));
        // Added before the write, so the block that crosses the limit never reaches the disk: with
        // a limit of 100 and 60 written, a block of 50 makes 110 and fails.
        written += size;
        // A sparse entry's offset counts too: it would make the file that long.
        if (written > limits.max_bytes || static_cast<std::uint64_t>(offset) + size > limits.max_bytes) {
          return core::fail("the archive unpacks to more than the allowed size");
        }
        // Asked again for each block, so that one large file cannot delay a stop until the next
        // entry.
        if (stop.stop_requested()) return core::fail("stopped");
        if (archive_write_data_block(writer.handle, block, size, offset) != ARCHIVE_OK) {
          return core::fail(error_of(writer.handle, "cannot write a file"));
        }
      }
    }
    if (archive_write_finish_entry(writer.handle) != ARCHIVE_OK) {
      return core::fail(error_of(writer.handle, "cannot finish an entry"));
    }
  }
  return {};
}

}  // namespace audio::stems
