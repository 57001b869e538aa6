#pragma once
// The running program's executable file, which the self-update replaces.
// Any thread.

#include <filesystem>

#include "core/error.hpp"

namespace update {

// The path of the file this process runs. On Linux the system's link reads
// "… (deleted)" once that file was replaced or removed, and the path may by
// then name another file: both are refused, so that an update never
// replaces a file this process does not run. Fails with "Failed to get
// current exe path".
[[nodiscard]] core::Result<std::filesystem::path> running_executable();

}  // namespace update
