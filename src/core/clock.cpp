/*
 * Forwards both time queries straight to the standard library's clocks, holding no state.
 */
#include "core/clock.hpp"

namespace core {

std::chrono::steady_clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point SystemClock::system_now() const {
  return std::chrono::system_clock::now();
}

}  // namespace core
