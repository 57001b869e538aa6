/*
 * Checks that resolve_project_key prefers a usable key from the environment and otherwise falls
 * back to the built-in one, reporting which of the two it took.
 */
#include "analytics/project_key.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "analytics/fake_environment.hpp"

namespace {

using analytics_test::environment_of;
using analytics_test::Variables;

struct KeyCase {
  std::string_view name;
  Variables variables;
  std::string_view expected;
  analytics::ProjectKeySource source;
};

TEST(AnalyticsProjectKey, TheEnvironmentOverridesTheBuiltInKey) {
  constexpr std::string_view kOwn = "vlk_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
  // An empty value counts as no key here, so setting the variable to nothing does not switch the
  // key off. A value with the byte 0xff, which UTF-8 never contains, falls back in the same way.
  const std::vector<KeyCase> cases = {
      {"unset", {}, analytics::kBuiltInProjectKey, analytics::ProjectKeySource::BuiltIn},
      {"set", {{"VELKO_ANALYTICS_PROJECT_KEY", std::string(kOwn)}}, kOwn, analytics::ProjectKeySource::Environment},
      {"empty", {{"VELKO_ANALYTICS_PROJECT_KEY", ""}}, analytics::kBuiltInProjectKey,
       analytics::ProjectKeySource::BuiltIn},
      {"not UTF-8", {{"VELKO_ANALYTICS_PROJECT_KEY", "vlk_\xff"}}, analytics::kBuiltInProjectKey,
       analytics::ProjectKeySource::BuiltIn},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const analytics::ProjectKey key = analytics::resolve_project_key(environment_of(c.variables));
    EXPECT_EQ(key.value, c.expected);
    // The source is checked on its own because the value alone doesn't say where it came from.
    EXPECT_EQ(key.source, c.source);
  }
}

}  // namespace
