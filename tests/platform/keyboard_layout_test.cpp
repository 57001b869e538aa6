/*
 * Checks how two readers turn the output of an outside program into a keyboard layout name, and
 * which command they run to get it. Most tests hand the reader a ScriptedRunner with one fixed
 * result, so no program starts, and compare the returned text; the runner also keeps the first
 * command for the tests that inspect it. Both readers answer "unknown" when the program fails,
 * times out or prints invalid UTF-8, while a name that is present but empty stays an empty string.
 */
#include "platform/keyboard_layout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scripted_runner.hpp"

namespace {

using test_support::ScriptedRunner;

platform::ProcessOutput output(std::string standard_output, int exit_code = 0) {
  platform::ProcessOutput out;
  out.standard_output = std::move(standard_output);
  out.status.exit_code = exit_code;
  return out;
}

// The text is kept usable on purpose: a reader that looked only at standard_output would return a
// layout here, so these cases prove that the time-out counts too.
platform::ProcessOutput timed_out(std::string standard_output) {
  platform::ProcessOutput out;
  out.standard_output = std::move(standard_output);
  out.status.signal = 9;
  out.timed_out = true;
  return out;
}

// Holding a Result lets one table mix programs that ran with programs that could not start.
struct LayoutCase {
  std::string_view name;
  core::Result<platform::ProcessOutput> result;
  std::string_view expected;
};

TEST(PlatformKeyboardLayout, DefaultsAnswerIsTheLastPartOfTheSourceId) {
  // White space is trimmed first, then the part after the last dot is taken: "
  // com.apple.keylayout.ABC \n" gives "ABC". Without a dot the whole text is the name, and a dot
  // at the end leaves an empty name, not "unknown".
  const std::vector<LayoutCase> cases = {
      {"US", output("com.apple.keylayout.US\n"), "US"},
      {"ABC with white space", output("  com.apple.keylayout.ABC \n"), "ABC"},
      {"no dot", output("Dvorak\n"), "Dvorak"},
      {"ends in a dot", output("com.apple.keylayout.\n"), ""},
      {"empty answer", output(""), ""},
      {"failure status", output("com.apple.keylayout.US\n", 1), "unknown"},
      {"not UTF-8", output("com.apple.keylayout.\xff\n"), "unknown"},
      {"timed out", timed_out("com.apple.keylayout.US\n"), "unknown"},
      {"cannot start", core::fail("Failed to start \"/usr/bin/defaults\""), "unknown"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRunner runner(c.result);
    EXPECT_EQ(platform::defaults_keyboard_layout(runner, "/Users/ana"), c.expected);
  }
}

TEST(PlatformKeyboardLayout, DefaultsIsAskedForTheUsersPreferencesWithATimeLimit) {
  ScriptedRunner runner = ScriptedRunner::printing("com.apple.keylayout.US\n");
  EXPECT_EQ(platform::defaults_keyboard_layout(runner, "/Users/ana"), "US");
  ASSERT_TRUE(runner.first_command().has_value());
  const platform::Command command = *runner.first_command();
  EXPECT_EQ(command.program, "/usr/bin/defaults");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"read", "/Users/ana/Library/Preferences/com.apple.HIToolbox",
                                                         "AppleCurrentKeyboardLayoutInputSourceID"}));
  EXPECT_EQ(command.time_limit, platform::kKeyboardLayoutTimeLimit);
  EXPECT_EQ(platform::kKeyboardLayoutTimeLimit, std::chrono::seconds(2));
}

TEST(PlatformKeyboardLayout, DefaultsWithoutAHomeFolderRunsNothing) {
  ScriptedRunner runner = ScriptedRunner::printing("com.apple.keylayout.US\n");
  EXPECT_EQ(platform::defaults_keyboard_layout(runner, std::nullopt), "unknown");
  // The scripted answer would have given "US", so the count shows that the missing home folder is
  // noticed before any command is run.
  EXPECT_EQ(runner.calls(), 0);
}

TEST(PlatformKeyboardLayout, SetxkbmapAnswerIsTheLayoutLine) {
  // Only the value of the "layout:" line counts, with tabs, spaces and carriage returns trimmed:
  // "layout:\tfr \r\n" gives "fr". A list such as "de,us" is kept whole. An empty value gives "",
  // but a missing line gives "unknown".
  const std::vector<LayoutCase> cases = {
      {"us", output("rules:      evdev\nmodel:      pc105\nlayout:     us\n"), "us"},
      {"two layouts", output("rules:      evdev\nlayout:     de,us\nvariant:    nodeadkeys,\n"), "de,us"},
      {"carriage returns", output("layout:\tfr \r\n"), "fr"},
      {"no final line feed", output("model: pc105\nlayout: gb"), "gb"},
      {"empty value", output("layout:\n"), ""},
      {"no layout line", output("rules:      evdev\nmodel:      pc105\n"), "unknown"},
      {"empty answer", output(""), "unknown"},
      {"no display", output("", 1), "unknown"},
      {"not UTF-8", output("layout: \xc3\x28\n"), "unknown"},
      {"timed out", timed_out("layout: us\n"), "unknown"},
      {"no program", core::fail("Failed to start \"setxkbmap\""), "unknown"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRunner runner(c.result);
    EXPECT_EQ(platform::setxkbmap_keyboard_layout(runner), c.expected);
  }
}

TEST(PlatformKeyboardLayout, SetxkbmapIsQueriedWithATimeLimit) {
  ScriptedRunner runner = ScriptedRunner::printing("layout: us\n");
  (void)platform::setxkbmap_keyboard_layout(runner);
  ASSERT_TRUE(runner.first_command().has_value());
  EXPECT_EQ(runner.first_command()->program, "setxkbmap");
  // With -query, setxkbmap prints the current settings and changes none.
  EXPECT_EQ(runner.first_command()->arguments, std::vector<std::string>{"-query"});
  EXPECT_EQ(runner.first_command()->time_limit, platform::kKeyboardLayoutTimeLimit);
}

TEST(PlatformKeyboardLayout, AMissingProgramIsUnknownWithTheRealRunner) {
  // The start itself has to fail here, which it cannot do where the program exists.
  if (std::filesystem::exists("/usr/bin/defaults")) GTEST_SKIP() << "this system has `defaults`";
  platform::SystemProcessRunner runner;
  EXPECT_EQ(platform::defaults_keyboard_layout(runner, "/nonexistent-home"), "unknown");
}

}  // namespace
