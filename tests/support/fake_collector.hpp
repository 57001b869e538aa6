#pragma once
// A fake of the analytics service's collector: takes every POST (event
// capture at "/i/v0/e/", OTLP logs at "/i/v1/logs", or any other path an
// endpoint variable names) and answers 200 with an empty JSON object, as
// the service does. Faults of the FakeHttpServer machinery replace the
// answer on single paths. velko-fake-server's `collector` mode serves it.
//
// FakeCollector runs one in-process on 127.0.0.1 (port 0 by default) for
// tests, and reads back what arrived.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http.hpp"

namespace test_support {

inline constexpr std::string_view kCapturePath = "/i/v0/e/";
inline constexpr std::string_view kLogsPath = "/i/v1/logs";

HttpHandler collector();

// The collector for velko-fake-server: the same, after writing "collector
// started at {Unix time in seconds}" to standard error, the origin of the
// request log's "t" to within a millisecond, so that a check can set the
// log's times against a client's clock.
HttpHandler collector_mode();

class FakeCollector {
 public:
  explicit FakeCollector(int port = 0) : server_(collector(), port) {}

  std::string base_url() const { return server_.base_url(); }
  FakeHttpServer& server() { return server_; }

  // The bodies of the requests to `path`, parsed (null for a body that is
  // no JSON), in arrival order.
  std::vector<nlohmann::json> bodies(std::string_view path) const;
  // The events of the capture requests in arrival order, a batch's events
  // one by one: each is the whole wire object.
  std::vector<nlohmann::json> events() const;
  // "name" per capture request: the event's name for a single object,
  // "[a,b]" for a batch.
  std::vector<std::string> capture_lines() const;
  // The messages of every OTLP log record that arrived at `path`.
  std::vector<std::string> log_messages(std::string_view path = kLogsPath) const;

  bool wait_for_requests(std::size_t count, std::chrono::milliseconds at_most) const {
    return server_.wait_for_requests(count, at_most);
  }

 private:
  FakeHttpServer server_;
};

}  // namespace test_support
