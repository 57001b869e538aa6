#pragma once
// Starting the program's threads. Every thread of the program is started
// here, so that each one carries a name the system tools and the crash report
// show, and so that a thread the system cannot start (too many threads, no
// memory for a stack) ends the program the way any other fatal error does:
// the terminal is restored and the panic hook reports "Failed to spawn
// {role} thread" instead of an uncaught std::system_error.
//
//   std::jthread worker = core::spawn_thread({"library-db", "library"},
//                                            [](std::stop_token stop) { ... });
//
// The returned std::jthread asks the thread to stop and joins it when it is
// destroyed; a body that takes a std::stop_token sees that request. Each
// thread runs with an alternate signal stack (below), so that the handler of
// a fatal signal can still run when the thread has used up its own stack.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/error.hpp"

namespace core {

struct ThreadName {
  // What the system shows for the thread (ps, a debugger, the crash report);
  // the system keeps at most 15 bytes.
  std::string label;
  // What the thread is, in "Failed to spawn {role} thread".
  std::string role;

  // A plain name is both.
  ThreadName(const char* name) : label(name), role(name) {}  // NOLINT(google-explicit-constructor)
  ThreadName(std::string name) : label(name), role(std::move(name)) {}  // NOLINT(google-explicit-constructor)
  ThreadName(std::string label, std::string role) : label(std::move(label)), role(std::move(role)) {}
};

using ThreadBody = std::move_only_function<void(std::stop_token)>;

// Creates the system thread that runs `body`; the seam through which tests
// make a start fail (the real one throws std::system_error when it cannot).
using ThreadStarter = std::function<std::jthread(ThreadBody body)>;
std::jthread start_system_thread(ThreadBody body);

// Starts a thread named `name` running `body`. A start that fails is fatal:
// core::panic("Failed to spawn {role} thread: {reason}").
std::jthread spawn_thread(ThreadName name, ThreadBody body, const ThreadStarter& start = start_system_thread);

// The same for a caller that hands the failure on itself: the error
// "Failed to spawn {role} thread" over the system's error.
[[nodiscard]] Result<std::jthread> try_spawn_thread(ThreadName name, ThreadBody body,
                                                    const ThreadStarter& start = start_system_thread);

// Both for a body that takes no std::stop_token.
template <typename Body>
concept PlainThreadBody = !std::is_invocable_v<Body&, std::stop_token> && std::is_invocable_v<Body&>;

template <PlainThreadBody Body>
ThreadBody ignoring_stop_token(Body body) {
  return ThreadBody([body = std::move(body)](std::stop_token) mutable { body(); });
}

template <PlainThreadBody Body>
std::jthread spawn_thread(ThreadName name, Body body, const ThreadStarter& start = start_system_thread) {
  return spawn_thread(std::move(name), ignoring_stop_token(std::move(body)), start);
}

template <PlainThreadBody Body>
[[nodiscard]] Result<std::jthread> try_spawn_thread(ThreadName name, Body body,
                                                    const ThreadStarter& start = start_system_thread) {
  return try_spawn_thread(std::move(name), ignoring_stop_token(std::move(body)), start);
}


// Gives the calling thread its system name (cut to what the system keeps).
void name_this_thread(const std::string& label);

// An alternate signal stack for the calling thread while the object lives.
// A thread that already has one (the sanitizers give every thread their
// own) keeps it, and then this does nothing. Create and destroy it on the
// same thread.
class AlternateSignalStack {
 public:
  static constexpr std::size_t kBytes = 64 * 1024;

  AlternateSignalStack();
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

  // Whether this object gave the thread its alternate stack.
  bool installed() const { return memory_ != nullptr; }

 private:
  std::unique_ptr<std::byte[]> memory_;
};

}  // namespace core
