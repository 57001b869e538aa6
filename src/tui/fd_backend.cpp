/*
 * Loops over write() until every byte is out; FdBackend forwards to the free functions with its
 * own descriptor. An error partway leaves the earlier bytes already written.
 */
#include "tui/fd_backend.hpp"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace tui {

core::Result<void> write_all_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits without a time limit; whatever poll returns, the next write() decides how to go on.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    // A write() that returns 0 sets no errno, so EIO is reported instead.
    return core::fail(core::Error::from_errno("Failed to write to the terminal", n == 0 ? EIO : errno));
  }
  return {};
}

core::Result<Size> terminal_size_of_fd(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) {
    return core::fail(core::Error::from_errno("Failed to read the terminal size", errno));
  }
  return Size{ws.ws_col, ws.ws_row};
}

core::Result<Size> FdBackend::size() { return terminal_size_of_fd(fd_); }

core::Result<void> FdBackend::write_all(std::string_view bytes) { return write_all_to_fd(fd_, bytes); }

}  // namespace tui
