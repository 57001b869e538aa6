// The conversion of mix samples into the ten device formats.
#include "audio/engine/sample_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using audio::engine::SampleFormat;

// One converted sample, widened to long double for comparison (exact for
// every integer of up to 64 bits).
long double convert_one(SampleFormat format, float x) {
  // Holds exactly one sample, so sample_bytes must agree with the size of the type read back
  // below, or the memcpy would run past the end.
  std::vector<std::byte> out(audio::engine::sample_bytes(format));
  const float in[] = {x};
  audio::engine::write_samples(format, in, out.data());
  // The argument only selects T and its value is ignored. Copying the bytes out avoids reading a
  // byte buffer through a pointer of another type.
  const auto read = [&]<typename T>(T) {
    T value;
    std::memcpy(&value, out.data(), sizeof(T));
    return static_cast<long double>(value);
  };
  switch (format) {
    case SampleFormat::I8:
      return read(std::int8_t{});
    case SampleFormat::I16:
      return read(std::int16_t{});
    case SampleFormat::I32:
      return read(std::int32_t{});
    case SampleFormat::I64:
      return read(std::int64_t{});
    case SampleFormat::U8:
      return read(std::uint8_t{});
    case SampleFormat::U16:
      return read(std::uint16_t{});
    case SampleFormat::U32:
      return read(std::uint32_t{});
    case SampleFormat::U64:
      return read(std::uint64_t{});
    case SampleFormat::F32:
      return read(float{});
    case SampleFormat::F64:
      return read(double{});
  }
  // Reached only if the value is none of the listed formats, since each case returns.
  return 0;
}

// Full scale of the 32-bit and 64-bit signed formats. kTwo63 - 1 differs from kTwo63 only where
// long double has at least 64 bits of precision.
constexpr long double kTwo31 = 2147483648.0L;
constexpr long double kTwo63 = 9223372036854775808.0L;
// Ordered comparisons with NaN are false, so limiting to a range does not by itself settle the
// result; the integer cases below pin it to silence.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  std::string name;
  SampleFormat format;
  float input;
  long double expected;
};

TEST(RenderPathFormat, ConvertsEveryFormatAtFullScaleWithSaturation) {
  // Signed formats scale by half their range and then limit: for i8, 0.5 × 128 = 64, while 1.0 ×
  // 128 = 128 becomes 127 and -1.0 reaches -128 exactly. Unsigned formats are the signed result
  // moved up by half the range, so u8 gives 128 for silence and 0 for -1. Float formats are not
  // limited, so 2.0 stays 2.0.
  const std::vector<Case> cases = {
      {"i8 silence", SampleFormat::I8, 0.0f, 0},
      {"i8 half", SampleFormat::I8, 0.5f, 64},
      {"i8 +1 is limited", SampleFormat::I8, 1.0f, 127},
      {"i8 -1", SampleFormat::I8, -1.0f, -128},
      {"i8 2.0", SampleFormat::I8, 2.0f, 127},
      {"i8 NaN", SampleFormat::I8, kNaN, 0},
      {"i16 +1", SampleFormat::I16, 1.0f, 32767},
      {"i16 -1", SampleFormat::I16, -1.0f, -32768},
      {"i16 -3.0", SampleFormat::I16, -3.0f, -32768},
      {"i16 NaN", SampleFormat::I16, kNaN, 0},
      {"i32 half", SampleFormat::I32, 0.5f, kTwo31 / 2},
      {"i32 +1", SampleFormat::I32, 1.0f, kTwo31 - 1},
      {"i32 -1", SampleFormat::I32, -1.0f, -kTwo31},
      {"i32 NaN", SampleFormat::I32, kNaN, 0},
      {"i64 2.0", SampleFormat::I64, 2.0f, kTwo63 - 1},
      {"i64 -1", SampleFormat::I64, -1.0f, -kTwo63},
      {"i64 NaN", SampleFormat::I64, kNaN, 0},
      {"u8 silence", SampleFormat::U8, 0.0f, 128},
      {"u8 +1", SampleFormat::U8, 1.0f, 255},
      {"u8 -1", SampleFormat::U8, -1.0f, 0},
      {"u16 silence", SampleFormat::U16, 0.0f, 32768},
      {"u16 +1", SampleFormat::U16, 1.0f, 65535},
      {"u16 -1", SampleFormat::U16, -1.0f, 0},
      {"u16 2.0", SampleFormat::U16, 2.0f, 65535},
      {"u16 NaN is the signed 0, silence", SampleFormat::U16, kNaN, 32768},
      {"u32 silence", SampleFormat::U32, 0.0f, kTwo31},
      {"u32 +1", SampleFormat::U32, 1.0f, 2 * kTwo31 - 1},
      {"u64 silence", SampleFormat::U64, 0.0f, kTwo63},
      {"u64 -1", SampleFormat::U64, -1.0f, 0},
      {"f32 unchanged", SampleFormat::F32, 0.25f, 0.25L},
      {"f32 2.0 passes", SampleFormat::F32, 2.0f, 2.0L},
      {"f64 widened", SampleFormat::F64, -0.125f, -0.125L},
      {"f64 2.0 passes", SampleFormat::F64, 2.0f, 2.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality works for the float formats too, because 0.25, -0.125 and 2.0 have exact
    // binary forms.
    EXPECT_EQ(convert_one(c.format, c.input), c.expected);
  }
}

// Silence is not all zero bytes in the unsigned formats, where it is the middle of the range, so
// write_silence has to depend on the format just as write_samples does.
TEST(RenderPathFormat, SilenceIsTheConversionOfZeroInEveryFormat) {
  for (const SampleFormat format : audio::engine::kAllSampleFormats) {
    SCOPED_TRACE(std::string(audio::engine::format_name(format)));
    const std::size_t size = audio::engine::sample_bytes(format);
    // The fill is nonzero while the converted buffer starts at zero, so a byte that write_silence
    // leaves untouched shows up wherever the conversion yields another value. Three samples also
    // check the step from one sample to the next.
    std::vector<std::byte> silence(3 * size, std::byte{0x5A});
    audio::engine::write_silence(format, 3, silence.data());
    const std::vector<float> zeros(3, 0.0f);
    std::vector<std::byte> converted(3 * size);
    audio::engine::write_samples(format, zeros, converted.data());
    // Compares raw bytes, which needs no type per format and is stricter for floats: -0.0 would
    // equal 0.0 as a number but differs here.
    EXPECT_EQ(silence, converted);
  }
}

}  // namespace
