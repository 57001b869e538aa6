/*
 * Asks the operating system for the path with a platform-specific query and turns a failed query
 * into an empty optional.
 */
#include "platform/executable_path.hpp"

#include <cstdint>
#include <system_error>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace platform {

std::optional<std::filesystem::path> executable_path() {
#ifdef __APPLE__
  std::uint32_t size = 0;
  // This call has no buffer to fill and only sets size to the length that the next call needs.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::filesystem::path(buffer.data());
#else
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
#endif
}

}  // namespace platform
