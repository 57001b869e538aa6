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
// destroyed; a body that takes a std::stop_token sees that request.

#include <concepts>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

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

template <typename Body>
  requires(!std::is_invocable_v<Body&, std::stop_token> && std::is_invocable_v<Body&>)
std::jthread spawn_thread(ThreadName name, Body body, const ThreadStarter& start = start_system_thread) {
  return spawn_thread(std::move(name), ThreadBody([body = std::move(body)](std::stop_token) mutable { body(); }),
                      start);
}

// Gives the calling thread its system name (cut to what the system keeps).
void name_this_thread(const std::string& label);

}  // namespace core
