#pragma once
// The analytics project key: the token that names this program's project at
// the analytics service. The analytics worker, the feature-flag fetch and the
// log export's bearer token all use it.
//
// The key is a setting: the built-in value below is a placeholder of the
// service's form (a short prefix, then letters and digits, 47 characters)
// that the project owner replaces for real builds, and the environment
// variable VELKO_ANALYTICS_PROJECT_KEY overrides it, so that tests and
// private builds point elsewhere. The key is a secret of sorts: it is never
// written to a log record.
//
// Pure; callable from any thread.

#include <string>
#include <string_view>

#include "analytics/environment.hpp"

namespace analytics {

inline constexpr std::string_view kBuiltInProjectKey = "vlk_PlaceholderProjectKeySetByTheProjectOwner00";
inline constexpr std::string_view kProjectKeyVariable = "VELKO_ANALYTICS_PROJECT_KEY";

enum class ProjectKeySource { BuiltIn, Environment };

struct ProjectKey {
  std::string value;
  ProjectKeySource source = ProjectKeySource::BuiltIn;
};

// The key from VELKO_ANALYTICS_PROJECT_KEY when that is set to a non-empty
// value (an empty one would only make every upload fail), else the built-in
// key.
ProjectKey resolve_project_key(const Environment& environment);

// resolve_project_key over the process environment.
ProjectKey project_key();

}  // namespace analytics
