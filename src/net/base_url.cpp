#include "net/base_url.hpp"

namespace net {

namespace {

struct ServiceRow {
  std::string_view built_in;
  std::string_view variable;
};

ServiceRow row(Service service) {
  switch (service) {
    case Service::Storage: return {kBuiltInStorageBaseUrl, kStorageBaseUrlVariable};
    case Service::Catalogue: return {kBuiltInCatalogueBaseUrl, kCatalogueBaseUrlVariable};
  }
  return {kBuiltInStorageBaseUrl, kStorageBaseUrlVariable};
}

}  // namespace

std::string resolve_base_url(Service service, const analytics::Environment& environment) {
  const ServiceRow service_row = row(service);
  std::optional<std::string> value = environment.get(service_row.variable);
  if (!value || value->empty()) return std::string(service_row.built_in);
  if (value->ends_with('/')) value->pop_back();
  return *value;
}

std::string base_url(Service service) { return resolve_base_url(service, analytics::Environment::process()); }

}  // namespace net
