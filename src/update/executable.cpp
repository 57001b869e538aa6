/*
 * Finds the path of the running program and, on Linux, proves that it still leads to the same file
 * before handing it out.
 */
#include "update/executable.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/executable_path.hpp"

namespace update {
namespace {

constexpr const char* kFailure = "Failed to get current exe path";

}  // namespace

core::Result<std::filesystem::path> running_executable() {
  const std::optional<std::filesystem::path> path = platform::executable_path();
  if (!path || path->empty()) return core::fail(kFailure);
#if defined(__linux__)
  if (path->native().ends_with(" (deleted)")) {
    return std::unexpected(core::Error("the executable was replaced or removed").context(kFailure));
  }
  struct stat named {};
  struct stat running {};
  if (::stat(path->c_str(), &named) != 0) return std::unexpected(core::Error::from_errno(kFailure, errno));
  if (::stat("/proc/self/exe", &running) != 0) return std::unexpected(core::Error::from_errno(kFailure, errno));
  // Device and inode number together identify a file, whatever its name. A new file put at the old
  // path has another inode, so a matching path alone would not be enough.
  if (named.st_dev != running.st_dev || named.st_ino != running.st_ino) {
    return std::unexpected(core::Error("the path names another file than the running one").context(kFailure));
  }
#endif
  return *path;
}

}  // namespace update
