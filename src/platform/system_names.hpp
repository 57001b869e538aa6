#pragma once
// The names downloads use for this system and processor ("macos" or "linux";
// "x64" or "arm64"), and clearing the quarantine attributes that macOS puts
// on downloaded files (nothing to do elsewhere). Any thread.

#include <filesystem>
#include <string_view>

#include "platform/process.hpp"

namespace platform {

std::string_view system_name();
std::string_view processor_name();

// Removes every extended attribute from `folder` and everything in it
// (xattr -cr on macOS); whether that works is not reported.
void clear_quarantine(ProcessRunner& runner, const std::filesystem::path& folder);

}  // namespace platform
