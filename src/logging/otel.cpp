/*
 * Connects the logger to a batching exporter that posts records to the analytics service. Once
 * installed, the sink queues accepted records in the processor, whose export callback encodes a
 * batch and passes the body to the transport. Removing the sink comes first in both shutdown and
 * destruction, so nothing feeds the processor while it winds down.
 */
#include "logging/otel.hpp"

#include <mutex>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "analytics/project_key.hpp"
#include "logging/otel_encode.hpp"
#include "net/base_url.hpp"
#include "net/http.hpp"

namespace logging::otel {
namespace {

constexpr Logger kLog{kTarget};

BatchSettings batch_settings(const ExportSettings& settings) {
  return BatchSettings{
      .max_queue_size = settings.max_queue_size,
      .max_export_batch_size = settings.max_export_batch_size,
      .schedule_delay = settings.schedule_delay,
  };
}

}  // namespace

// Called by logging::write with the registry's lock held: it only copies the
// record into the processor's queue.
class Provider::Sink final : public logging::Sink {
 public:
  explicit Sink(BatchProcessor& processor) : processor_(processor) {}
  void write(const Record& record) override { processor_.enqueue(record); }

 private:
  BatchProcessor& processor_;
};

// Initialisation follows the declaration order of the fields: the processor reads settings_, and
// the sink needs the processor. The callback owns its copy of the resource and the transport, so
// it does not reach back into the provider.
Provider::Provider(ExportSettings settings, PostExport post)
    : settings_(std::move(settings)),
      processor_(std::make_unique<BatchProcessor>(
          batch_settings(settings_),
          [resource = settings_.resource, post = std::move(post)](std::span<const Record> records, std::stop_token stop) {
            return post(export_request_body(resource, records), std::move(stop));
          })),
      sink_(std::make_shared<Sink>(*processor_)) {}

Provider::~Provider() {
  // The sink holds a plain reference to the processor. remove_sink waits for a write in progress,
  // so only after it is the processor free to go.
  uninstall();
  processor_.reset();
}

void Provider::install(Filter filter) {
  uninstall();
  sink_id_ = add_sink(sink_, std::move(filter));
}

void Provider::uninstall() {
  // The id is cleared as it is used, which makes repeated calls harmless: install, shut_down and
  // the destructor all come through here.
  if (sink_id_) remove_sink(*std::exchange(sink_id_, std::nullopt));
}

core::Result<void> Provider::shut_down(std::chrono::milliseconds deadline) {
  uninstall();
  return processor_->finish(deadline);
}

std::optional<ProviderHandle> build_otel_provider(const analytics::Environment& environment, std::FILE* console,
                                                  const TransportFactory& transport) {
  core::Result<ExportSettings> settings = export_settings(net::resolve_base_url(net::Service::Analytics, environment),
                                                          analytics::resolve_project_key(environment).value, environment);
  if (!settings) {
    fmt::print(console, "Failed to create OTLP log exporter: {}\n", settings.error().full_message());
    std::fflush(console);
    return std::nullopt;
  }
  // The transport must be built before the next line moves the settings away.
  PostExport post = transport(*settings);
  return std::make_shared<Provider>(std::move(*settings), std::move(post));
}

PostExport http_export(const ExportSettings& settings) {
  std::vector<net::Header> headers = {{"Content-Type", "application/json"}};
  for (const auto& [name, value] : settings.headers) headers.push_back({name, value});
  // Captures copies, because the returned function outlives the settings reference and is called
  // once per batch.
  return [url = settings.endpoint, headers = std::move(headers), timeout = settings.timeout](
             std::string body, std::stop_token stop) -> core::Result<void> {
    net::GetOptions options;
    options.limits.response = timeout;
    options.limits.read = timeout;
    options.stop = std::move(stop);
    core::Result<net::Response> response =
        net::http_request(url, net::Request{.method = "POST", .headers = headers, .body = std::move(body)}, options);
    // Two kinds of failure end up as an error: no response at all, and a response whose status
    // check_status refuses.
    if (!response) return std::unexpected(std::move(response).error());
    return net::check_status(*response);
  };
}

Filter apply_noise_filters(Filter filter) {
  for (std::string_view target : kNoiseTargets) filter.silence(std::string(target));
  return filter;
}

void log_otel_with_bridge(const Provider& provider) {
  kLog.info("OTLP logging initialized, sending to {}", host_and_port(provider.settings().endpoint));
}

void log_otel_without_bridge() {
  kLog.warn(
      "OTLP logging initialized, but records of the plain log facade do not reach the analytics service; "
      "log through the structured facade instead");
}

void shutdown(std::optional<ProviderHandle>& provider) {
  if (!provider) return;
  ProviderHandle handle = std::move(*provider);
  // Moving from an optional leaves it engaged with an empty handle, so the reset is what makes a
  // second shutdown return early.
  provider.reset();
  if (core::Result<void> done = handle->shut_down(); !done) {
    // The provider's sink is already removed here, so this record goes to the other sinks, not to
    // the export that failed.
    kLog.error("Failed to shutdown OTLP logger: {}", done.error().full_message());
  }
}

}  // namespace logging::otel
