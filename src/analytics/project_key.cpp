/*
 * Picks the analytics project key and records which source it came from, so that callers can tell
 * an override from the built-in value. Nothing is cached: each call looks the variable up again.
 */
#include "analytics/project_key.hpp"

#include <optional>
#include <utility>

namespace analytics {

static_assert(kBuiltInProjectKey.size() == 47, "the service's keys are 47 characters long");

ProjectKey resolve_project_key(const Environment& environment) {
  std::optional<std::string> from_environment = environment.get(kProjectKeyVariable);
  if (from_environment && !from_environment->empty()) {
    return ProjectKey{std::move(*from_environment), ProjectKeySource::Environment};
  }
  return ProjectKey{std::string(kBuiltInProjectKey), ProjectKeySource::BuiltIn};
}

ProjectKey project_key() { return resolve_project_key(Environment::process()); }

}  // namespace analytics
