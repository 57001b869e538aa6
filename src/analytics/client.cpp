/*
 * Turns capture events into JSON text and posts it over HTTP. The body functions need no
 * connection and can be used alone; the client adds only the address, the key and the request
 * limits, and sends single events and batches through the same post step. Clients come from
 * make_http_client, which checks the address before one is built.
 */
#include "analytics/client.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "core/version.hpp"
#include "json/document.hpp"
#include "net/http.hpp"

namespace analytics {
namespace {

// One of the version's three dotted parts as a number (0 when missing).
std::uint64_t version_part(std::string_view version, int index) {
  // Drops one leading part per round: for "1.4.2" and index 1, "4.2" is left, and from_chars stops
  // at the next dot with 4. Without leading digits the value stays 0.
  for (int i = 0; i < index; ++i) {
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos) return 0;
    version.remove_prefix(dot + 1);
  }
  std::uint64_t value = 0;
  std::from_chars(version.data(), version.data() + version.size(), value);
  return value;
}

json::Value wire_object(std::string_view project_key, const CaptureEvent& event) {
  json::Value properties = json::Value::object();
  for (const auto& [key, value] : event.properties) properties[key] = json::Value(value);
  // Written after the event's own properties, so an event property with one of these names is
  // overwritten.
  properties["$lib"] = kLibraryName;
  properties["$lib_version"] = core::kVersion;
  properties["$lib_version__major"] = version_part(core::kVersion, 0);
  properties["$lib_version__minor"] = version_part(core::kVersion, 1);
  properties["$lib_version__patch"] = version_part(core::kVersion, 2);

  json::Value object = json::Value::object();
  object["api_key"] = project_key;
  object["event"] = event.event;
  object["$distinct_id"] = event.distinct_id;
  object["properties"] = std::move(properties);
  object["timestamp"] = nullptr;
  return object;
}

// Text from outside (file names in error texts, say) may not be valid UTF-8;
// it is replaced rather than failing the whole upload.
std::string compact(const json::Value& value) {
  // An indent of -1 puts everything on one line. With the default handler, dump would throw on
  // invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Address, key and limits are fixed at construction, so a client serves one project at one
// address.
class HttpCaptureClient final : public CaptureClient {
 public:
  explicit HttpCaptureClient(HttpClientOptions options)
      : url_(options.base_url + std::string(kCapturePath)), key_(std::move(options.project_key)) {
    // The same time-out bounds both the response and each read.
    net_options_.limits.response = options.request_timeout;
    net_options_.limits.read = options.request_timeout;
    net_options_.stop = std::move(options.stop);
  }

  core::Result<void> capture(const CaptureEvent& event) override { return post(capture_body(key_, event)); }
  core::Result<void> capture_batch(std::span<const CaptureEvent> events) override {
    return post(batch_body(key_, events));
  }

 private:
  // Any status outside 200-299 is a failed upload; the response body is
  // never shown (it is the server's, not ours to log).
  core::Result<void> post(std::string body) {
    const net::Request request{
        .method = "POST",
        .headers = {{"Content-Type", "application/json"}},
        .body = std::move(body),
    };
    core::Result<net::Response> response = net::http_request(url_, request, net_options_);
    // No response arrived at all; a response with a failing status is turned into an error by
    // check_status below.
    if (!response) return std::unexpected(std::move(response).error());
    return net::check_status(*response);
  }

  const std::string url_;
  const std::string key_;
  net::GetOptions net_options_;
};

}  // namespace

core::Result<std::unique_ptr<CaptureClient>> make_http_client(HttpClientOptions options) {
  // Checks the same concatenated address that the constructor builds. The constructor does no
  // check itself, so creating a client any other way would skip the rule.
  if (auto allowed = net::check_url(options.base_url + std::string(kCapturePath)); !allowed) {
    return std::unexpected(std::move(allowed).error());
  }
  return std::make_unique<HttpCaptureClient>(std::move(options));
}

std::string capture_body(std::string_view project_key, const CaptureEvent& event) {
  return compact(wire_object(project_key, event));
}

std::string batch_body(std::string_view project_key, std::span<const CaptureEvent> events) {
  json::Value array = json::Value::array();
  // Keeps the order of the span; an empty span gives "[]".
  for (const CaptureEvent& event : events) array.push_back(wire_object(project_key, event));
  return compact(array);
}

}  // namespace analytics
