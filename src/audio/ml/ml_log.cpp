#include "audio/ml/ml_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace audio::ml {

MlLog::~MlLog() {
  if (fd_ >= 0) ::close(fd_);
}

void MlLog::open(const std::filesystem::path& path, const std::filesystem::path& null_device) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  // Without a writable working folder the lines are silently discarded.
  if (fd < 0) fd = ::open(null_device.c_str(), O_WRONLY | O_CLOEXEC);
  // When even the null device cannot be opened the lines are dropped: ending
  // the program here would kill it from a decode worker with the terminal
  // still in raw mode, for the sake of a diagnostic log.
  const std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void MlLog::write(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  const std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace audio::ml
