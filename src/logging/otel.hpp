#pragma once
// OTLP log export: the program's log records, as OTLP log records over
// HTTP (JSON), to the analytics service's "/i/v1/logs" path with the project
// key as bearer token.
//
// `run` builds the export once at start-up when analytics is enabled in the
// settings (switching analytics off later leaves it running), installs its
// sink with the filter the log-filter variable gives ("warn" without it)
// plus the noise filters, reports how export started, and shuts it down at
// a normal quit, after state.json is saved and before analytics is told to
// quit. The error path skips the shutdown; what is queued is then lost.
//
// The noise filters keep the records of the network and telemetry
// machinery out of every log output, whatever the log-filter variable says:
// the HTTP client's roles (protocol core, client, HTTP/2, TLS, runtime, I/O)
// and the exporter's (API, OTLP exporter, SDK, events). The exporter logs
// its own failures under those targets, so they are never exported.
//
// Main thread, but for the sink, which any logging thread reaches.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

#include "analytics/environment.hpp"
#include "logging/log.hpp"
#include "logging/otel_processor.hpp"
#include "logging/otel_settings.hpp"

namespace logging::otel {

inline constexpr std::string_view kTarget = "velko_sampler::logging::otel";

inline constexpr std::array<std::string_view, 10> kNoiseTargets = {
    "velko_sampler::net::http",       "velko_sampler::net::client",    "velko_sampler::net::http2",
    "velko_sampler::net::tls",        "velko_sampler::net::runtime",   "velko_sampler::net::io",
    "velko_sampler::telemetry::api",  "velko_sampler::telemetry::otlp", "velko_sampler::telemetry::sdk",
    "velko_sampler::telemetry::events",
};

// The whole final flush at shutdown gets this long; what is unsent by then
// is dropped, so a dead or hanging service cannot hold the quit.
inline constexpr std::chrono::milliseconds kShutdownDeadline{std::chrono::seconds(2)};

// The log provider: the batch processor and the sink that feeds it. Its
// sink is installed with install(); destruction removes the sink first,
// then drops what is queued and joins the exporter without a request.
// Posts one encoded export request; a stop request aborts it.
using PostExport = std::function<core::Result<void>(std::string body, std::stop_token stop)>;

class Provider {
 public:
  Provider(ExportSettings settings, PostExport post);
  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // Installs the sink with `filter` (replacing an earlier installation).
  void install(Filter filter);
  // Removes the sink; records logged afterwards are not exported.
  void uninstall();

  // Removes the sink and sends what is queued within `deadline`.
  [[nodiscard]] core::Result<void> shut_down(std::chrono::milliseconds deadline = kShutdownDeadline);

  const ExportSettings& settings() const { return settings_; }
  std::size_t queued() const { return processor_->queued(); }

 private:
  class Sink;

  const ExportSettings settings_;
  std::unique_ptr<BatchProcessor> processor_;
  std::shared_ptr<Sink> sink_;
  std::optional<std::uint64_t> sink_id_;
};

using ProviderHandle = std::shared_ptr<Provider>;

// Posts to `settings`' endpoint with its headers and time-out over HTTP; a
// response outside 200-299 is a failure. The default transport.
PostExport http_export(const ExportSettings& settings);

using TransportFactory = std::function<PostExport(const ExportSettings&)>;

// The provider for the analytics service under `environment`. When the
// exporter cannot be built (an endpoint the scheme rule refuses), writes
// "Failed to create OTLP log exporter: {}" and a line feed to `console` and
// returns none.
std::optional<ProviderHandle> build_otel_provider(const analytics::Environment& environment, std::FILE* console = stderr,
                                                  const TransportFactory& transport = http_export);

// `filter` with the ten noise targets silenced.
Filter apply_noise_filters(Filter filter);

// The start-up record: "OTLP logging initialized, sending to {host:port}".
void log_otel_with_bridge(const Provider& provider);
// The warning for a logging set-up in which records written through the
// plain facade would not reach the export. This build has one facade, so
// `run` never needs it.
void log_otel_without_bridge();

// Shuts the provider down (nothing without one): the sink goes, what is
// queued is sent within kShutdownDeadline, the exporter stops. A failure is
// logged as "Failed to shutdown OTLP logger: {}". The handle is released.
void shutdown(std::optional<ProviderHandle>& provider);

}  // namespace logging::otel
