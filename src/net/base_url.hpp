#pragma once
// The built-in addresses of the outside services, each overridable from the
// environment so that tests and private builds point elsewhere. The built-in
// hosts lie under the reserved .invalid domain: the project owner sets the
// real ones for release builds. Any thread.

#include <string>
#include <string_view>

#include "analytics/environment.hpp"

namespace net {

enum class Service { Storage, Analytics, Catalogue };

inline constexpr std::string_view kBuiltInStorageBaseUrl = "https://storage.velko-zuzuzir.invalid";
inline constexpr std::string_view kStorageBaseUrlVariable = "VELKO_STORAGE_BASE_URL";
// Event capture, feature flags and log export.
inline constexpr std::string_view kBuiltInAnalyticsBaseUrl = "https://analytics.velko-zuzuzir.invalid";
inline constexpr std::string_view kAnalyticsBaseUrlVariable = "VELKO_ANALYTICS_BASE_URL";
// The online catalogue: its GraphQL service ("/graphql") and the web pages
// of its samples share one base.
inline constexpr std::string_view kBuiltInCatalogueBaseUrl = "https://catalogue.velko-zuzuzir.invalid";
inline constexpr std::string_view kCatalogueBaseUrlVariable = "VELKO_CATALOGUE_BASE_URL";

// The service's base address without a trailing slash: the environment's
// value when set and not empty (one trailing slash dropped), else the
// built-in one.
std::string resolve_base_url(Service service, const analytics::Environment& environment);

// resolve_base_url over the process environment.
std::string base_url(Service service);

}  // namespace net
