/*
 * Carries out the persistence file operations with POSIX calls, and with std::filesystem's
 * non-throwing overloads where a whole tree or a copy is involved. Failures come back as error
 * codes. Files opened for writing are handed out as a PosixWritableFile, which owns the
 * descriptor; the caller writes, then syncs, then destroys it.
 */
#include "fs/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/unique_fd.hpp"
#include "fs/posix_file.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

// Must be called straight after the failed call, before another one can overwrite errno.
std::error_code last_os_error() { return {errno, std::generic_category()}; }

using core::UniqueFd;

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  // The view shrinks by what the system accepted: if 4 of 10 bytes are written, the next call
  // offers the last 6. After an error, part of the bytes may already be in the file.
  std::error_code write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_os_error();
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  // pwrite does not move the descriptor's position, so write_all carries on where it was. `offset`
  // has to advance with the view, or the rest after a partial write would land on top of its
  // beginning.
  std::error_code write_at(std::uint64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_os_error();
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
    return {};
  }

  std::error_code sync() override {
    for (;;) {
#ifdef __APPLE__
      const int result = ::fcntl(fd_.get(), F_FULLFSYNC);
#else
      const int result = ::fsync(fd_.get());
#endif
      if (result == 0) return {};
      if (errno != EINTR) return last_os_error();
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

// The default for a file kind without positioned writes; overriding it is optional, unlike
// write_all and sync.
std::error_code WritableFile::write_at(std::uint64_t, std::string_view) {
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code FileSystem::create_directories(const stdfs::path& dir) const {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  return ec;
}

std::expected<std::string, std::error_code> FileSystem::read_file(const stdfs::path& file) const {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  // Read straight into the string, sized from the file's length (and one
  // byte more, so the read that finds the end needs no growth); a file that
  // grows meanwhile is still read to its end.
  constexpr std::size_t kChunk = 64 * 1024;
  struct stat status {};
  // The length is only a hint: a pipe, or a special file that reports length 0, starts with one
  // chunk instead.
  const bool sized = ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  // For a 100-byte file the buffer has 101 bytes: the first read can fill 100, the second has room
  // for one, gets 0 and ends the loop.
  std::string content(sized ? static_cast<std::size_t>(status.st_size) + 1 : kChunk, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Keeps the space passed to read above zero, since a read of zero bytes returns 0 and would
    // look like the end of the file. A full 64 KiB buffer grows by 64 KiB, a full 1 MiB one by
    // half its size.
    if (filled == content.size()) content.resize(content.size() + std::max(kChunk, content.size() / 2));
    const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (got == 0) {
      // Cuts off the zero padding beyond the bytes really read.
      content.resize(filled);
      return content;
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::expected<std::unique_ptr<WritableFile>, std::error_code> FileSystem::create_file(
    const stdfs::path& file) const {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  return std::make_unique<PosixWritableFile>(fd);
}

std::expected<std::unique_ptr<WritableFile>, std::error_code> FileSystem::create_private_file(
    const stdfs::path& file) const {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link; links in the parent
  // folders are still followed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(last_os_error());
  // Owns the descriptor before fchmod runs, so a failure there closes it. The file has been
  // truncated by then.
  auto writable = std::make_unique<PosixWritableFile>(fd);
  // An existing file keeps its old bits through open(); the umask cannot
  // widen 0600, so this matters only for a file made earlier with wider ones.
  if (::fchmod(fd, 0600) != 0) return std::unexpected(last_os_error());
  return writable;
}

std::error_code FileSystem::copy_file(const stdfs::path& from, const stdfs::path& to) const {
  std::error_code ec;
  stdfs::copy_file(from, to, stdfs::copy_options::overwrite_existing, ec);
  return ec;
}

// Both paths must lie on the same file system; across two of them the call fails and copies
// nothing.
std::error_code FileSystem::rename(const stdfs::path& from, const stdfs::path& to) const {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
  return {};
}

std::error_code FileSystem::remove_file(const stdfs::path& file) const {
  if (::unlink(file.c_str()) != 0) return last_os_error();
  return {};
}

std::error_code FileSystem::remove_empty_dir(const stdfs::path& dir) const {
  if (::rmdir(dir.c_str()) != 0) return last_os_error();
  return {};
}

// A target that does not exist is no error; the number of removed entries is dropped.
std::error_code FileSystem::remove_all(const stdfs::path& target) const {
  std::error_code ec;
  stdfs::remove_all(target, ec);
  return ec;
}

const FileSystem& os_file_system() {
  static const FileSystem instance;
  return instance;
}

// A failed query gives false as well, so false does not prove that nothing is there.
bool metadata_readable(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(path, ec);
}

// Takes over `fd`: the returned object closes it, so the caller must not.
std::unique_ptr<WritableFile> adopt_writable_fd(int fd) { return std::make_unique<PosixWritableFile>(fd); }

}  // namespace fs
