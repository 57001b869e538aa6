/*
 * Holds the record in thread-local storage, so panics on different threads don't overwrite each
 * other and need no lock.
 */
#include "core/panic.hpp"

#include <exception>
#include <utility>

namespace core {
namespace {

thread_local std::optional<PanicInfo> pending_panic;

}  // namespace

void panic(std::string message, std::source_location location) {
  pending_panic = PanicInfo{std::move(message), location};
  std::terminate();
}

std::optional<PanicInfo> take_pending_panic() { return std::exchange(pending_panic, std::nullopt); }

}  // namespace core
