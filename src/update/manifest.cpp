#include "update/manifest.hpp"

#include <utility>

#include "json/json.hpp"
#include "update/version.hpp"

namespace update {

core::Result<ReleaseManifest> read_json(const json::Node& node, json::Tag<ReleaseManifest>) {
  ReleaseManifest manifest;
  json::Record record(node, "struct ReleaseManifest");
  record.required("version", manifest.version).required("released", manifest.released);
  return record.finish(std::move(manifest));
}

core::Result<ReleaseManifest> parse_manifest(std::string_view text) {
  core::Result<ReleaseManifest> manifest = json::from_text<ReleaseManifest>(text);
  if (!manifest) return manifest;
  // The version goes into the release's address, onto the console and into
  // status lines: a text that could smuggle anything there is refused.
  if (!is_valid_release_version(manifest->version)) return core::fail("invalid version");
  return manifest;
}

}  // namespace update
