#pragma once
// The terminal as the program touches it: the line-discipline attributes of
// standard input, bytes out on standard output, bytes in from standard input.
// Everything that changes the terminal goes through this interface, so tests
// can run the takeover against a pseudo-terminal or inject failures.
//
// TtyIo is the real one over two file descriptors (0 and 1 by default); it
// owns neither. Its calls are safe from two threads at once (the input thread
// reads while the main thread writes), as each is one system call.

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace term {

enum class WaitResult { Readable, TimedOut, Interrupted };

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;

  [[nodiscard]] virtual core::Result<termios> get_attributes() = 0;
  [[nodiscard]] virtual core::Result<void> set_attributes(const termios& attributes) = 0;
  // Writes all of `bytes` (the terminal is unbuffered, so this is the flush).
  [[nodiscard]] virtual core::Result<void> write_all(std::string_view bytes) = 0;
  // Waits at most `timeout` for input to read (or a hang-up to report).
  [[nodiscard]] virtual core::Result<WaitResult> wait_readable(std::chrono::milliseconds timeout) = 0;
  // Reads what is available into `buffer`; 0 means the input has ended.
  [[nodiscard]] virtual core::Result<std::size_t> read_some(std::span<char> buffer) = 0;

  // The descriptors behind this terminal, for restoration from a signal
  // handler; none for terminals that are not descriptors.
  struct Descriptors {
    int input;
    int output;
  };
  virtual std::optional<Descriptors> descriptors() const { return std::nullopt; }
};

class TtyIo final : public TerminalIo {
 public:
  explicit TtyIo(int input_fd = STDIN_FILENO, int output_fd = STDOUT_FILENO)
      : input_(input_fd), output_(output_fd) {}

  core::Result<termios> get_attributes() override;
  core::Result<void> set_attributes(const termios& attributes) override;
  core::Result<void> write_all(std::string_view bytes) override;
  core::Result<WaitResult> wait_readable(std::chrono::milliseconds timeout) override;
  core::Result<std::size_t> read_some(std::span<char> buffer) override;
  std::optional<Descriptors> descriptors() const override { return Descriptors{input_, output_}; }

 private:
  int input_;
  int output_;
};

// `attributes` in raw mode, as cfmakeraw makes it: no echo, no line
// buffering, no signal keys (ISIG), no flow control (IXON), no extended
// input processing (IEXTEN), no CR-to-NL mapping (ICRNL), no output
// processing (OPOST), 8-bit characters, reads return after one byte.
termios raw_attributes(termios attributes);

}  // namespace term
