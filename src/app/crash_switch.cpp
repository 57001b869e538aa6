#include "app/crash_switch.hpp"

#ifdef VELKO_TEST_HOOKS
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "core/panic.hpp"
#include "core/thread.hpp"
#endif

namespace app::crash_switch {

#ifdef VELKO_TEST_HOOKS
namespace {

// Each frame keeps a buffer the optimiser cannot drop, so the recursion
// runs into the end of the stack instead of becoming a loop.
[[gnu::noinline]] int recurse_without_end(int depth) {
  volatile char frame[512];
  frame[static_cast<unsigned>(depth) % sizeof(frame)] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the depth only grows
  return recurse_without_end(depth + 1) + frame[0];
}

}  // namespace

void crash_if_asked() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return;
  const std::string_view how = value;
  if (how == "panic") core::panic("deliberate panic for a test");
  if (how == "exception") {
    core::spawn_thread("crash-test", [] { throw std::runtime_error("deliberate exception on a worker thread"); })
        .join();
  }
  if (how == "segfault") std::raise(SIGSEGV);
  if (how == "stack-overflow") (void)recurse_without_end(0);
}
#else
void crash_if_asked() {}
#endif

}  // namespace app::crash_switch
