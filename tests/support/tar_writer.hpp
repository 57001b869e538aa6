#pragma once
// Gzip-compressed tar archives made in a test, hostile ones included (links,
// absolute names, "..", FIFOs, set-ID bits), with libarchive's writer.

#include <string>
#include <vector>

namespace test_support {

struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
  std::string name{};
  Kind kind = Kind::File;
  std::string content{};  // a file's bytes; a link's target
  int mode = 0644;
};

// The archive's bytes.
std::string tar_gz(const std::vector<TarEntry>& entries);

// A file entry with the bytes of the file at `path` (an executable keeps 0755).
TarEntry file_entry_from(const std::string& name, const std::string& path, int mode = 0755);

}  // namespace test_support
