#pragma once
// How much audio one decode may load. A decoded sample lives in memory as
// 32-bit floats, so a long recording (a 2 GB WAV holds over three hours of
// CD audio) would take gigabytes: a decode keeps at most 30 minutes at the
// file's own rate and channel count, and never more than 1 GiB of floats,
// whichever is smaller. A file announced longer than that is refused before
// any audio is decoded; one that turns out longer while decoding is refused
// when it passes the bound. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace audio::decode {

inline constexpr std::uint64_t kMaxDecodedSeconds = 30 * 60;
inline constexpr std::uint64_t kMaxDecodedSamples = (std::uint64_t{1} << 30) / sizeof(float);

// The most interleaved samples a decode at this rate and channel count keeps;
// an unknown (0) rate or channel count leaves the 1 GiB bound alone.
std::uint64_t max_decoded_samples(std::uint32_t sample_rate, std::uint32_t channels);

// "File too long to load: 3h22m (limit 30m)", with the file's announced
// length, or "more than" the limit when the file only showed its length by
// passing the bound while decoding.
core::Error too_long_to_load(std::optional<std::uint64_t> seconds, std::uint32_t sample_rate,
                             std::uint32_t channels);

// A length in whole units, cut rather than rounded: "3h22m" (minutes from
// one hour on), "31m12s", "30m", "45s".
std::string length_text(std::uint64_t seconds);

}  // namespace audio::decode
