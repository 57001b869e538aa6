/*
 * Reads the extension from the path's last component only, so dots in folder names do not count.
 */
#include "app/file_extension.hpp"

#include <string_view>

#include "core/utf8.hpp"

namespace app {

std::string file_extension_property(const std::filesystem::path& path) {
  constexpr std::string_view kUnknown = "unknown";
  // Kept as a local because `name` and `extension` refer into it.
  const std::filesystem::path file_name = path.filename();
  const std::string& name = file_name.native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string(kUnknown);
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!core::is_valid_utf8(extension)) return std::string(kUnknown);
  return std::string(extension);
}

}  // namespace app
