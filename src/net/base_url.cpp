/*
 * Picks a service's base address: row pairs the built-in one with its environment variable, and
 * resolve_base_url prefers the variable's value unless it is missing or empty.
 */
#include "net/base_url.hpp"

namespace net {
namespace {

struct Row {
  std::string_view built_in;
  std::string_view variable;
};

Row row(Service service) {
  switch (service) {
    case Service::Storage: return {kBuiltInStorageBaseUrl, kStorageBaseUrlVariable};
    case Service::Analytics: return {kBuiltInAnalyticsBaseUrl, kAnalyticsBaseUrlVariable};
    case Service::Catalogue: return {kBuiltInCatalogueBaseUrl, kCatalogueBaseUrlVariable};
  }
  return {kBuiltInStorageBaseUrl, kStorageBaseUrlVariable};
}

}  // namespace

std::string resolve_base_url(Service service, const analytics::Environment& environment) {
  const Row entry = row(service);
  std::optional<std::string> value = environment.get(entry.variable);
  if (!value || value->empty()) return std::string(entry.built_in);
  // Lets a caller append a path that begins with a slash. A value ending in two slashes keeps one.
  if (value->ends_with('/')) value->pop_back();
  return *value;
}

std::string base_url(Service service) { return resolve_base_url(service, analytics::Environment::process()); }

}  // namespace net
