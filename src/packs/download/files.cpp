/*
 * Opens a file with the link-refusing flags and hands its descriptor to a writable file object; a
 * failed open comes back as errno in the generic category.
 */
#include "packs/download/files.hpp"

#include <fcntl.h>

#include <cerrno>

#include "fs/posix_file.hpp"

namespace packs::download {
std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> PackFiles::create_file_no_follow(
    const std::filesystem::path& file) const {
  // O_NOFOLLOW guards only the last path component.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fs::adopt_writable_fd(fd);
}

const PackFiles& os_pack_files() {
  static const PackFiles files;
  return files;
}

}  // namespace packs::download
