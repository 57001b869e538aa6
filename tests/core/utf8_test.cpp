/*
 * Checks UTF-8 validation, lossy decoding, encoding and the removal of control characters against
 * exact byte sequences. One table drives both is_valid_utf8 and from_utf8_lossy, so the two cannot
 * disagree about which input is broken. Encoding is checked as a round trip through append_utf8
 * and decode_utf8_step.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// U+FFFD, the replacement character, in its three-byte encoding.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFffd;
  return out;
}

struct LossyCase {
  const char* name;
  // The sv suffix on the literals keeps their full length, so input with a NUL inside arrives
  // whole.
  std::string_view input;
  bool valid;
  // Equal to the input when that is valid.
  std::string lossy;
};

TEST(CoreUtf8, ValidityAndLossyDecodingAgree) {
  // The longest start of a sequence that could still have become valid gives one replacement, and
  // other bad bytes give one each. F0 9F 98 before a letter is such a start and gives one; in E0
  // 80 80 the 80 cannot follow E0, so the three bytes give three.
  const std::vector<LossyCase> cases = {
      {"empty", ""sv, true, ""},
      {"ascii with NUL", "a\0b"sv, true, std::string("a\0b", 3)},
      {"two-byte", "caf\xC3\xA9"sv, true, "caf\xC3\xA9"},
      {"four-byte emoji", "\xF0\x9F\xA5\x81"sv, true, "\xF0\x9F\xA5\x81"},
      {"last scalar U+10FFFF", "\xF4\x8F\xBF\xBF"sv, true, "\xF4\x8F\xBF\xBF"},
      {"just below the surrogates", "\xED\x9F\xBF"sv, true, "\xED\x9F\xBF"},
      {"just above the surrogates", "\xEE\x80\x80"sv, true, "\xEE\x80\x80"},
      {"lone continuation between letters", "a\x80" "b"sv, false, "a" + replaced(1) + "b"},
      {"byte FF", "\xFF"sv, false, replaced(1)},
      {"byte F5 cannot start a sequence", "\xF5\x80"sv, false, replaced(2)},
      {"overlong two-byte NUL", "\xC0\x80"sv, false, replaced(2)},
      {"overlong three-byte", "\xE0\x80\x80"sv, false, replaced(3)},
      {"surrogate", "\xED\xA0\x80"sv, false, replaced(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false, replaced(4)},
      {"truncated four-byte then letter is one replacement", "\xF0\x9F\x98" "a"sv, false,
       replaced(1) + "a"},
      {"truncated at the end", "ok\xE2\x82"sv, false, "ok" + replaced(1)},
      {"broken lead before a good sequence", "\xC2\xC2\xA9"sv, false, replaced(1) + "\xC2\xA9"},
  };
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(core::from_utf8_lossy(c.input), c.lossy);
  }
}

TEST(CoreUtf8, AppendEncodesEveryLength) {
  // One code point for each encoded length, from one byte to four.
  const std::vector<std::pair<char32_t, std::string_view>> cases = {
      {U'A', "A"}, {U'\u00E9', "\xC3\xA9"}, {U'\u20AC', "\xE2\x82\xAC"}, {U'\U0001F941', "\xF0\x9F\xA5\x81"}};
  for (const auto& [code_point, encoded] : cases) {
    SCOPED_TRACE(encoded);
    std::string out;
    core::append_utf8(out, code_point);
    EXPECT_EQ(out, encoded);
    // Decoding the fresh output must give back the same code point and use up exactly the bytes
    // written.
    const core::Utf8Step step = core::decode_utf8_step(out);
    EXPECT_TRUE(step.valid);
    EXPECT_EQ(step.code_point, code_point);
    EXPECT_EQ(step.length, encoded.size());
  }
}

TEST(CoreUtf8, StripControlCharsKeepsPrintableText) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string expected;
  };
  // The filter has to judge code points, not bytes: next-line is C2 85 and goes, while the
  // no-break space C2 A0 has the same first byte and stays.
  const std::vector<Case> cases = {
      {"escape sequence loses its ESC", "red\x1B[31m"sv, "red[31m"},
      {"tabs and line breaks go", "a\tb\r\nc"sv, "abc"},
      {"NUL and DEL go", "a\0b\x7F"sv, "ab"},
      {"C1 next-line goes", "a\xC2\x85" "b"sv, "ab"},
      {"letters, spaces and no-break space stay", "Caf\xC3\xA9 kit\xC2\xA0" "01"sv,
       "Caf\xC3\xA9 kit\xC2\xA0" "01"},
      {"invalid bytes become replacements", "port\xFF"sv, "port" + replaced(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::strip_control_chars(c.input), c.expected);
  }
}

}  // namespace
