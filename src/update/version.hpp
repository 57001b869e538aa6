#pragma once
// Release versions as the storage server publishes them, and how they
// compare with the running program's. Pure; any thread.

#include <string_view>

#include "core/version.hpp"

namespace update {

// The running program's version: every comparison is made against it.
inline constexpr std::string_view kCurrentVersion = core::kVersion;

// The text without its leading lower-case "v"s ("vv1.2" gives "1.2"; an
// upper-case "V" stays).
std::string_view normalized_version(std::string_view version);

// Whether `candidate` is newer than `current`. Both are normalized, split at
// "."; each piece counts by the part before its first "-", read as an
// unsigned 32-bit number (one leading "+" allowed); a part that is empty,
// holds another character or does not fit is dropped, not counted as 0. The
// lists compare element by element; with an equal prefix the longer one is
// newer. So "0.16.0-rc.1" (0, 16, 0, 1) is newer than "0.16.0".
bool is_newer_version(std::string_view candidate, std::string_view current);

// Whether a published version is newer than the running program: never for
// the running version's exact text.
bool is_update(std::string_view latest);

// Whether a version from outside may reach an address, the console or a
// status line: any number of leading "v"s, then 1 to 64 characters of
// letters, digits, ".", "+" and "-".
bool is_valid_release_version(std::string_view version);

}  // namespace update
