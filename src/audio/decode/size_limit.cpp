/*
 * Turns the two bounds on decoded audio, a length in seconds and a count of samples, into one
 * limit for a given stream, and words the refusal when it is passed. The sample limit and the
 * limit named in the message apply the same smaller-of-two rule, so a change to one must be made
 * in the other.
 */
#include "audio/decode/size_limit.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace audio::decode {
namespace {

// Both factors are widened first, as a 32-bit product could wrap for extreme rates and channel
// counts.
std::uint64_t samples_per_second(std::uint32_t sample_rate, std::uint32_t channels) {
  return std::uint64_t{sample_rate} * std::uint64_t{channels};
}

// At 48000 Hz and 6 channels, 268435456 / 288000 gives 932 s, shown as "15m32s"; 44100 Hz stereo
// would allow 3043 s, so the 1800 s bound wins. The zero check prevents a division by zero.
std::uint64_t limit_seconds(std::uint32_t sample_rate, std::uint32_t channels) {
  const std::uint64_t per_second = samples_per_second(sample_rate, channels);
  if (per_second == 0) return kMaxDecodedSeconds;
  return std::min(kMaxDecodedSeconds, kMaxDecodedSamples / per_second);
}

}  // namespace

std::uint64_t max_decoded_samples(std::uint32_t sample_rate, std::uint32_t channels) {
  const std::uint64_t per_second = samples_per_second(sample_rate, channels);
  if (per_second == 0) return kMaxDecodedSamples;
  // 30 minutes of even the widest stream stays far below 2^64.
  return std::min(kMaxDecodedSamples, kMaxDecodedSeconds * per_second);
}

core::Error too_long_to_load(std::optional<std::uint64_t> seconds, std::uint32_t sample_rate,
                             std::uint32_t channels) {
  const std::string limit = length_text(limit_seconds(sample_rate, channels));
  const std::string length = seconds ? length_text(*seconds) : "more than " + limit;
  return core::Error(fmt::format("File too long to load: {} (limit {})", length, limit));
}

// 3725 s gives "1h02m", dropping the 5 s, and 0 gives "0s".
std::string length_text(std::uint64_t seconds) {
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds % 3600 / 60;
  const std::uint64_t rest = seconds % 60;
  if (hours > 0) return fmt::format("{}h{:02}m", hours, minutes);
  if (minutes == 0) return fmt::format("{}s", rest);
  if (rest == 0) return fmt::format("{}m", minutes);
  return fmt::format("{}m{:02}s", minutes, rest);
}

}  // namespace audio::decode
