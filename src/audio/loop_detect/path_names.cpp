/*
 * Flattens a path into a list of components and picks a name by counting back from its end. The
 * UTF-8 lookup adds a validity check to the raw one. The stem and extension helpers take a single
 * name and split it at its last dot.
 */
#include "audio/loop_detect/path_names.hpp"

#include <vector>

#include "core/utf8.hpp"

namespace audio::loop_detect {
namespace {

struct Component {
  std::string text;
  bool is_name = false;
};

std::vector<Component> components_of(const std::filesystem::path& path) {
  std::vector<Component> out;
  for (const std::filesystem::path& part : path) {
    const std::string& text = part.native();
    // Iterating "a/b/" ends with an empty part; dropping it keeps "b" at level 0.
    if (text.empty()) continue;
    if (text == "." && !out.empty()) continue;
    const bool is_name =
        text != "." && text != ".." && !part.has_root_directory() && !part.has_root_name();
    out.push_back({text, is_name});
  }
  return out;
}

}  // namespace

std::optional<std::string> raw_name(const std::filesystem::path& path, std::size_t levels_up) {
  const std::vector<Component> parts = components_of(path);
  // Also keeps the unsigned subtraction below from wrapping, as it would for an empty path.
  if (parts.size() <= levels_up) return std::nullopt;
  const Component& part = parts[parts.size() - 1 - levels_up];
  if (!part.is_name) return std::nullopt;
  return part.text;
}

std::optional<std::string> utf8_name(const std::filesystem::path& path, std::size_t levels_up) {
  std::optional<std::string> name = raw_name(path, levels_up);
  if (name && !core::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

std::string stem_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> extension_of(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // A trailing dot gives an empty extension, not an absent one.
  return name.substr(dot + 1);
}

}  // namespace audio::loop_detect
