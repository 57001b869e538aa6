/*
 * Builds the export's settings out of built-in values and environment variables, and cuts a URL
 * down to host and port. export_settings starts from the defaults in ExportSettings, settles and
 * checks the endpoint, then lays headers, time-out, batching and resource over them; a refused
 * endpoint is its one failure. Lists of key=value pairs go through parse_key_values and are merged
 * by put, where a later value replaces an earlier one, so the order of the calls decides which
 * source wins.
 */
#include "logging/otel_settings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "analytics/target.hpp"
#include "core/version.hpp"
#include "net/http.hpp"

namespace logging::otel {
namespace {

// The result is a view into the caller's text and must not outlive it. The casts matter because
// std::isspace is undefined for negative values, which a signed char can hold.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A positive decimal count; none for anything else.
std::optional<std::uint64_t> positive_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view digits = trim(*text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole trimmed text has to be the number: "512" gives 512, while "10s" stops at the "s",
  // "-5" has no leading digit and a value beyond 64 bits is out of range. Each of these gives
  // none, so the caller keeps its default.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
  return value;
}

// The first of the variables that is set.
std::optional<std::string> first_set(const analytics::Environment& environment, std::string_view specific,
                                     std::string_view general) {
  // Presence decides, not content: when the specific variable is set to something unusable, the
  // general one is still not consulted.
  if (auto value = environment.get(specific)) return value;
  return environment.get(general);
}

// Sets `key` to `value`, in place when the key is there already.
void put(KeyValues& pairs, std::string key, std::string value) {
  auto found = std::ranges::find(pairs, key, &KeyValues::value_type::first);
  if (found != pairs.end()) {
    // Replacing in place keeps the pair's position, so "Authorization" stays first even when its
    // value changes.
    found->second = std::move(value);
  } else {
    pairs.emplace_back(std::move(key), std::move(value));
  }
}

std::string endpoint_from(std::string_view analytics_base_url, const analytics::Environment& environment) {
  // An empty variable counts as unset and falls through to the next source.
  if (auto endpoint = environment.get("OTEL_EXPORTER_OTLP_LOGS_ENDPOINT"); endpoint && !endpoint->empty()) {
    return *endpoint;
  }
  if (auto base = environment.get("OTEL_EXPORTER_OTLP_ENDPOINT"); base && !base->empty()) {
    // The standard's path for the signal under a general endpoint.
    if (base->ends_with('/')) base->pop_back();
    return *base + "/v1/logs";
  }
  // kLogsPath brings its own leading slash, so the base must come without a trailing one.
  return std::string(analytics_base_url) + std::string(kLogsPath);
}

KeyValues resource_from(const analytics::Environment& environment) {
  KeyValues resource;
  if (auto detected = environment.get("OTEL_RESOURCE_ATTRIBUTES")) {
    for (auto& [key, value] : parse_key_values(*detected)) put(resource, std::move(key), std::move(value));
  }
  // The program's own attributes go in last so that they win: "service.name=x,team=y" in the
  // environment keeps team but loses x.
  put(resource, "service.name", std::string(core::kProgramName));
  put(resource, "service.version", std::string(core::kVersion));
  put(resource, "deployment.environment", "production");
  put(resource, "host.arch", std::string(analytics::kArchName));
  put(resource, "os.type", std::string(analytics::kOsName));
  return resource;
}

}  // namespace

KeyValues parse_key_values(std::string_view text) {
  KeyValues pairs;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The text moves past the item before the item is examined, so a skipped pair cannot stall the
    // loop.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // The first "=" splits the pair, so "a=b=c" gives key "a" with value "b=c".
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(item.substr(0, eq));
    if (key.empty()) continue;
    put(pairs, std::string(key), std::string(trim(item.substr(eq + 1))));
  }
  return pairs;
}

core::Result<ExportSettings> export_settings(std::string_view analytics_base_url, std::string_view project_key,
                                             const analytics::Environment& environment) {
  ExportSettings settings;
  settings.endpoint = endpoint_from(analytics_base_url, environment);
  // The check runs on the final endpoint, so one taken from a variable meets the same rule as the
  // built-in one.
  if (auto allowed = net::check_url(settings.endpoint); !allowed) return std::unexpected(std::move(allowed).error());

  settings.headers.emplace_back("Authorization", "Bearer " + std::string(project_key));
  if (auto headers = first_set(environment, "OTEL_EXPORTER_OTLP_LOGS_HEADERS", "OTEL_EXPORTER_OTLP_HEADERS")) {
    for (auto& [key, value] : parse_key_values(*headers)) put(settings.headers, std::move(key), std::move(value));
  }
  if (auto timeout = positive_number(first_set(environment, "OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT"))) {
    settings.timeout = std::chrono::milliseconds(*timeout);
  }
  if (auto size = positive_number(environment.get("OTEL_BLRP_MAX_QUEUE_SIZE"))) settings.max_queue_size = *size;
  if (auto size = positive_number(environment.get("OTEL_BLRP_MAX_EXPORT_BATCH_SIZE"))) {
    settings.max_export_batch_size = *size;
  }
  // This waits until both sizes are read. A queue of 100 with the default batch of 512 gives a
  // batch of 100; a queue can never reach a batch size above its own limit.
  settings.max_export_batch_size = std::min(settings.max_export_batch_size, settings.max_queue_size);
  if (auto delay = positive_number(environment.get("OTEL_BLRP_SCHEDULE_DELAY"))) {
    settings.schedule_delay = std::chrono::milliseconds(*delay);
  }
  settings.resource = resource_from(environment);
  return settings;
}

std::string host_and_port(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  std::string scheme(url.substr(0, scheme_end));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information before the last "@" is cut off, so it does not appear in the result.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  // An IPv6 host has colons inside its brackets, so only a colon after the closing bracket starts
  // a port: "[::1]" under http becomes "[::1]:80".
  const bool has_port = colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  if (has_port) return std::string(authority);
  return fmt::format("{}:{}", authority, scheme == "https" ? 443 : 80);
}

}  // namespace logging::otel
