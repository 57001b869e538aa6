#pragma once
// The names in a path as the analysis reads them: the file name and the
// folder names above it, each only when it is a normal name (not a root, "."
// or "..") and valid UTF-8. Components follow the rules of core/path.hpp: a
// doubled or trailing separator and a "." inside the path are no components.
// Used by the loop detector's name tempo and by the decoder (format hint,
// classifier log). Pure; nothing touches the file system.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace audio::loop_detect {

// The component `levels_up` above the final one (0: the final component
// itself, 1: its parent folder, ...), as raw bytes, when it is a normal name.
std::optional<std::string> raw_name(const std::filesystem::path& path, std::size_t levels_up = 0);

// The same, only when the name is also valid UTF-8.
std::optional<std::string> utf8_name(const std::filesystem::path& path, std::size_t levels_up = 0);

// The name without its last extension; a name whose only dot is its first
// character, or that has none, is its own stem.
std::string stem_of(const std::string& name);

// The text after the name's last dot, unless that dot is its first character.
std::optional<std::string> extension_of(const std::string& name);

}  // namespace audio::loop_detect
