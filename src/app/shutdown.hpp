#pragma once
// The end of `run`, after the main loop: the normal shutdown when the quit
// flag ended the loop, the error shutdown when a key layer, the terminal or
// the loss of the key source did.
//
// Normal, in this order: stop and join the input thread and the signal
// watcher; track "app_quit"; save state.json unless the skip-save flag is
// set; shut the log export down (what it holds goes out, within its own
// deadline); tell analytics to shut down and wait its grace period (500 ms); then
// release the main loop (its timers and sources), the MIDI input service,
// the application state and, last, the terminal guard, which restores the terminal.
//
// Error: stop and join the input thread too (it sees its flag within one
// poll period, and no thread may outlive `run`), stop the signal watcher,
// still try to save state.json unless skip-save is set (losing the session
// to a terminal failure helps nobody), then release in the same order as
// above. No analytics, no log-export shutdown (what it holds is lost), no
// wait.
//
// On both paths a failed save is reported as "Warning: Could not save state:
// {}" only after the terminal is restored, so the user can read it on the
// normal screen.
//
// The release order is written out as explicit calls on ShutdownParts (C++
// would destroy `run`'s locals in reverse), so tests check it with a
// recording fake. Main thread.

#include <functional>
#include <string_view>

#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "core/error.hpp"

namespace app::shutdown {

// What `run` holds when the main loop ends, as the shutdown releases it.
class ShutdownParts {
 public:
  virtual ~ShutdownParts() = default;

  virtual AppState& state() = 0;
  // Sets the input stop flag and joins the input thread.
  virtual void stop_input() = 0;
  // Stops and joins the termination-signal watcher.
  virtual void stop_signal_watcher() = 0;
  // Writes state.json from the state.
  [[nodiscard]] virtual core::Result<void> save_state() = 0;
  // Releases the main loop: its two timers, the key receiver and its other
  // sources.
  virtual void release_main_loop() = 0;
  // Releases the MIDI input service: its ports close, then its senders go.
  virtual void release_midi_service() = 0;
  // Releases the application state, member by member.
  virtual void release_state() = 0;
  // Releases the terminal guard and the screen object: the terminal is
  // restored.
  virtual void restore_terminal() = 0;
};

struct ShutdownSeams {
  // Waits out the analytics grace period.
  analytics::service::SleepFor sleep = analytics::service::real_sleep;
  // Prints one line for the user on the normal screen (standard error).
  std::function<void(std::string_view line)> print_warning;
  // Sends what the log export holds and stops it (empty: no export).
  std::function<void()> shut_down_log_export;
  // Stops and joins the short background jobs (flag fetches, update checks,
  // self-updates), which write the flag cache, files and the log.
  std::function<void()> stop_background_jobs;
};

inline constexpr std::string_view kSaveWarning = "Warning: Could not save state: ";

// The normal path. Never fails.
void shut_down(ShutdownParts& parts, const ShutdownSeams& seams);

// The error path; returns `error` for `run` to return.
[[nodiscard]] core::Error shut_down_after_error(ShutdownParts& parts, core::Error error, const ShutdownSeams& seams);

}  // namespace app::shutdown
