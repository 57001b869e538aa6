#include "audio/decode/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/path.hpp"

namespace audio::decode {

namespace {

core::Error not_a_regular_file(const std::filesystem::path& path) {
  return core::Error(fmt::format("Not a regular file: {}", core::file_name(path).value_or(core::path_text(path))));
}

core::Error open_error(const std::filesystem::path& path, int errno_value) {
  return core::Error::from_errno(fmt::format("open({})", core::path_text(path)), errno_value);
}

}  // namespace

core::Result<FileSource> FileSource::open(const std::filesystem::path& path) {
  // A named pipe, a device or a folder with an audio file's name would block
  // the reader or feed it without end: only regular files are read. The type
  // is looked at before opening, so no device is ever opened, and again on
  // the descriptor, opened without blocking, in case the name changed between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return core::fail(open_error(path, errno));
  if (!S_ISREG(info.st_mode)) return core::fail(not_a_regular_file(path));

  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::fail(open_error(path, errno));
  FileSource source(fd);
  if (::fstat(fd, &info) != 0) return core::fail(open_error(path, errno));
  if (!S_ISREG(info.st_mode)) return core::fail(not_a_regular_file(path));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return core::fail(open_error(path, errno));
  return source;
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

long FileSource::read(std::uint8_t* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -errno;
  }
}

std::int64_t FileSource::seek(std::int64_t offset, int whence) {
  const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return position < 0 ? -errno : static_cast<std::int64_t>(position);
}

std::int64_t FileSource::size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -errno;
  return static_cast<std::int64_t>(info.st_size);
}

long MemorySource::read(std::uint8_t* buffer, std::size_t size) {
  if (position_ >= bytes_.size()) return 0;
  const std::size_t count = std::min(size, bytes_.size() - position_);
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  return static_cast<long>(count);
}

std::int64_t MemorySource::seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(position_); break;
    case SEEK_END: base = static_cast<std::int64_t>(bytes_.size()); break;
    default: return -EINVAL;
  }
  const std::int64_t target = base + offset;
  if (target < 0) return -EINVAL;
  // Like a file, the position may lie past the end; reads there give nothing.
  position_ = static_cast<std::size_t>(target);
  return target;
}

}  // namespace audio::decode
