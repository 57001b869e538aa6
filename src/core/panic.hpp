#pragma once
// Ending the process on a broken invariant, the way a crash report can tell
// what happened: core::panic records its message and call site for this
// thread and calls std::terminate. The terminate handler that the analytics
// service installs (analytics/service/panic_hook.hpp) takes the record and
// reports it before the previous handler ends the process.
//
// Any thread may panic (never the audio callback: recording allocates).

#include <optional>
#include <source_location>
#include <string>

namespace core {

struct PanicInfo {
  std::string message;
  std::source_location location;
};

// Records `message` with the caller's location for this thread and calls
// std::terminate. Never returns.
[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());

// The panic this thread recorded through core::panic, taken out (a second call
// gives none). The terminate handler calls it on the terminating thread.
std::optional<PanicInfo> take_pending_panic();

}  // namespace core
