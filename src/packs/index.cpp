/*
 * Turns index text into pack records, and a record into the path and size shown or requested. The
 * text goes through the JSON reader, where the tag argument picks the overload for the whole index
 * or for one pack. Nothing here keeps state.
 */
#include "packs/index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace packs {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Unsigned, so a byte above 0x7F passes the range tests correctly and prints as two hex
    // digits: a space gives %20, UTF-8 "é" gives %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

}  // namespace

core::Result<PackInfo> read_json(const json::Node& node, json::Tag<PackInfo>) {
  PackInfo pack;
  json::Record record(node, "struct PackInfo");
  record.required("id", pack.id)
      .required("version", pack.version)
      .required("name", pack.name)
      .required("size", pack.size)
      .required("sort_order", pack.sort_order);
  return record.finish(std::move(pack));
}

core::Result<PacksIndex> read_json(const json::Node& node, json::Tag<PacksIndex>) {
  PacksIndex index;
  json::Record record(node, "struct PacksIndex");
  record.required("packs", index.packs);
  return record.finish(std::move(index));
}

core::Result<PacksIndex> parse_packs_index(std::string_view text) { return json::from_text<PacksIndex>(text); }

std::string archive_path(const PackInfo& pack) {
  // A slash in an id becomes %2F and adds no path level; id "a b" with version "1.0" gives
  // /factory-packs/a%20b-v1.0.zip.
  return fmt::format("/factory-packs/{}-v{}.zip", percent_encoded(pack.id), percent_encoded(pack.version));
}

std::optional<std::uint32_t> size_in_mib(const std::optional<std::uint64_t>& bytes) {
  if (!bytes) return std::nullopt;
  const std::uint64_t mib = *bytes / 1'048'576;
  // Clamped before the narrowing cast, which would wrap 2^32 MiB to 0. The division rounds down,
  // so 5,000,000 bytes give 4.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(mib, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace packs
