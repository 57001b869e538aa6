#pragma once
// Replacing the running executable with the newest release.

#include "core/error.hpp"

namespace update {

// Prints its progress on the console. This build has no release channel to
// update from, so it always fails.
core::Result<void> self_update();

}  // namespace update
