#pragma once
// The storage server's pack index (packs.json): the packs on offer, in the
// server's order, and where each pack's archive lies. Read strictly: one bad
// pack rejects the whole index. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/read.hpp"

namespace packs {

inline constexpr std::string_view kIndexPath = "/factory-packs/packs.json";
// Bodies beyond this are not an index.
inline constexpr std::size_t kMaxIndexBytes = std::size_t{4} << 20;

struct PackInfo {
  std::string id;
  std::string version;
  std::string name;
  std::optional<std::uint64_t> size{};
  std::optional<std::uint32_t> sort_order{};

  friend bool operator==(const PackInfo&, const PackInfo&) = default;
};

struct PacksIndex {
  std::vector<PackInfo> packs;

  friend bool operator==(const PacksIndex&, const PacksIndex&) = default;
};

core::Result<PackInfo> read_json(const json::Node& node, json::Tag<PackInfo>);
core::Result<PacksIndex> read_json(const json::Node& node, json::Tag<PacksIndex>);

[[nodiscard]] core::Result<PacksIndex> parse_packs_index(std::string_view text);

// "/factory-packs/{id}-v{version}.zip", both percent-encoded (the unreserved
// characters A-Z a-z 0-9 - . _ ~ stay as they are).
std::string archive_path(const PackInfo& pack);

// The size in whole mebibytes, saturating at the u32 range; none without a
// size.
std::optional<std::uint32_t> size_in_mib(const std::optional<std::uint64_t>& bytes);

}  // namespace packs
