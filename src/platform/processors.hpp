#pragma once
// How many processors the system has online, for sizing worker pools. Any
// thread.

#include <optional>

namespace platform {

// The count of online processors; none when the system does not say.
std::optional<long> online_processor_count();

}  // namespace platform
