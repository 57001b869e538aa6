/*
 * Takes the terminal over step by step and undoes exactly the steps taken. Each TerminalGuard
 * notes its changes in its own members, and the one that armed g_record mirrors them there for
 * restore_now(), which a signal handler can call without reaching the guard. Both ways back claim
 * the record by exchanging armed to false, so only the first of them restores the terminal.
 */
#include "term/session.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "term/sequences.hpp"

namespace term {
namespace {

// What restore_now() needs, filled in by the guard as it makes each change.
// Only lock-free atomics and plain data written before the matching flag, so
// a signal handler may read it at any moment.
struct SignalSafeRecord {
  // True while there is something for restore_now() to undo; whoever exchanges it to false does
  // the restoring.
  std::atomic<bool> armed{false};
  std::atomic<bool> raw_mode{false};
  std::atomic<bool> alternate_screen{false};
  std::atomic<bool> keyboard_flags{false};
  int input_fd = -1;
  int output_fd = -1;
  termios saved{};
};

SignalSafeRecord g_record;
// An atomic built on a lock could deadlock when a signal handler interrupts the thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

TerminalGuard::TerminalGuard(std::shared_ptr<TerminalIo> io) : io_(std::move(io)) {}

// Clearing the source's flags moves the duty to restore: its restore() then finds nothing to do
// and leaves g_record armed for the new guard.
TerminalGuard::TerminalGuard(TerminalGuard&& other) noexcept
    : io_(std::move(other.io_)),
      saved_(other.saved_),
      raw_mode_(std::exchange(other.raw_mode_, false)),
      alternate_screen_(std::exchange(other.alternate_screen_, false)),
      keyboard_flags_pushed_(std::exchange(other.keyboard_flags_pushed_, false)),
      registered_(std::exchange(other.registered_, false)) {}

core::Result<void> TerminalGuard::enable_raw_mode() {
  auto attributes = io_->get_attributes();
  if (!attributes) return core::fail(std::move(attributes).error().context("Failed to enable raw mode"));
  if (auto set = io_->set_attributes(raw_attributes(*attributes)); !set) {
    return core::fail(std::move(set).error().context("Failed to enable raw mode"));
  }
  // Keeps the attributes from before raw mode, and only once the change succeeded, so a failure
  // above leaves nothing to undo.
  saved_ = *attributes;
  raw_mode_ = true;

  // The one guard of the process that owns real descriptors arms the record.
  if (const auto fds = io_->descriptors(); fds && !g_record.armed.load()) {
    g_record.input_fd = fds->input;
    g_record.output_fd = fds->output;
    g_record.saved = saved_;
    g_record.raw_mode.store(true);
    g_record.alternate_screen.store(false);
    g_record.keyboard_flags.store(false);
    // Armed last: a signal arriving earlier finds armed false and never reads half-filled fields.
    g_record.armed.store(true);
    registered_ = true;
  }
  return {};
}

core::Result<void> TerminalGuard::enter_alternate_screen() {
  // Recorded before the write: a write that failed part-way may still have
  // switched the screen, and leaving it when not in it does no harm.
  alternate_screen_ = true;
  if (registered_) g_record.alternate_screen.store(true);
  std::string bytes;
  bytes.append(seq::kEnterAlternateScreen).append(seq::kHideCursor);
  if (auto written = io_->write_all(bytes); !written) {
    return core::fail(std::move(written).error().context("Failed to enter the alternate screen"));
  }
  return {};
}

// Noted before the write, as in enter_alternate_screen(). A failed write is ignored, since the
// program can run without the enhanced key reports.
void TerminalGuard::push_keyboard_flags() {
  keyboard_flags_pushed_ = true;
  if (registered_) g_record.keyboard_flags.store(true);
  (void)io_->write_all(seq::kPushKeyboardFlags);
}

void TerminalGuard::restore() noexcept {
  const bool anything = raw_mode_ || alternate_screen_ || keyboard_flags_pushed_;
  // Makes a second call, or one on a moved-from guard, do nothing.
  if (!anything || !io_) return;
  // When a signal handler got there first, the terminal is already back.
  const bool already_restored = registered_ && !g_record.armed.exchange(false);
  // The members are cleared even when the handler has already restored, so later calls return at
  // once. A guard that never registered does not touch g_record and always restores through io_.
  registered_ = false;
  const bool flags = std::exchange(keyboard_flags_pushed_, false);
  const bool raw = std::exchange(raw_mode_, false);
  const bool alternate = std::exchange(alternate_screen_, false);
  if (already_restored) return;

  // Popped while still on the alternate screen, where take_over() pushed them: the keyboard
  // protocol keeps a separate stack of flags for each screen.
  if (flags) (void)io_->write_all(seq::kPopKeyboardFlags);
  if (raw) (void)io_->set_attributes(saved_);
  if (alternate) {
    std::string bytes;
    bytes.append(seq::kLeaveAlternateScreen).append(seq::kShowCursor);
    (void)io_->write_all(bytes);
    (void)io_->write_all(seq::kShowCursor);
  }
}

// Raw mode comes first so that the reply to the query arrives without waiting for a newline and is
// not echoed. The query's answer is only passed on in the result; the flags are pushed either way.
core::Result<Takeover> take_over(std::shared_ptr<TerminalIo> io, TtyEventSource& events) {
  Takeover takeover{TerminalGuard(io), false};
  if (auto raw = takeover.guard.enable_raw_mode(); !raw) return core::fail(std::move(raw).error());
  takeover.keyboard_enhancement = events.query_keyboard_enhancement(kQueryLimit);
  if (auto alt = takeover.guard.enter_alternate_screen(); !alt) return core::fail(std::move(alt).error());
  takeover.guard.push_keyboard_flags();
  return takeover;
}

// Unlike TtyIo::write_all(), this gives up on any error but EINTR, even a full non-blocking
// descriptor, so a dying process cannot hang here waiting for output.
void write_fully(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Uses only atomics, write() and tcsetattr(), which a signal handler may call. Does nothing if no
// guard armed the record or the terminal was already given back.
void restore_now() noexcept {
  if (!g_record.armed.exchange(false)) return;
  if (g_record.keyboard_flags.load()) write_fully(g_record.output_fd, seq::kPopKeyboardFlags);
  if (g_record.raw_mode.load()) ::tcsetattr(g_record.input_fd, TCSANOW, &g_record.saved);
  if (g_record.alternate_screen.load()) {
    // The same bytes restore() builds in a std::string, written as a literal because a handler
    // must not allocate.
    write_fully(g_record.output_fd, "\x1b[?1049l\x1b[?25h");
    write_fully(g_record.output_fd, seq::kShowCursor);
  }
}

}  // namespace term
