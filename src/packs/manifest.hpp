#pragma once
// A pack's manifest.json: the name and description of an installed pack.
// Read strictly: one JSON object (only white space may follow it), keys by
// name, unknown keys skipped, null for any optional field read as absent;
// `sort_order` is an unsigned 32-bit integer. Pure; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/read.hpp"

namespace packs {

// Manifests larger than this are not read: no real one comes near it.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;

struct PackManifest {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::vector<std::string> tags;
  std::optional<std::string> license;
  std::optional<std::string> url;
  std::optional<std::uint32_t> sort_order;
  std::optional<std::vector<std::string>> urls;

  friend bool operator==(const PackManifest&, const PackManifest&) = default;
};

core::Result<PackManifest> read_json(const json::Node& node, json::Tag<PackManifest>);

[[nodiscard]] core::Result<PackManifest> parse_manifest(std::string_view text);

// Reads a manifest file of at most kMaxManifestBytes; a larger one, or one
// that cannot be read, fails (the caller adds its context).
[[nodiscard]] core::Result<std::string> read_manifest_text(const std::filesystem::path& file);

}  // namespace packs
