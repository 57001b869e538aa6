#pragma once
// The settings of the OTLP log export: where records go, with which headers
// and time-out, how they are batched, and the resource that describes this
// program. Built-in values first, then the standard OTLP environment
// variables, read once when the export is built:
//
//   OTEL_EXPORTER_OTLP_LOGS_ENDPOINT   the endpoint, used unchanged
//   OTEL_EXPORTER_OTLP_ENDPOINT        else this base, with "/v1/logs" added
//   OTEL_EXPORTER_OTLP_LOGS_HEADERS    key=value pairs, comma-separated, that
//   OTEL_EXPORTER_OTLP_HEADERS           add or replace headers (the first set
//                                        one of the two)
//   OTEL_EXPORTER_OTLP_LOGS_TIMEOUT    the request time-out in ms (else the
//   OTEL_EXPORTER_OTLP_TIMEOUT           general one)
//   OTEL_BLRP_MAX_QUEUE_SIZE, OTEL_BLRP_MAX_EXPORT_BATCH_SIZE,
//   OTEL_BLRP_SCHEDULE_DELAY (ms)      the batching
//   OTEL_RESOURCE_ATTRIBUTES           key=value pairs under the program's own
//
// A value that does not parse (or a count or time of 0) is ignored. An
// export size above the queue size is reduced to it. The endpoint must pass
// the scheme rule (https, or http to this machine), since the headers carry
// the project key as a bearer token.
//
// Header values are secrets of sorts: nothing here logs them or puts them in
// an error text. Pure.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/environment.hpp"
#include "core/error.hpp"

namespace logging::otel {

inline constexpr std::string_view kLogsPath = "/i/v1/logs";

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct ExportSettings {
  std::string endpoint;
  // "Authorization" first, then those of the environment; no duplicate keys.
  KeyValues headers;
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  std::size_t max_queue_size = 2048;
  std::size_t max_export_batch_size = 512;
  std::chrono::milliseconds schedule_delay{std::chrono::seconds(1)};
  // The resource's attributes in order, without duplicate keys.
  KeyValues resource;
};

// The settings for the analytics service at `analytics_base_url` (no
// trailing slash) with `project_key`, under `environment`. Fails with
// "URL not allowed: {endpoint}" when the endpoint breaks the scheme rule.
[[nodiscard]] core::Result<ExportSettings> export_settings(std::string_view analytics_base_url,
                                                           std::string_view project_key,
                                                           const analytics::Environment& environment);

// "k=v,k2=v2" as pairs: keys and values trimmed, a pair without "=" or with
// an empty key skipped.
KeyValues parse_key_values(std::string_view text);

// "host:port" of an address (the scheme's port when it names none), for the
// start-up record; the address itself when it cannot be read.
std::string host_and_port(std::string_view url);

}  // namespace logging::otel
