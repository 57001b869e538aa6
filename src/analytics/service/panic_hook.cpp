#include "analytics/service/panic_hook.hpp"

// Boost's default backend on macOS; GCC's libbacktrace elsewhere, which reads
// the file and line of each frame from the debug information.
#ifndef __APPLE__
#define BOOST_STACKTRACE_USE_BACKTRACE
#endif
#include <boost/stacktrace.hpp>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "term/session.hpp"

namespace analytics::service {
namespace {

constexpr logging::Logger kLog{"velko_sampler::analytics::service"};

// The program's own sources, as the build names them (the project folder
// mapped away), and the other project folders whose file names a report may
// carry.
constexpr std::string_view kOwnSourcePrefix = "src/";
constexpr std::array<std::string_view, 4> kProjectFolders = {"src/", "tests/", "tools/", "bench/"};
constexpr std::string_view kOwnFramePrefix = "velko_sampler::";

bool in_project(std::string_view file) {
  return std::ranges::any_of(kProjectFolders, [&](std::string_view folder) { return file.starts_with(folder); });
}

struct HookState {
  std::mutex mutex;
  std::terminate_handler previous = nullptr;  // guarded by mutex
  SleepFor sleep;                             // guarded by mutex
};

// Never destroyed: a thread may terminate while the process exits.
HookState& hook_state() {
  static auto* const state = new HookState();
  return *state;
}

std::string exception_text(std::exception_ptr current) {
  if (!current) return "Unknown panic";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return error.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : "Unknown panic";
  } catch (...) {
  }
  return "Unknown panic";
}

// What the user sees once the program has gone, on the normal screen.
void print_panic(const PanicDescription& panic, const std::string& thread_label) {
  std::fflush(stdout);
  fmt::print(stderr, "thread '{}' panicked at {}:\n{}\n", thread_label, panic.location, panic.message);
  std::fflush(stderr);
}

void on_terminate() {
  // The user's shell comes first: whatever fails below, the terminal is
  // back in the state it was in before the program started.
  term::restore_now();
  // A terminate raised while reporting goes straight to the previous handler.
  thread_local bool reporting = false;
  HookState& state = hook_state();
  std::terminate_handler previous = nullptr;
  SleepFor sleep;
  {
    std::lock_guard lock(state.mutex);
    previous = state.previous;
    if (!reporting) sleep = state.sleep;
  }
  if (!reporting) {
    reporting = true;
    try {
      const PanicDescription panic = describe_panic(core::take_pending_panic(), std::current_exception());
      std::string thread_label = current_thread_label();
      print_panic(panic, thread_label);
      report_panic(panic, std::move(thread_label), current_stack_trace());
      if (sleep) sleep(kPanicGrace);
    } catch (...) {
    }
  }
  if (previous != nullptr) previous();
  std::abort();
}

std::string frame_line(const StackFrame& frame) {
  std::string name = frame.function.empty() ? std::string("<unknown>") : frame.function;
  // The reader takes the name up to the next double quote.
  std::ranges::replace(name, '"', '\'');
  const bool own = frame.file.starts_with(kOwnSourcePrefix);
  std::string line = fmt::format("fn: \"{}{}\"", own ? kOwnFramePrefix : "", name);
  // Only the project's own file names go into a report: other paths (system
  // headers, libraries) can tell the service about the machine the program
  // was built on.
  if (in_project(frame.file)) line += fmt::format(" at {}:{}", frame.file, frame.line);
  return line;
}

}  // namespace

void install_panic_hook(SleepFor sleep) {
  HookState& state = hook_state();
  {
    std::lock_guard lock(state.mutex);
    state.sleep = std::move(sleep);
    const std::terminate_handler previous = std::set_terminate(&on_terminate);
    // Installing twice must not make the hook its own predecessor.
    if (previous != &on_terminate) state.previous = previous != nullptr ? previous : &std::abort;
  }
  kLog.debug("Analytics: Panic hook installed");
}

PanicDescription describe_panic(const std::optional<core::PanicInfo>& pending, std::exception_ptr current) {
  if (pending) {
    const std::source_location& at = pending->location;
    return PanicDescription{pending->message, fmt::format("{}:{}:{}", at.file_name(), at.line(), at.column())};
  }
  return PanicDescription{exception_text(current), "<unknown>:0:0"};
}

std::string format_stack_trace(std::span<const StackFrame> frames) {
  std::string text;
  for (const StackFrame& frame : frames) {
    if (!text.empty()) text += '\n';
    text += frame_line(frame);
  }
  return text;
}

std::string current_stack_trace() {
  const boost::stacktrace::stacktrace trace;
  std::vector<StackFrame> frames;
  frames.reserve(trace.size());
  for (const boost::stacktrace::frame& frame : trace) {
    frames.push_back(StackFrame{frame.name(), frame.source_file(), frame.source_line()});
  }
  return format_stack_trace(frames);
}

std::string current_thread_label() {
  std::array<char, 64> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) name[0] = '\0';
  std::ostringstream id;
  id << std::this_thread::get_id();
  return fmt::format("{} ({})", name[0] != '\0' ? name.data() : "<unnamed>", id.str());
}

void report_panic(const PanicDescription& panic, std::string thread_label, std::string backtrace) noexcept {
  try {
    Properties properties;
    properties.emplace("panic_location", panic.location);
    properties.emplace("panic_thread", std::move(thread_label));
    capture_exception(fmt::format("Panic at {}: {}", panic.location, panic.message), "Panic",
                      std::move(backtrace), std::move(properties));
  } catch (...) {
  }
}

}  // namespace analytics::service
