/*
 * Looks up the fixed texts of each catalogue category, converts optional categories to and from a
 * one-byte index, and formats a result row for debugging. The text lookups all go through one
 * constant table indexed by the enumerator's value, so nothing here changes at run time.
 */
#include "splice_browse/sample.hpp"

#include <fmt/format.h>

#include "core/quoted.hpp"

namespace splice_browse {
namespace {

// The label and variant texts are separate because they can differ: "Songstarter" is shown for the
// variant "Songstarters".
struct TagRow {
  std::string_view label;
  std::string_view id;
  std::string_view variant;
};

// Rows must follow the order of SpliceTag. A swapped pair would still compile but give both
// categories the other's label and id.
constexpr std::array<TagRow, kTagCount> kTagRows{{
    {"Drums", "62e4d5d5-4063-4fe0-a8ca-6a11619e8ed5", "Drums"},
    {"Songstarter", "a7f4d673-9938-4643-a214-54ef944e67fa", "Songstarters"},
    {"Bass", "842a2218-1221-4f96-9413-608c83d054f1", "Bass"},
    {"Synths", "d5b91338-6269-4dde-9448-e1dbc3cf1ac5", "Synths"},
    {"Vocals", "8d201ce4-4a78-4684-8afd-467fa2ea109c", "Vocals"},
    {"FX", "107d2914-6ad5-4de3-a60b-9be20b24b4e1", "FX"},
    {"Pads", "79b2c789-4686-4f23-a20a-a347e7505125", "Pads"},
    {"Keys", "cf642cbd-c86f-4f10-b2c1-79192912b9df", "Keys"},
    {"Guitar", "bdda9fa9-e4eb-4ec5-9593-7885f9c8ddba", "Guitar"},
    {"Strings", "37601a83-36a3-4213-8d90-6f1a8dc81d9f", "Strings"},
    {"Brass", "6ee76ea2-73c8-4788-9a27-9460281dfdbe", "Brass"},
}};

const TagRow& row(SpliceTag tag) { return kTagRows.at(static_cast<std::size_t>(tag)); }

}  // namespace

std::string_view tag_label(SpliceTag tag) { return row(tag).label; }
std::string_view tag_label(std::optional<SpliceTag> tag) { return tag ? tag_label(*tag) : std::string_view("All"); }
std::string_view tag_id(SpliceTag tag) { return row(tag).id; }
std::string_view tag_variant_name(SpliceTag tag) { return row(tag).variant; }

std::uint8_t tag_index(std::optional<SpliceTag> tag) {
  return tag ? static_cast<std::uint8_t>(*tag) : kAllTagIndex;
}

// Undoes tag_index: 0 to 10 give back their category, while 11, the index of no category, gives
// none.
std::optional<SpliceTag> tag_from_index(std::uint8_t index) {
  if (index >= kTagCount) return std::nullopt;
  return static_cast<SpliceTag>(index);
}

std::string debug_string(const SpliceSample& sample) {
  const std::string bpm = core::debug_option(sample.bpm);
  const std::string key = core::debug_option(sample.key);
  // Doubled braces are fmt's escape and print as single ones.
  return fmt::format("SpliceSample {{ uuid: {}, name: {}, bpm: {}, key: {}, preview_url: {}, pack_name: {}, pack_url: {} }}",
                     core::quoted(sample.uuid), core::quoted(sample.name), bpm, key,
                     core::quoted(sample.preview_url), core::quoted(sample.pack_name),
                     core::quoted(sample.pack_url));
}

}  // namespace splice_browse
