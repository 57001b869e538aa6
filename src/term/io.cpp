/*
 * Wraps the POSIX terminal calls in core::Result, so callers get a failure with its errno text
 * instead of a return code. Interrupted calls are handled by need: write_all() and read_some() try
 * again, while wait_readable() hands the interruption back to its caller. The attribute calls and
 * all input use input_, and only write_all() uses output_.
 */
#include "term/io.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace term {

termios raw_attributes(termios attributes) {
  ::cfmakeraw(&attributes);
  attributes.c_cc[VMIN] = 1;
  attributes.c_cc[VTIME] = 0;
  return attributes;
}

core::Result<termios> TtyIo::get_attributes() {
  termios attributes{};
  if (::tcgetattr(input_, &attributes) != 0) {
    const int error = errno;
    if (error == ENOTTY) {
      return core::fail(core::Error::from_errno("Standard input is not a terminal", error));
    }
    return core::fail(core::Error::from_errno("Failed to read the terminal attributes", error));
  }
  return attributes;
}

core::Result<void> TtyIo::set_attributes(const termios& attributes) {
  if (::tcsetattr(input_, TCSANOW, &attributes) != 0) {
    return core::fail(core::Error::from_errno("Failed to set the terminal attributes", errno));
  }
  return {};
}

core::Result<void> TtyIo::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(output_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor whose buffer is full: wait, with no time limit, until it takes
      // bytes, instead of spinning on write().
      pollfd p{output_, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      // A write of 0 bytes sets no errno, so EIO stands in for it. EINTR matches no branch and
      // simply loops again.
      return core::fail(core::Error::from_errno("Failed to write to the terminal", n == 0 ? EIO : errno));
    }
  }
  return {};
}

core::Result<WaitResult> TtyIo::wait_readable(std::chrono::milliseconds timeout) {
  pollfd p{input_, POLLIN, 0};
  // poll() takes a negative timeout as "wait for ever", so -5 ms becomes 0; a count above INT_MAX
  // would not survive the cast.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
  const int n = ::poll(&p, 1, static_cast<int>(ms));
  if (n < 0) {
    if (errno == EINTR) return WaitResult::Interrupted;
    return core::fail(core::Error::from_errno("Failed to poll the terminal", errno));
  }
  if (n == 0) return WaitResult::TimedOut;
  if (p.revents & POLLNVAL) return core::fail("Failed to poll the terminal: the descriptor is not open");
  return WaitResult::Readable;  // POLLIN, or POLLHUP/POLLERR, which the read reports
}

core::Result<std::size_t> TtyIo::read_some(std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::read(input_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A hung-up terminal reports EIO; for the reader it is the end of input.
    if (errno == EIO) return std::size_t{0};
    return core::fail(core::Error::from_errno("Failed to read from the terminal", errno));
  }
}

}  // namespace term
