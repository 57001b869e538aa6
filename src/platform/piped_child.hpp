#pragma once
// Children that read from this process through a pipe (an encoder fed with
// frames), and the text of a child's exit status.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "platform/process.hpp"

namespace platform {

// "exit status: 1", or "signal: 9 (SIGKILL)".
std::string describe(const ExitStatus& status);

// A child fed through a pipe on its standard input (an encoder reading
// frames), with its standard output going to /dev/null and its standard
// error kept as a tail of the last kErrorTail bytes. Nothing it does can
// block its feeder for ever: writes and the wait for its exit run in short
// slices that look at a cancel flag and at a time limit. SIGPIPE never
// reaches this process for the pipe: a child that stopped reading makes a
// write report Closed. Destroying a PipedChild whose exit has not been
// collected kills its process group and waits for it. Used by one thread.
class PipedChild {
 public:
  static constexpr std::size_t kErrorTail = 4096;
  static constexpr std::chrono::milliseconds kSlice{100};

  enum class WriteOutcome { Written, Closed, Cancelled, Stalled };

  // Starts `command` (its time_limit and cancel are not used). Fails with
  // the OS error when it cannot be started.
  [[nodiscard]] static core::Result<PipedChild> start(const Command& command);

  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&&) = delete;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild();

  // Writes all of `bytes`. Closed: the child closed its input (or the input
  // was closed here); Cancelled: `cancel` turned true first; Stalled: the
  // child took no byte for `stall_limit`.
  WriteOutcome write(std::span<const std::uint8_t> bytes, const std::atomic<bool>& cancel,
                     std::chrono::milliseconds stall_limit);
  // Closes the child's input: it sees the end of its data.
  void close_input();
  // Waits until the child ends, at most `limit`; none when it still runs
  // then. An error only when waiting fails.
  [[nodiscard]] core::Result<std::optional<ExitStatus>> wait(std::chrono::milliseconds limit);
  // Kills the child's process group and collects its exit.
  void kill();

  // The last bytes the child wrote to its standard error.
  const std::string& error_tail() const { return error_tail_; }

 private:
  PipedChild(long pid, core::UniqueFd input, core::UniqueFd errors);
  void drain_errors();

  long pid_ = -1;  // -1 once collected
  core::UniqueFd input_;
  core::UniqueFd errors_;
  std::string error_tail_;
};

}  // namespace platform
