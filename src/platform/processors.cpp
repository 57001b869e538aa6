/*
 * Asks sysconf on each call; its -1 for failure, or a zero, becomes nullopt.
 */
#include "platform/processors.hpp"

#include <unistd.h>

namespace platform {

std::optional<long> online_processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (count <= 0) return std::nullopt;
  return count;
}

}  // namespace platform
