/*
 * Checks parse_env_file() on text alone, without changing the environment: one text with the
 * accepted line forms, then a table of texts that must each be refused.
 */
#include "support/test_services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

TEST(TestServicesEnvFile, ParsesNameValueLines) {
  // The order of the result matters too, as the vectors are compared element by element. The CR of
  // the WITH_EQUALS line must not end up in its value.
  const auto parsed = test_services::parse_env_file(
      "# comment\n"
      "\n"
      "PULSE_SERVER=unix:/run/a b/native\n"
      "EMPTY=\n"
      "WITH_EQUALS=a=b\r\n"
      "LAST=no line break");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().full_message();
  EXPECT_EQ(*parsed, (Variables{{"PULSE_SERVER", "unix:/run/a b/native"},
                                {"EMPTY", ""},
                                {"WITH_EQUALS", "a=b"},
                                {"LAST", "no line break"}}));
}

TEST(TestServicesEnvFile, RefusesMalformedLines) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The first text has a good line before the bad one: one malformed line refuses the whole text.
  const Case cases[] = {
      {"no equals sign", "A=1\nJUST_A_NAME\n"}, {"empty name", "=value\n"},
      {"name with a space", "MY VAR=1\n"},      {"name starting with a digit", "1A=1\n"},
      {"export prefix", "export A=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(test_services::parse_env_file(c.text).has_value());
  }
}

}  // namespace
