#include "update/self_update.hpp"

namespace update {

core::Result<void> self_update() { return core::fail("self-update is not available in this build"); }

}  // namespace update
