#pragma once
// The path of the running program's executable file, as the operating system
// reports it (/proc/self/exe on Linux, _NSGetExecutablePath on macOS). None
// when the system cannot say. Callable from any thread.

#include <filesystem>
#include <optional>

namespace platform {

std::optional<std::filesystem::path> executable_path();

}  // namespace platform
