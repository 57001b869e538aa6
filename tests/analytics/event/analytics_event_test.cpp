/*
 * Checks how an analytics event collects its properties and how the context of an installation
 * joins them. Builder calls such as prop, channel and with_context are chained on temporary
 * events, and the tests read the outcome through properties(), where the order of keys is part of
 * the value. The context tests build ContextCells from a staged environment, an executable path
 * and a scripted runner, so the machine's own variables and commands play no part.
 */
#include "analytics/event/analytics_event.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/event/context.hpp"
#include "analytics/fake_environment.hpp"
#include "platform/scripted_runner.hpp"
#include "analytics/target.hpp"

namespace {

using analytics::event::AnalyticsEvent;
using analytics_test::environment_of;
using test_support::ScriptedRunner;
using nlohmann::json;

// Signed integers are refused at compile time; unsigned ones of every width
// are taken.
template <typename T>
concept TakesProp = requires(AnalyticsEvent event, T value) { std::move(event).prop("k", value); };
// A refused type makes the requires expression false instead of breaking the build, which lets
// these asserts cover calls that must not compile. Even signed char is refused, although it could
// be promoted or converted to an accepted type.
static_assert(!TakesProp<int>);
static_assert(!TakesProp<std::int64_t>);
static_assert(!TakesProp<signed char>);
static_assert(TakesProp<std::uint8_t>);
static_assert(TakesProp<std::size_t>);
static_assert(TakesProp<std::uint64_t>);
static_assert(TakesProp<unsigned long long>);

struct PropCase {
  std::string_view name;
  AnalyticsEvent event;
  json expected;
};

// Every case sets the single key k on a fresh event, then compares both the value and its JSON
// type with a json built by hand.
TEST(AnalyticsEvent, PropStoresEachKindAsItsJsonValue) {
  std::string owned = "owned text";
  const std::string lvalue = "borrowed text";
  std::vector<PropCase> cases;
  cases.push_back({"bool", AnalyticsEvent("e").prop("k", true), json(true)});
  // A string literal decays to const char*, and the language prefers turning a pointer into bool
  // over a user-defined conversion to a string class. Without separate handling of literals this
  // value would be stored as true.
  cases.push_back({"string literal is a string, not true", AnalyticsEvent("e").prop("k", "text"), json("text")});
  cases.push_back({"owned string", AnalyticsEvent("e").prop("k", std::move(owned)), json("owned text")});
  cases.push_back({"string lvalue", AnalyticsEvent("e").prop("k", lvalue), json("borrowed text")});
  cases.push_back({"string_view", AnalyticsEvent("e").prop("k", std::string_view("view")), json("view")});
  cases.push_back({"u64 max", AnalyticsEvent("e").prop("k", std::numeric_limits<std::uint64_t>::max()),
                   json(std::numeric_limits<std::uint64_t>::max())});
  // The expected 42u must be unsigned as well, because the loop compares types and a plain 42
  // would be a signed JSON number.
  cases.push_back({"size_t", AnalyticsEvent("e").prop("k", std::size_t{42}), json(42u)});
  cases.push_back({"float 1.5", AnalyticsEvent("e").prop("k", 1.5), json(1.5)});
  // 0.25 has an exact binary form, so widening the float to double changes nothing and the values
  // compare equal. A value such as 0.1f would not match 0.1.
  cases.push_back({"single precision", AnalyticsEvent("e").prop("k", 0.25f), json(0.25)});
  // JSON has no way to write NaN or the infinities. The event must hold a real null, not a
  // floating-point value that only turns into null when dumped; the type check in the loop tells
  // the two apart.
  cases.push_back({"NaN", AnalyticsEvent("e").prop("k", std::numeric_limits<double>::quiet_NaN()), json(nullptr)});
  cases.push_back({"infinity", AnalyticsEvent("e").prop("k", std::numeric_limits<double>::infinity()), json(nullptr)});
  cases.push_back({"negative infinity", AnalyticsEvent("e").prop("k", -std::numeric_limits<float>::infinity()),
                   json(nullptr)});
  for (const PropCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT ends the whole test, so a case with a missing key stops here before at() can
    // throw.
    ASSERT_EQ(c.event.properties().size(), 1u);
    const json& value = c.event.properties().at("k");
    EXPECT_EQ(value, c.expected);
    // nlohmann compares numbers across its number types, so 42 and 42u are equal there. Only the
    // type shows which one was stored.
    EXPECT_EQ(value.type(), c.expected.type());
  }
}

TEST(AnalyticsEvent, UnsignedValuesAreUnsignedNumbers) {
  // The count needs the suffix in 7u because prop refuses int, while channel accepts the plain
  // literal 255 and still has to store it as unsigned.
  AnalyticsEvent event = AnalyticsEvent("e").prop("count", 7u).channel(255);
  EXPECT_TRUE(event.properties().at("count").is_number_unsigned());
  EXPECT_EQ(event.properties().at("channel"), json(255u));
  EXPECT_TRUE(event.properties().at("channel").is_number_unsigned());
}

// The second call changes the type as well, from string to bool, and the size of 1 shows that no
// second entry for k was added.
TEST(AnalyticsEvent, LaterPropReplacesTheEarlierValue) {
  AnalyticsEvent event = AnalyticsEvent("bounce_started").prop("k", "first").prop("k", false);
  EXPECT_EQ(event.name(), "bounce_started");
  ASSERT_EQ(event.properties().size(), 1u);
  EXPECT_EQ(event.properties().at("k"), json(false));
}

// Gives the keys in iteration order, which the order tests compare with a literal list.
std::vector<std::string> keys_of(const AnalyticsEvent& event) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : event.properties()) keys.push_back(key);
  return keys;
}

