#include "net/base_url.hpp"

namespace net {

std::string resolve_base_url(Service service, const analytics::Environment& environment) {
  switch (service) {
    case Service::Storage: {
      std::optional<std::string> value = environment.get(kStorageBaseUrlVariable);
      if (!value || value->empty()) return std::string(kBuiltInStorageBaseUrl);
      if (value->ends_with('/')) value->pop_back();
      return *value;
    }
  }
  return std::string(kBuiltInStorageBaseUrl);
}

std::string base_url(Service service) { return resolve_base_url(service, analytics::Environment::process()); }

}  // namespace net
