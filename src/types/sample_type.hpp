#pragma once
// The kind of a sample: kick, snare, hi-hat, or any other one-shot. The
// numbers are fixed (the classifier's outputs are indexed by them) and the
// stored names are written to the session file and the sample library, so
// both are file-format contracts. Pure; callable from any thread.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace types {

enum class SampleType : std::uint8_t { Kick = 0, Snare = 1, Hihat = 2, OneShot = 3 };

inline constexpr std::size_t kSampleTypeCount = 4;

// The value's name as log texts show it: "Kick", "Snare", "Hihat", "OneShot".
std::string_view log_name(SampleType type);

// The name written to disk: "KICK", "SNARE", "HIHAT", "ONE_SHOT".
std::string_view stored_name(SampleType type);

// The inverse of stored_name: exactly those four texts, case-sensitive.
std::optional<SampleType> sample_type_from_stored_name(std::string_view name);

// The type with this number (a classifier output index), when it is below 4.
std::optional<SampleType> sample_type_from_index(std::size_t index);

}  // namespace types

// Formats as the log name.
template <>
struct fmt::formatter<types::SampleType> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(types::SampleType type, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(types::log_name(type), ctx);
  }
};
