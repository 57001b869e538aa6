#pragma once
// StemType: which part of a pad's sample plays: the whole sample, one of the
// four stems the separation tool makes, or a mix of some of them. The values
// and the names are stored (the session's `channel_stems`), so both are
// file-format contracts; the labels are what the interface shows and what
// analytics events report. Pure; any thread.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace audio::stems {

enum class StemType : std::uint8_t {
  All = 0,  // the whole sample; never separated
  Vocals = 1,
  Drums = 2,
  Bass = 3,
  Other = 4,
  NoVocals = 5,   // drums + bass + other
  NoDrums = 6,    // vocals + bass + other
  NoBass = 7,     // vocals + drums + other
  DrumsBass = 8,  // drums + bass
};

inline constexpr std::size_t kStemTypeCount = 9;

// The stored names in value order: also the JSON form and the debug form.
inline constexpr std::array<std::string_view, kStemTypeCount> kStemTypeNames{
    "All", "Vocals", "Drums", "Bass", "Other", "NoVocals", "NoDrums", "NoBass", "DrumsBass"};

std::string_view name(StemType stem);
// "ALL", "VOX", "DRM", "BAS", "OTH", "NO VOX", "NO DRM", "NO BAS", "D+B".
std::string_view label(StemType stem);

// The basic stems a selection is made of, in mixing order (the first is
// copied, the others are added to it): Vocals..Other consist of themselves,
// All of nothing.
std::span<const StemType> components(StemType stem);

// Exactly one of the nine names, case-sensitive.
std::optional<StemType> stem_type_from_name(std::string_view name);
// The value with this number, when it is below 9.
std::optional<StemType> stem_type_from_index(std::uint64_t index);

// JSON: the name in a string, matched exactly. Anything else is an error
// (the reader of a whole file decides what one bad entry costs).
core::Result<StemType> read_json(const json::Node& node, json::Tag<StemType>);
void write_json(json::Writer& out, StemType stem);
// The same from a project file's buffered content, which also holds the
// value's number: 0 to 8 is accepted, a larger integer is
// "invalid value: integer `9`, expected variant index 0 <= i < 9".
core::Result<StemType> read_json_buffered(const json::Node& node, json::Tag<StemType>);

}  // namespace audio::stems

// Formats as the name, the form log lines use.
template <>
struct fmt::formatter<audio::stems::StemType> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(audio::stems::StemType stem, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(audio::stems::name(stem), ctx);
  }
};
