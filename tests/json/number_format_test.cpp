/*
 * Checks the text that format_f32 and format_f64 give for numbers. Two tables fix the layout,
 * above all the exponents at which plain notation gives way to scientific, which differ between
 * the two widths. A last test runs random floats through format_f32, reads the text back and
 * measures its digits against std::to_chars.
 */
#include "json/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A float is written plainly from exponent -6 to 12 and scientifically outside that range: 1e12f
// gives 1000000000000.0, but 1e13f gives 1e13. Plain text keeps a decimal point even for whole
// numbers, while scientific text has one only when more digits follow.
TEST(JsonNumberFormat, FloatsTakeTheShortestFormOfTheFloat) {
  struct Case {
    const char* name;
    float value;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"tenth is not widened to double digits", 0.1f, "0.1"},
      {"integral value keeps .0", 1.0f, "1.0"},
      {"hundred", 100.0f, "100.0"},
      {"twenty thousand", 20000.0f, "20000.0"},
      {"duck threshold", 0.05f, "0.05"},
      {"duck attack", 0.0025f, "0.0025"},
      {"duck release", 0.26f, "0.26"},
      {"zero", 0.0f, "0.0"},
      {"negative zero", -0.0f, "-0.0"},
      {"negative", -1.5f, "-1.5"},
      {"many digits", 1.2345678f, "1.2345678"},
      {"2^24", 16777216.0f, "16777216.0"},
      {"largest plain (exponent 12), closest of two shortest", 5339999700000.0f, "5339999600000.0"},
      {"exponent 12, one digit", 1e12f, "1000000000000.0"},
      {"exponent 13 goes scientific", 1e13f, "1e13"},
      {"scientific with digits", 2.816025e14f, "2.816025e14"},
      {"large", 1e20f, "1e20"},
      {"largest float", std::numeric_limits<float>::max(), "3.4028235e38"},
      {"small plain (exponent -4)", 0.00024414062f, "0.00024414062"},
      {"exponent -6 stays plain for a float", 1e-6f, "0.000001"},
      {"exponent -7 goes scientific", 1e-7f, "1e-7"},
      {"tiny with digits", 1.5e-7f, "1.5e-7"},
      {"subnormal", -2.47e-43f, "-2.47e-43"},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::format_f32(c.value), c.expected);
  }
}

// For a double the plain range is -5 to 15, so 1e-6 is scientific here though plain as a float.
// Widening a float first brings out digits the float did not need: 0.1f becomes
// 0.10000000149011612.
TEST(JsonNumberFormat, DoublesTakeTheShortestFormOfTheDouble) {
  struct Case {
    const char* name;
    double value;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"tenth", 0.1, "0.1"},
      {"integral value keeps .0", 1.0, "1.0"},
      {"the float tenth widened", static_cast<double>(0.1f), "0.10000000149011612"},
      {"decimal", 123456.789, "123456.789"},
      {"largest plain (exponent 15)", 9.0608011534336e15, "9060801153433600.0"},
      {"exponent 15, one digit", 1e15, "1000000000000000.0"},
      {"exponent 16 goes scientific", 1e16, "1e16"},
      {"negative scientific", -2.109808898695963e16, "-2.109808898695963e16"},
      {"large", 1e20, "1e20"},
      {"largest double", std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {"exponent -5 stays plain", 1e-5, "0.00001"},
      {"exponent -6 goes scientific for a double", 1e-6, "1e-6"},
      {"tiny with digits", 1.5e-7, "1.5e-7"},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"negative zero", -0.0, "-0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::format_f64(c.value), c.expected);
  }
}

// Over many bit patterns: the text reads back as the same float, and it has
// no more significant digits than the shortest form the library finds.
TEST(JsonNumberFormat, FloatTextReadsBackExactlyAndIsShortest) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::uint32_t> bits;
  int checked = 0;
  while (checked < 20000) {
    // Drawing bit patterns rather than values spreads the samples over all exponents, subnormals
    // included. Infinities and NaNs come up too; they are skipped without being counted, so 20000
    // finite floats are tested.
    const auto value = std::bit_cast<float>(bits(random));
    if (!std::isfinite(value)) continue;
    ++checked;
    const std::string text = json::format_f32(value);
    SCOPED_TRACE(text);

    float back = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
    // The whole text has to be consumed; from_chars would otherwise stop quietly at the first
    // character it cannot use.
    ASSERT_EQ(parsed.ptr, text.data() + text.size());
    // Compared as bits, since == would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value));

    char shortest[64];
    // to_chars writes no terminating NUL, so the length of the view comes from the returned end.
    const char* end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    const std::string_view reference(shortest, static_cast<std::size_t>(end - shortest));
    // Counts from the first nonzero digit to the last nonzero one, leaving out sign, point and
    // exponent, so that plain and scientific layouts can be compared. "100.0" and "1e+02" both
    // give 1, "0.0025" gives 2, and zero gives 0.
    const auto significant = [](std::string_view s) {
      std::size_t digits = 0;
      bool leading = true;
      std::size_t last_nonzero = 0;
      for (char c : s.substr(0, s.find('e'))) {
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        ++digits;
        if (c != '0') last_nonzero = digits;
      }
      return last_nonzero;
    };
    ASSERT_EQ(significant(text), significant(reference));
  }
}

}  // namespace