// Whatever shows an event lists its keys as the code set them; setting a key
// again changes its value where it stands.
TEST(AnalyticsEventOrder, KeysKeepTheOrderOfTheirFirstSetting) {
  struct Case {
    std::string_view name;
    AnalyticsEvent event;
    std::vector<std::string> keys;
    // The expected text pins the values together with the order, which the key list alone would
    // not do.
    std::string dump;
  };
  std::vector<Case> cases;
  cases.push_back({"against the alphabet",
                   AnalyticsEvent("e").prop("slot", 0u).channel(2).prop("direction", "later"),
                   {"slot", "channel", "direction"},
                   R"({"slot":0,"channel":2,"direction":"later"})"});
  // z is set first, then a, then z again: the value becomes "again" but z stays ahead of a. An
  // erase followed by an insert would give a, z.
  cases.push_back({"a key set again stays first",
                   AnalyticsEvent("e").prop("z", 1u).prop("a", true).prop("z", "again"),
                   {"z", "a"},
                   R"({"z":"again","a":true})"});
  cases.push_back({"the channel set again stays in the middle",
                   AnalyticsEvent("e").prop("m", 1u).channel(1).prop("b", 2u).channel(7),
                   {"m", "channel", "b"},
                   R"({"m":1,"channel":7,"b":2})"});
  AnalyticsEvent written = AnalyticsEvent("e").prop("y", 1u).prop("x", 2u);
  // Writing through the map follows the same order rule as prop: y exists and keeps its first
  // place, w is new and goes to the end. It also takes signed values such as -3, which prop
  // refuses.
  written.properties()["y"] = -3;
  written.properties()["w"] = 4;
  cases.push_back({"written through the map", std::move(written), {"y", "x", "w"}, R"({"y":-3,"x":2,"w":4})"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(c.event), c.keys);
    // The dump goes through ordered_json because a plain nlohmann::json object sorts its keys by
    // name and would hide the order under test.
    EXPECT_EQ(nlohmann::ordered_json(c.event.properties()).dump(), c.dump);
  }
}

TEST(AnalyticsEventOrder, EqualityComparesKeysInOrder) {
  const AnalyticsEvent ab = AnalyticsEvent("e").prop("a", 1u).prop("b", 2u);
  EXPECT_EQ(ab.properties(), AnalyticsEvent("e").prop("a", 1u).prop("b", 2u).properties());
  // The same two pairs in the other order count as different, so code that compares property maps
  // must also set its keys in the same order.
  EXPECT_NE(ab.properties(), AnalyticsEvent("e").prop("b", 2u).prop("a", 1u).properties());
}

