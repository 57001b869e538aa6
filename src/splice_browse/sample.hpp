#pragma once
// The online catalogue's categories and result rows, shared by the search
// worker, the browse state, the browser overlay and the download jobs.
// Plain values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace splice_browse {

// The eleven catalogue categories in their fixed order; "no tag" (an empty
// optional) means all of them.
enum class SpliceTag : std::uint8_t { Drums, Songstarters, Bass, Synths, Vocals, FX, Pads, Keys, Guitar, Strings, Brass };

inline constexpr std::size_t kTagCount = 11;
// The one-byte form of an optional tag: 0 to 10 the tags, 11 all.
inline constexpr std::uint8_t kAllTagIndex = 11;

inline constexpr std::array<SpliceTag, kTagCount> kAllTags{
    SpliceTag::Drums, SpliceTag::Songstarters, SpliceTag::Bass,   SpliceTag::Synths,  SpliceTag::Vocals, SpliceTag::FX,
    SpliceTag::Pads,  SpliceTag::Keys,         SpliceTag::Guitar, SpliceTag::Strings, SpliceTag::Brass};

// "Drums", "Songstarter", ... as the user sees them.
std::string_view tag_label(SpliceTag tag);
// The label of an optional tag: "All" when absent.
std::string_view tag_label(std::optional<SpliceTag> tag);
// The catalogue service's own id of the category, sent unchanged.
std::string_view tag_id(SpliceTag tag);
// The variant name, for debug lines.
std::string_view tag_variant_name(SpliceTag tag);

std::uint8_t tag_index(std::optional<SpliceTag> tag);
// None for 11 and anything above.
std::optional<SpliceTag> tag_from_index(std::uint8_t index);

// One result row of a search.
struct SpliceSample {
  std::string uuid;       // empty when the reply had none
  std::string name;       // "Unknown" when the reply had none
  std::optional<std::uint16_t> bpm;
  std::optional<std::string> key;
  std::string preview_url;  // never empty
  std::string pack_name;    // "Unknown Pack" when the reply had none
  std::string pack_url;     // the sample's page on the catalogue's web site

  friend bool operator==(const SpliceSample&, const SpliceSample&) = default;
};

// The debug form: the fields by name.
std::string debug_string(const SpliceSample& sample);

}  // namespace splice_browse
