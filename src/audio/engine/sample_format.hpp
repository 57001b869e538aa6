#pragma once
// The sample formats an output device can take, and the one conversion from
// the mix's 32-bit float samples into each of them (full scale: 1.0 is the
// largest positive value; integer formats saturate and NaN gives 0; unsigned
// formats are the signed value of the same width plus half the range).
//
// Pure functions on caller-owned memory: the render callback calls them for
// every buffer, so they allocate nothing and take no lock. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace audio::engine {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

inline constexpr SampleFormat kAllSampleFormats[] = {
    SampleFormat::I8,  SampleFormat::I16, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
    SampleFormat::U16, SampleFormat::U32, SampleFormat::U64, SampleFormat::F32, SampleFormat::F64};

// Bytes of one sample.
std::size_t sample_bytes(SampleFormat format) noexcept;

// "i16", "f32", ...
std::string_view format_name(SampleFormat format) noexcept;

// Converts every sample of `samples` and writes them one after another,
// native byte order, to `out`. REQUIRES: `out` holds samples.size() ×
// sample_bytes(format) bytes.
void write_samples(SampleFormat format, std::span<const float> samples, std::byte* out) noexcept;

// Writes `count` samples of the format's silence (0, or the unsigned
// formats' middle value) to `out`.
void write_silence(SampleFormat format, std::size_t count, std::byte* out) noexcept;

}  // namespace audio::engine
