/*
 * Holds one fixed help text per platform and picks between them at compile time; the returned
 * reference points to static data and stays valid for the whole run.
 */
#include "platform/folder_access.hpp"

namespace platform {
namespace {

// Both texts are compiled on each platform, so the attribute keeps the unselected one from raising
// an unused warning.
[[maybe_unused]] constexpr FolderAccessHelp kMacOs{
    .heading = "  To fix this on macOS:",
    .steps = {"  1. Open System Settings", "  2. Go to Privacy & Security > Files and Folders",
              "  3. Find Velko Zuzuzir and enable folder access", "  4. Restart the app"},
};

[[maybe_unused]] constexpr FolderAccessHelp kLinux{
    .heading = "  To fix this on Linux:",
    .steps = {"  1. Check the folder's owner and permissions (ls -ld)",
              "  2. Grant your user read and execute access (chmod u+rx)",
              "  3. Check the folders above it the same way", "  4. Then press R to retry"},
};

}  // namespace

const FolderAccessHelp& folder_access_help() {
#if defined(__APPLE__)
  return kMacOs;
#else
  return kLinux;
#endif
}

}  // namespace platform
