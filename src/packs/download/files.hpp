#pragma once
// The file operations of pack downloads and installs, behind one seam so a
// test can refuse a chosen call (CI runs as root, where chmod refuses
// nothing). The base class's methods are the real system calls.
// Stateless; any thread.

#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include "fs/file_system.hpp"

namespace packs::download {

class PackFiles : public fs::FileSystem {
 public:
  // Creates `file` for writing, truncating an existing one, 0666 before the
  // file-creation mask; a link at `file` is refused (O_NOFOLLOW), so nothing
  // is ever written through one.
  virtual std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> create_file_no_follow(
      const std::filesystem::path& file) const;
};

const PackFiles& os_pack_files();

}  // namespace packs::download
