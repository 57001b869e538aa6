/*
 * Reads variables through a replaceable lookup and drops values that are not valid UTF-8, so
 * callers cannot tell those from absent ones.
 */
#include "analytics/environment.hpp"

#include <cstdlib>
#include <utility>

#include "core/utf8.hpp"

namespace analytics {

Environment::Environment(Lookup lookup) : lookup_(std::move(lookup)) {}

Environment Environment::process() {
  return Environment([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because later changes to the environment may invalidate getenv's pointer.
    return std::string(value);
  });
}

std::optional<std::string> Environment::get(std::string_view name) const {
  std::optional<std::string> value = lookup_(std::string(name));
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace analytics
