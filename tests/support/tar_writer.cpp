/*
 * Builds a gzip-compressed tar in a string: libarchive pushes finished blocks through a callback
 * that appends them to the buffer, and each TarEntry becomes a header plus, for a non-empty file,
 * its bytes. Names, link targets and modes are handed to libarchive as the test gave them, with no
 * check here.
 */
#include "support/tar_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace test_support {
namespace {

// Reports the whole length as taken; a smaller count would make libarchive call again for the
// rest.
la_ssize_t append(archive*, void* user, const void* buffer, std::size_t length) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // A value of 1 leaves the last block unpadded, so the string ends with the gzip stream.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(writer, &out, nullptr, &append, nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header precedes the data and carries the size, so it must be known here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(writer, entry);
    if (e.kind == TarEntry::Kind::File && !e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor through append, so out is complete only after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

TarEntry file_entry_from(const std::string& name, const std::string& path, int mode) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return TarEntry{name, TarEntry::Kind::File, bytes.str(), mode};
}

}  // namespace test_support
