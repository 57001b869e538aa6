#pragma once
// The crash reporter: a terminate handler that sends an analytics Exception of
// type "Panic" for whatever ended the process (a core::panic, an uncaught
// exception), with the location, the terminating thread and a stack trace,
// then hands over to the handler that was installed before it.
//
// Before anything else the handler gives the terminal back
// (term::restore_now), so that the user's shell is usable whatever happens
// next; it then writes "thread '{thread}' panicked at {location}:" and the
// message on standard error, now on the normal screen, and sends the report.
//
// Installed once at start-up on the main thread, whether analytics is on or
// not (with analytics off the report is dropped). Fatal signals are not
// panics: term::FatalSignalGuard restores the terminal for them.
//
// The report's stack trace has one frame a line in the form the analytics
// worker reads:
//   fn: "velko_sampler::app::run()" at src/app/run.cpp:42
// Frames of the program's own code (files under src/, with the build mapping
// the project folder away) get "velko_sampler::" in front of their name, so
// that the worker marks them as the program's own.

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "analytics/service/service.hpp"
#include "core/panic.hpp"

namespace analytics::service {

// How long the reporter gives the worker before the previous handler ends
// the process.
inline constexpr std::chrono::milliseconds kPanicGrace{100};

// Installs the reporter in front of the current terminate handler (std::abort
// when there is none). `sleep` waits kPanicGrace after the report.
void install_panic_hook(SleepFor sleep = real_sleep);

struct PanicDescription {
  std::string message;   // the panic's own text
  std::string location;  // "file:line:column", "<unknown>:0:0" without one
};

// What ended the process: the pending core::panic, else the current
// exception's what() or thrown text, else "Unknown panic".
PanicDescription describe_panic(const std::optional<core::PanicInfo>& pending, std::exception_ptr current);

struct StackFrame {
  std::string function;  // demangled; empty when unknown
  std::string file;      // empty when unknown
  std::size_t line = 0;
};

// One line a frame, innermost first, as shown above.
std::string format_stack_trace(std::span<const StackFrame> frames);

// The calling thread's stack, formatted.
std::string current_stack_trace();

// A text that names the calling thread uniquely within the process.
std::string current_thread_label();

// Sends the "Panic" exception: "Panic at {location}: {message}", with
// "panic_location" and "panic_thread", and `backtrace` as the stack trace.
void report_panic(const PanicDescription& panic, std::string thread_label, std::string backtrace) noexcept;

}  // namespace analytics::service
