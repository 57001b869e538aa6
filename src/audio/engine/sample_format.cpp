/*
 * Turns float samples into the bytes of a format picked at run time. A switch on the format
 * chooses a template instance once per call, so the loop over the samples has no format test in
 * it. Each value passes through convert, which leaves floating-point types unscaled and sends
 * integers through to_signed, with to_unsigned shifting that result. Integer silence takes the
 * same path, so it equals what write_samples gives for 0.0.
 */
#include "audio/engine/sample_format.hpp"

#include <cstring>
#include <limits>
#include <type_traits>

#include "core/saturating.hpp"

namespace audio::engine {
namespace {

// x × 2^(bits − 1), saturated to the signed type; computed in double so that
// the 32- and 64-bit scales keep their precision.
template <typename Signed>
Signed to_signed(float x) noexcept {
  // The minimum is an exact power of two and the maximum is not, so negating the minimum gives an
  // exact scale: 128 for 8 bits. Then 0.5 becomes 64 and -1.0 becomes -128, while 1.0 gives 128
  // and is held at 127 by the saturating cast.
  constexpr double kScale = -static_cast<double>(std::numeric_limits<Signed>::min());
  return core::saturating_cast<Signed>(static_cast<double>(x) * kScale);
}

// The signed conversion of the same width, moved up by half the range.
template <typename Unsigned>
Unsigned to_unsigned(float x) noexcept {
  using Signed = std::make_signed_t<Unsigned>;
  constexpr Unsigned kOffset = Unsigned{1} << (std::numeric_limits<Unsigned>::digits - 1);
  // The shift works for negative values because the sum is taken modulo the range: in 8 bits -1.0
  // is -128, seen as 128, and 128 + 128 is cut to 0 by the outer cast. Likewise 0.0 gives 128 and
  // 1.0 gives 255.
  return static_cast<Unsigned>(static_cast<Unsigned>(to_signed<Signed>(x)) + kOffset);
}

template <typename T>
T convert(float x) noexcept {
  // The floating-point types are tested first because std::is_signed_v holds for them too. Their
  // values are not clipped to ±1.0.
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(x);
  } else if constexpr (std::is_signed_v<T>) {
    return to_signed<T>(x);
  } else {
    return to_unsigned<T>(x);
  }
}

template <typename T>
void write_as(std::span<const float> samples, std::byte* out) noexcept {
  for (const float x : samples) {
    const T value = convert<T>(x);
    // Copied bytewise because `out` need not be aligned for T.
    std::memcpy(out, &value, sizeof(T));
    out += sizeof(T);
  }
}

template <typename T>
void fill_as(T value, std::size_t count, std::byte* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, &value, sizeof(T));
    out += sizeof(T);
  }
}

}  // namespace

std::size_t sample_bytes(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  // Reached only by a value outside the enumerators; 4 agrees with the "f32" that format_name
  // falls back to.
  return 4;
}

std::string_view format_name(SampleFormat format) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  return "f32";
}

void write_samples(SampleFormat format, std::span<const float> samples, std::byte* out) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return write_as<std::int8_t>(samples, out);
    case SampleFormat::I16:
      return write_as<std::int16_t>(samples, out);
    case SampleFormat::I32:
      return write_as<std::int32_t>(samples, out);
    case SampleFormat::I64:
      return write_as<std::int64_t>(samples, out);
    case SampleFormat::U8:
      return write_as<std::uint8_t>(samples, out);
    case SampleFormat::U16:
      return write_as<std::uint16_t>(samples, out);
    case SampleFormat::U32:
      return write_as<std::uint32_t>(samples, out);
    case SampleFormat::U64:
      return write_as<std::uint64_t>(samples, out);
    case SampleFormat::F32:
      return write_as<float>(samples, out);
    case SampleFormat::F64:
      return write_as<double>(samples, out);
  }
}

void write_silence(SampleFormat format, std::size_t count, std::byte* out) noexcept {
  switch (format) {
    case SampleFormat::I8:
      return fill_as(convert<std::int8_t>(0.0f), count, out);
    case SampleFormat::I16:
      return fill_as(convert<std::int16_t>(0.0f), count, out);
    case SampleFormat::I32:
      return fill_as(convert<std::int32_t>(0.0f), count, out);
    case SampleFormat::I64:
      return fill_as(convert<std::int64_t>(0.0f), count, out);
    case SampleFormat::U8:
      return fill_as(convert<std::uint8_t>(0.0f), count, out);
    case SampleFormat::U16:
      return fill_as(convert<std::uint16_t>(0.0f), count, out);
    case SampleFormat::U32:
      return fill_as(convert<std::uint32_t>(0.0f), count, out);
    case SampleFormat::U64:
      return fill_as(convert<std::uint64_t>(0.0f), count, out);
    case SampleFormat::F32:
      return fill_as(0.0f, count, out);
    case SampleFormat::F64:
      return fill_as(0.0, count, out);
  }
}

}  // namespace audio::engine
