/*
 * Asks the analytics detection for the installation type, given this process's environment and
 * executable path, and compares the answer with the app-bundle name.
 */
#include "update/app_bundle.hpp"

#include <optional>
#include <string>

#include "analytics/environment.hpp"
#include "analytics/event/detect.hpp"
#include "platform/executable_path.hpp"

namespace update {

bool is_running_in_app_bundle() {
  std::optional<std::string> executable;
  if (const auto path = platform::executable_path()) executable = path->string();
  return analytics::event::detect_app_type(analytics::Environment::process(), executable) == "macos_app_bundle";
}

}  // namespace update
