#include "audio/wav/file_output.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/quoted.hpp"

namespace audio::wav {
namespace {

// Owns an open file descriptor; closing reports its error through close().
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns 0 or the errno of the failed close.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes every byte, resuming after short writes and interrupted calls.
// Returns 0 or the errno of the failed write.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

int sync_to_device(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

core::Error temp_file_error(std::string_view step, const std::filesystem::path& temp, int error) {
  return core::Error::from_errno(
      fmt::format("Failed to {} temp file {}", step, core::quoted(temp)), error);
}

// Writes, flushes and closes the temporary file, which exists afterwards even
// when a later step failed.
core::Result<void> fill_temp_file(UniqueFd& file, const std::filesystem::path& temp,
                                  std::span<const std::uint8_t> bytes) {
  if (const int error = write_all(file.get(), bytes); error != 0) {
    return core::fail(temp_file_error("write", temp, error));
  }
  if (const int error = sync_to_device(file.get()); error != 0) {
    return core::fail(temp_file_error("fsync", temp, error));
  }
  if (const int error = file.close(); error != 0) {
    return core::fail(temp_file_error("close", temp, error));
  }
  return {};
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

core::Result<void> replace_file(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) {
  const std::filesystem::path temp = temp_path_for(path);
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) {
    const int error = errno;
    return core::fail(temp_file_error("create", temp, error));
  }

  auto result = fill_temp_file(file, temp, bytes);
  if (result && ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    result = core::fail(core::Error::from_errno(
        fmt::format("Failed to rename {} -> {}", core::quoted(temp), core::quoted(path)), error));
  }
  if (!result) {
    // The temporary file is ours (we created or truncated it); a half-written
    // WAV file is of no use to anyone.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return result;
}

}  // namespace audio::wav
