/*
 * Turns float samples into the bytes of a 16-bit WAV file and can put them on disk. `write_pcm16`
 * calls `encode_pcm16`, which converts each sample with `to_pcm16`, and hands the finished buffer
 * to `replace_file`. The whole file is built in memory first, so a bad format is reported before
 * the disk is touched.
 */
#include "audio/wav/pcm16.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/wav/file_output.hpp"
#include "audio/wav/header.hpp"
#include "core/quoted.hpp"
#include "core/saturating.hpp"

namespace audio::wav {
namespace {

constexpr std::uint16_t kBitsPerSample = 16;
constexpr double kFullScale = 32767.0;

}  // namespace

std::int16_t to_pcm16(float sample) noexcept {
  // Tested before the clamp, because NaN compares false with both limits and would pass through
  // it.
  if (std::isnan(sample)) return 0;
  const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
  // 0.5 scales to 16383.5 and is stored as 16384; -1 becomes -32767, so -32768 does not occur.
  return core::saturating_round<std::int16_t>(clamped * kFullScale);
}

core::Result<std::vector<std::uint8_t>> encode_pcm16(std::span<const float> samples,
                                                     std::uint16_t channels,
                                                     std::uint32_t sample_rate) {
  const SampleFormat format{.format_tag = kFormatPcm,
                            .channels = channels,
                            .sample_rate = sample_rate,
                            .bits_per_sample = kBitsPerSample};
  // Checked here so that the message counts samples instead of bytes. Zero channels would divide
  // by zero, so that case is left to `encode_header` to refuse.
  if (channels != 0 && samples.size() % channels != 0) {
    return core::fail(fmt::format("{} samples are not a whole number of {}-channel frames",
                                  samples.size(), channels));
  }
  auto header = encode_header(format, std::uint64_t{samples.size()} * 2);
  if (!header) return std::unexpected(std::move(header).error());

  std::vector<std::uint8_t> bytes;
  bytes.reserve(kHeaderSize + samples.size() * 2);
  bytes.insert(bytes.end(), header->begin(), header->end());
  for (float sample : samples) {
    // The unsigned cast keeps the two's complement bits for the byte split: -32767 is 0x8001 and
    // is stored as 01 80.
    const auto value = static_cast<std::uint16_t>(to_pcm16(sample));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

core::Result<void> write_pcm16(const std::filesystem::path& path, std::span<const float> samples,
                               std::uint16_t channels, std::uint32_t sample_rate) {
  // A lambda, so the text is only formatted when a step fails.
  const auto context = [&] {
    return fmt::format("Failed to write WAV file {}", core::quoted(path));
  };
  auto bytes = encode_pcm16(samples, channels, sample_rate);
  if (!bytes) return core::fail(std::move(bytes).error().context(context()));
  if (auto written = replace_file(path, *bytes); !written) {
    return core::fail(std::move(written).error().context(context()));
  }
  return {};
}

}  // namespace audio::wav
