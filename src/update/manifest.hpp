#pragma once
// The storage server's description of the newest release,
// "/releases/latest.json": {"version":"0.17.0","released":"2025-06-01"}.
// Both members are required strings; others are ignored. Pure; any thread.

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace update {

struct ReleaseManifest {
  std::string version;   // as published; a leading "v" is allowed
  std::string released;  // read, not used

  friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

// The manifest, or why it does not read ("invalid version" when the version
// is not one that may be shown or put into an address).
[[nodiscard]] core::Result<ReleaseManifest> parse_manifest(std::string_view text);

}  // namespace update
