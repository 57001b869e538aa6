/*
 * Checks the quoting used to show strings and paths in messages: double quotes around the text,
 * with escapes for whatever would be unreadable or ambiguous. Strings and paths have to give the
 * same result, and debug_option puts that form inside Some(...) or gives None.
 */
#include "core/quoted.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

TEST(CoreQuoted, EscapesLikeTheDebugForm) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"plain", "kick.wav"sv, R"("kick.wav")"sv},
      {"empty", ""sv, R"("")"sv},
      {"quote and backslash", R"(a"b\c)"sv, R"("a\"b\\c")"sv},
      {"single quote stays", "it's"sv, R"("it's")"sv},
      {"short escapes", "\n\r\t"sv, R"("\n\r\t")"sv},
      {"NUL", "a\0b"sv, R"("a\0b")"sv},
      {"other controls in hex without leading zeros", "\x01\x1B\x7F"sv, R"("\u{1}\u{1b}\u{7f}")"sv},
      {"C1 control", "\xC2\x85"sv, R"("\u{85}")"sv},
      {"non-ASCII text unchanged", "Caf\xC3\xA9 \xF0\x9F\xA5\x81"sv, "\"Caf\xC3\xA9 \xF0\x9F\xA5\x81\""sv},
      {"invalid bytes in upper-case hex", "bad\xFF\xFE"sv, R"("bad\xFF\xFE")"sv},
      {"each byte of a truncated sequence", "\xE2\x82!"sv, R"("\xE2\x82!")"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::quoted(c.input), c.expected);
    EXPECT_EQ(core::quoted(std::filesystem::path(std::string(c.input))), c.expected);
  }
}

TEST(CoreQuoted, FitsIntoFormattedMessages) {
  const std::filesystem::path from = "/old/My \"Kit\"";
  const std::string to = "/new/kit";
  EXPECT_EQ(fmt::format("Migration: moved {} \u2192 {}", core::quoted(from), core::quoted(to)),
            R"(Migration: moved "/old/My \"Kit\"" → "/new/kit")");
  // A literal converts to both a string view and a path, so this also checks that the call is not
  // ambiguous.
  EXPECT_EQ(core::quoted("literal"), R"("literal")");
}

TEST(CoreQuoted, DebugOptionWrapsTheDebugForm) {
  EXPECT_EQ(core::debug_option(std::optional<std::string>("kick.wav")), R"(Some("kick.wav"))");
  EXPECT_EQ(core::debug_option(std::optional<std::string>("a\"b")), R"(Some("a\"b"))");
  // The input holds a real tab, while the raw string expects a backslash and a t.
  EXPECT_EQ(core::debug_option(std::optional<std::filesystem::path>("/tmp/x\ty")), R"(Some("/tmp/x\ty"))");
  // Values that are not text go in without quotes.
  EXPECT_EQ(core::debug_option(std::optional<int>(-3)), "Some(-3)");
  EXPECT_EQ(core::debug_option(std::optional<bool>(true)), "Some(true)");
  EXPECT_EQ(core::debug_option(std::optional<std::string>()), "None");
  EXPECT_EQ(core::debug_option(std::optional<std::filesystem::path>()), "None");
}

}  // namespace
