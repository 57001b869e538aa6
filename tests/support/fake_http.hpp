#pragma once
// A fake HTTP service for the tests, the tools and the checks by hand:
// cpp-httplib on 127.0.0.1, answering every request through a handler (a
// "mode": static files, a collector, a catalogue …), with faults that a test
// or the command line puts on single paths, and a log of every request as
// one JSON line each.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// What a faulted path answers in place of the handler:
//   404, 500       that status with a short HTML page
//   garbage        200 with bytes that are no JSON, no archive, no audio
//   cut            the handler's answer with its whole length announced, then
//                  the connection closed after half of it
//   trickle        the handler's answer one byte every 200 ms
//   hang           the request read, then nothing until the server stops
//   no-length      the handler's answer chunked, with no Content-Length
enum class HttpFault { NotFound, ServerError, Garbage, Cut, Trickle, Hang, NoLength };

std::optional<HttpFault> parse_http_fault(std::string_view name);
std::string_view http_fault_name(HttpFault fault);

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after the '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers{};
};

// Called on the server's threads, possibly at once for several requests.
using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;

struct LoggedRequest {
  double t_ms = 0;  // since the server started
  HttpRequest request;
};

class FakeHttpServer {
 public:
  // Port 0 lets the system choose. Fails (throws std::runtime_error) when the
  // port cannot be bound.
  explicit FakeHttpServer(HttpHandler handler, int port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;

  void set_fault(const std::string& path, HttpFault fault);
  void clear_fault(const std::string& path);
  // Appends one JSON line per request to the file from now on: t (ms),
  // method, path, query, headers (an object), body (as text).
  void log_to(const std::filesystem::path& file);
  std::vector<LoggedRequest> requests() const;
  // Waits until at least `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds at_most) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

// Serves the files under `root` by path ("/a/b.json" is root/a/b.json) to GET
// and HEAD; 404 for what is missing, a folder, or a path leaving the root.
HttpHandler static_files(std::filesystem::path root);

// The log line of one request (without the line break).
std::string request_log_line(const LoggedRequest& logged);

}  // namespace test_support
