#pragma once
// A fixed analytics::Environment for tests: exactly the given variables are
// present, with raw values (so invalid UTF-8 can be staged).

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "analytics/environment.hpp"

namespace analytics_test {

using Variables = std::map<std::string, std::string>;

inline analytics::Environment environment_of(Variables variables) {
  return analytics::Environment(
      [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      });
}

}  // namespace analytics_test
