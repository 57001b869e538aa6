#pragma once
// The analytics service's event-capture client: turns capture events into
// the service's wire format and posts them to its "/i/v0/e/" path, one
// event as one JSON object, a batch as an array of them.
//
// Each object has, in this order: "api_key" (the project key), "event",
// "$distinct_id", "properties" (the event's own, then the library's
// "$lib", "$lib_version" and its three parts as numbers) and "timestamp"
// (null: the service stamps events on arrival).
//
// A response outside 200-299 is a failure ("HTTP 503 Service Unavailable"),
// as are connection, name, TLS and time-out failures. Nothing is retried.
// The project key travels only in "api_key"; no error text carries it.
//
// One client per worker thread; it blocks for one request at a time.

#include <chrono>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "analytics/event/properties.hpp"
#include "core/error.hpp"

namespace analytics {

inline constexpr std::string_view kCapturePath = "/i/v0/e/";
inline constexpr std::string_view kLibraryName = "velko-sampler";

// The unit of upload. It carries no time stamp and no id of its own.
struct CaptureEvent {
  std::string event;
  std::string distinct_id;
  event::Properties properties;
};

class CaptureClient {
 public:
  virtual ~CaptureClient() = default;
  // Sends one event as one object.
  [[nodiscard]] virtual core::Result<void> capture(const CaptureEvent& event) = 0;
  // Sends the events as one array, in order (also an array of one).
  [[nodiscard]] virtual core::Result<void> capture_batch(std::span<const CaptureEvent> events) = 0;
};

// The body of a single capture: one compact JSON object.
std::string capture_body(std::string_view project_key, const CaptureEvent& event);
// The body of a batch: a compact JSON array of those objects.
std::string batch_body(std::string_view project_key, std::span<const CaptureEvent> events);

struct HttpClientOptions {
  // The service's base address without a trailing slash.
  std::string base_url;
  std::string project_key;
  // For each whole request.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // A stop request aborts the request under way; it then fails.
  std::stop_token stop{};
};

// The client over HTTP (libcurl). Fails when the capture address does not
// pass the scheme rule (https, or http to this machine only), so the key
// never crosses a network in clear.
[[nodiscard]] core::Result<std::unique_ptr<CaptureClient>> make_http_client(HttpClientOptions options);

}  // namespace analytics
