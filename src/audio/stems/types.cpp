/*
 * Converts a stem selection to its stored name, its display label and its list of basic stems, and
 * reads one back from a name, a number or JSON. The name table, the label table and the switch in
 * `components` all follow the enum values, so a new value needs an entry at the matching position
 * in each. The views and spans handed out point to static data and stay valid after the call.
 */
#include "audio/stems/types.hpp"

#include <fmt/format.h>

#include "json/variant.hpp"

namespace audio::stems {
namespace {

constexpr std::array<std::string_view, kStemTypeCount> kLabels{
    "ALL", "VOX", "DRM", "BAS", "OTH", "NO VOX", "NO DRM", "NO BAS", "D+B"};

}  // namespace

// Indexes without a bounds check, so `stem` must be one of the declared values; a raw number goes
// through `stem_type_from_index` first.
std::string_view name(StemType stem) { return kStemTypeNames[static_cast<std::size_t>(stem)]; }

std::string_view label(StemType stem) { return kLabels[static_cast<std::size_t>(stem)]; }

std::optional<StemType> stem_type_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kStemTypeCount; ++i) {
    if (kStemTypeNames[i] == text) return static_cast<StemType>(i);
  }
  return std::nullopt;
}

std::optional<StemType> stem_type_from_index(std::uint64_t index) {
  if (index >= kStemTypeCount) return std::nullopt;
  return static_cast<StemType>(index);
}

core::Result<StemType> read_json(const json::Node& node, json::Tag<StemType>) {
  return json::read_unit_enum<StemType>(node, kStemTypeNames);
}

void write_json(json::Writer& out, StemType stem) {
  json::write_unit_enum(out, stem, kStemTypeNames);
}

core::Result<StemType> read_json_buffered(const json::Node& node, json::Tag<StemType>) {
  // Strings, negative integers and other kinds of node go to the name reader, which accepts them
  // or reports the error.
  if (!node.value().is_number_unsigned()) return read_json(node, json::Tag<StemType>{});
  const std::uint64_t index = node.value().get<std::uint64_t>();
  if (const std::optional<StemType> stem = stem_type_from_index(index)) return *stem;
  return core::fail(node.invalid_value(fmt::format("variant index 0 <= i < {}", kStemTypeCount)));
}

std::span<const StemType> components(StemType stem) {
  using enum StemType;
  // These arrays are static because the returned span only refers to them; local arrays would be
  // gone when the caller reads it.
  static constexpr std::array<StemType, 1> kVocals{Vocals};
  static constexpr std::array<StemType, 1> kDrums{Drums};
  static constexpr std::array<StemType, 1> kBass{Bass};
  static constexpr std::array<StemType, 1> kOther{Other};
  static constexpr std::array<StemType, 3> kNoVocals{Drums, Bass, Other};
  static constexpr std::array<StemType, 3> kNoDrums{Vocals, Bass, Other};
  static constexpr std::array<StemType, 3> kNoBass{Vocals, Drums, Other};
  static constexpr std::array<StemType, 2> kDrumsBass{Drums, Bass};
  switch (stem) {
    case All: return {};
    case Vocals: return kVocals;
    case Drums: return kDrums;
    case Bass: return kBass;
    case Other: return kOther;
    case NoVocals: return kNoVocals;
    case NoDrums: return kNoDrums;
    case NoBass: return kNoBass;
    case DrumsBass: return kDrumsBass;
  }
  // Reached only with a value outside the enumerators, which then has no components, like `All`.
  return {};
}

}  // namespace audio::stems
