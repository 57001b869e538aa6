#pragma once
// Taking over the terminal for the full-screen interface, and giving it back.
//
// take_over() runs the takeover in order: raw mode, the keyboard-enhancement
// query (at most kQueryLimit), the alternate screen with the cursor hidden,
// then the push of the keyboard-enhancement flags. Its TerminalGuard exists
// before the first change and records each change as it is made, so a
// takeover that fails half-way undoes exactly what it did, and so does the
// guard's destruction on every later way out. Restoration runs in this
// order: pop the keyboard flags, leave raw mode (the saved attributes), leave
// the alternate screen and show the cursor, show the cursor once more. Each
// step's failure is ignored and the next one runs.
//
// The caller then makes the tui::Terminal (the size query) and draws the
// splash; keep the Terminal declared after the guard, so it goes first:
//
//   auto io = std::make_shared<term::TtyIo>();
//   auto events = std::make_shared<term::TtyEventSource>(io);
//   auto takeover = term::take_over(io, *events);   // steps 1 to 4
//   if (!takeover) return fail(takeover.error());
//   auto terminal = tui::Terminal::create(std::make_unique<tui::FdBackend>());
//   if (!terminal) return fail(terminal.error());   // the guard restores
//
// restore_now() does the same restoration from a crash or signal handler:
// async-signal-safe (precomputed bytes, the saved attributes, write() and
// tcsetattr() only) and idempotent with the guard, whichever runs first.
//
// Main thread only, apart from restore_now().

#include <chrono>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "term/io.hpp"
#include "term/tty_event_source.hpp"

namespace term {

inline constexpr std::chrono::milliseconds kQueryLimit{2000};

class TerminalGuard {
 public:
  explicit TerminalGuard(std::shared_ptr<TerminalIo> io);
  ~TerminalGuard() { restore(); }

  TerminalGuard(TerminalGuard&& other) noexcept;
  TerminalGuard& operator=(TerminalGuard&&) = delete;
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Takeover step 1: saves the attributes and switches to raw mode.
  [[nodiscard]] core::Result<void> enable_raw_mode();
  // Step 3: enters the alternate screen and hides the cursor.
  [[nodiscard]] core::Result<void> enter_alternate_screen();
  // Step 4: pushes the keyboard-enhancement flags; a failure is ignored.
  void push_keyboard_flags();

  // Undoes the recorded changes, once; later calls do nothing.
  void restore() noexcept;

  bool raw_mode() const { return raw_mode_; }
  bool alternate_screen() const { return alternate_screen_; }
  bool keyboard_flags_pushed() const { return keyboard_flags_pushed_; }

 private:
  std::shared_ptr<TerminalIo> io_;
  termios saved_{};
  bool raw_mode_ = false;
  bool alternate_screen_ = false;
  bool keyboard_flags_pushed_ = false;
  bool registered_ = false;  // the process-wide record for restore_now() is ours
};

struct Takeover {
  TerminalGuard guard;
  // Whether the terminal answered the keyboard-enhancement query.
  bool keyboard_enhancement = false;
};

// Steps 1 to 4 of the takeover (see above). Fails when raw mode or the
// alternate screen cannot be set up, after undoing what was done.
[[nodiscard]] core::Result<Takeover> take_over(std::shared_ptr<TerminalIo> io, TtyEventSource& events);

// Restores the terminal from a signal or crash handler. Async-signal-safe.
void restore_now() noexcept;

// Writes all of `bytes` to `fd` with write() alone, going on after
// interruptions and giving up on any other failure. Async-signal-safe.
void write_fully(int fd, std::string_view bytes) noexcept;

}  // namespace term
