#pragma once
// The real backend: writes frames to a terminal's file descriptor (standard
// output by default) and asks the terminal driver for the screen size. Each
// write_all is one write() where the kernel takes it whole, with EINTR and
// partial writes handled. Does not own the descriptor. Main thread.

#include <unistd.h>

#include "tui/backend.hpp"

namespace tui {

class FdBackend final : public Backend {
 public:
  explicit FdBackend(int fd = STDOUT_FILENO) : fd_(fd) {}

  core::Result<Size> size() override;
  core::Result<void> write_all(std::string_view bytes) override;

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, retrying after EINTR and partial writes and
// waiting for a non-blocking descriptor to become writable. Usable by any
// code that must get bytes to a terminal whole.
core::Result<void> write_all_to_fd(int fd, std::string_view bytes);

// The window size of the terminal behind `fd` (TIOCGWINSZ).
core::Result<Size> terminal_size_of_fd(int fd);

}  // namespace tui
