#pragma once
// Test builds only: the environment variable VELKO_TEST_CRASH makes the
// running program die on purpose once its main loop is about to start, so
// that the end-to-end tests can check that every fatal path gives the
// terminal back and leaves its report:
//   panic           core::panic on the main thread
//   exception       an exception that no one catches, on a worker thread
//   segfault        SIGSEGV raised on the main thread
//   stack-overflow  a recursion without end on the main thread
// Builds without VELKO_TEST_HOOKS (the Release program) never read the
// variable, and this does nothing there. Main thread.

namespace app::crash_switch {

inline constexpr const char* kVariable = "VELKO_TEST_CRASH";

void crash_if_asked();

}  // namespace app::crash_switch
