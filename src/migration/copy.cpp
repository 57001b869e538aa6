/*
 * Copies a folder tree depth first, writing through the given FileSystem while listing and testing
 * entries with std::filesystem directly.
 */
#include "migration/copy.hpp"

namespace migration {

namespace stdfs = std::filesystem;

core::Result<void> copy_dir_recursive(const stdfs::path& source, const stdfs::path& destination,
                                      const fs::FileSystem& files) {
  if (const std::error_code ec = files.create_directories(destination)) {
    return core::fail(core::Error::os(ec));
  }
  std::error_code ec;
  // A failed increment ends the loop with ec set, so the check after the loop must stay to report
  // a listing that broke off.
  for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const stdfs::path from = it->path();
    const stdfs::path to = destination / from.filename();
    std::error_code kind_ec;
    // An entry whose kind cannot be read counts as no folder and goes to copy_file.
    if (stdfs::is_directory(from, kind_ec)) {
      if (auto copied = copy_dir_recursive(from, to, files); !copied) return copied;
    } else if (const std::error_code copy_ec = files.copy_file(from, to)) {
      return core::fail(core::Error::os(copy_ec));
    }
  }
  if (ec) return core::fail(core::Error::os(ec));
  return {};
}

}  // namespace migration
