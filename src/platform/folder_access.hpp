#pragma once
// How a user grants the program access to a folder that the operating system
// refused, in this platform's terms: the heading and the four steps that the
// folder-permission screen shows. Pure; any thread.

#include <array>
#include <string_view>

namespace platform {

struct FolderAccessHelp {
  std::string_view heading;              // "  To fix this on ...:"
  std::array<std::string_view, 4> steps;  // "  1. ..." to "  4. ..."
};

// This platform's help (macOS: the privacy settings; Linux: the folder's
// owner and mode bits).
const FolderAccessHelp& folder_access_help();

}  // namespace platform