// An event stays a plain value: assigning one over another takes its keys in
// their order and leaves the source as it was.
TEST(AnalyticsEventOrder, AssignmentCopiesTheKeysInOrder) {
  const AnalyticsEvent source = AnalyticsEvent("source").prop("b", 2u).prop("a", "x");
  // The target shares the key a with the source but has it in first place. After the assignment a
  // must come second, as in the source, so reusing old places would fail the test.
  AnalyticsEvent target = AnalyticsEvent("target").prop("a", 9u).prop("c", true).prop("d", false);
  target = source;
  EXPECT_EQ(target.name(), "source");
  EXPECT_EQ(keys_of(target), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(target.properties(), source.properties());
  EXPECT_TRUE(target.properties().contains("a"));
  EXPECT_FALSE(target.properties().contains("c"));
  // A write to the copy must not reach the source, whose b stays 2, so the two may not share
  // storage.
  target.properties()["b"] = 5;
  EXPECT_EQ(source.properties().at("b"), json(2u));
}

class AnalyticsEventContext : public ::testing::Test {
 protected:
  AnalyticsEventContext()
      : runner_(ScriptedRunner::printing("rules: evdev\nlayout:     us,de\n")),
        cells_(analytics::event::DetectionSources{
            .environment = environment_of({{"TERM", "xterm-ghostty"}}),
            .executable_path = [] { return std::optional<std::string>("/usr/bin/velko-sampler"); },
            .runner = &runner_,
        }) {}

  // The cells keep a pointer to the runner, so the runner must be declared first: members are
  // built in this order and destroyed in reverse.
  ScriptedRunner runner_;
  analytics::event::ContextCells cells_;
};

TEST_F(AnalyticsEventContext, AddsTheInstallationsContext) {
  AnalyticsEvent event = AnalyticsEvent("app_started").with_context(cells_);
  const auto& p = event.properties();
  EXPECT_EQ(p.at("app_version"), "0.16.0");
  EXPECT_EQ(p.at("environment"), "production");
  EXPECT_EQ(p.at("os"), std::string(analytics::kOsName));
  EXPECT_EQ(p.at("arch"), std::string(analytics::kArchName));
  EXPECT_EQ(p.at("app_type"), "binary");
  EXPECT_EQ(p.at("terminal_client"), "ghostty");
  // The layout is compared with the cell's own answer instead of a literal, since the command that
  // is asked differs between systems.
  EXPECT_EQ(p.at("keyboard_layout"), cells_.keyboard_layout());
  EXPECT_FALSE(p.contains("terminal_version")) << "no version: no key at all";
  // With the seven keys checked above, this size rules out any further key in the context.
  EXPECT_EQ(p.size(), 7u);
}

// The context overwrites os, which was set before it, while the later prop overwrites the arch
// that the context brought. The last call wins for the value, the first one for the place.
TEST_F(AnalyticsEventContext, ReplacesEarlierKeysAndKeepsLaterOnes) {
  AnalyticsEvent event =
      AnalyticsEvent("e").prop("os", "plan9").prop("mine", 1u).with_context(cells_).prop("arch", "sparc");
  const auto& p = event.properties();
  EXPECT_EQ(p.at("os"), std::string(analytics::kOsName));
  EXPECT_EQ(p.at("arch"), "sparc");
  EXPECT_EQ(p.at("mine"), json(1u));
  // The caller's keys set before keep their places; the context follows.
  EXPECT_EQ(keys_of(event), (std::vector<std::string>{"os", "mine", "app_version", "environment", "arch", "app_type",
                                                      "terminal_client", "keyboard_layout"}));
}

// TERM_PROGRAM_VERSION is present here, so the context gains the key terminal_version, which it
// omits when the variable is missing.
TEST(AnalyticsEventContextVersion, TheTerminalVersionGoesAlongWhenThereIsOne) {
  ScriptedRunner runner = ScriptedRunner::printing("");
  analytics::event::ContextCells cells(analytics::event::DetectionSources{
      .environment = environment_of({{"TERM_PROGRAM", "WezTerm"}, {"TERM_PROGRAM_VERSION", "20240203"}}),
      .executable_path = [] { return std::optional<std::string>(); },
      .runner = &runner,
  });
  AnalyticsEvent event = AnalyticsEvent("e").with_context(cells);
  EXPECT_EQ(event.properties().at("terminal_version"), "20240203");
  EXPECT_EQ(event.properties().at("terminal_client"), "wezterm");
}

// Each name is checked only on the platforms listed; on another system or processor that
// comparison drops out.
TEST(AnalyticsEventTarget, NamesThisBuildsSystemAndProcessor) {
#if defined(__linux__)
  EXPECT_EQ(analytics::kOsName, "linux");
#elif defined(__APPLE__)
  EXPECT_EQ(analytics::kOsName, "macos");
#endif
#if defined(__x86_64__)
  EXPECT_EQ(analytics::kArchName, "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(analytics::kArchName, "aarch64");
#endif
}

}  // namespace
