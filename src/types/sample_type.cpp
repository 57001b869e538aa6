#include "types/sample_type.hpp"

#include <array>

namespace types {
namespace {

struct Names {
  SampleType type;
  std::string_view log;
  std::string_view stored;
};

// Indexed by the type's number.
constexpr std::array<Names, kSampleTypeCount> kNames = {{
    {SampleType::Kick, "Kick", "KICK"},
    {SampleType::Snare, "Snare", "SNARE"},
    {SampleType::Hihat, "Hihat", "HIHAT"},
    {SampleType::OneShot, "OneShot", "ONE_SHOT"},
}};

// A number outside the four (only a bad cast makes one) reads as OneShot, the
// kind of everything unrecognised.
const Names& names_of(SampleType type) {
  const auto index = static_cast<std::size_t>(type);
  return kNames[index < kSampleTypeCount ? index : static_cast<std::size_t>(SampleType::OneShot)];
}

}  // namespace

std::string_view log_name(SampleType type) { return names_of(type).log; }

std::string_view stored_name(SampleType type) { return names_of(type).stored; }

std::optional<SampleType> sample_type_from_stored_name(std::string_view name) {
  for (const Names& names : kNames) {
    if (names.stored == name) return names.type;
  }
  return std::nullopt;
}

std::optional<SampleType> sample_type_from_index(std::size_t index) {
  if (index >= kSampleTypeCount) return std::nullopt;
  return kNames[index].type;
}

}  // namespace types
