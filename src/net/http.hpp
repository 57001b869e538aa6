#pragma once
// Blocking HTTP requests over libcurl, for worker threads (never the main
// thread). Certificates are checked against the system's store and the
// system's proxy variables are honoured; no header of the program's own is
// sent, only those a caller passes.
//
// A host under the reserved .invalid domain, where the built-in addresses of
// unconfigured services lie, fails at once without a name lookup.
//
// Every address, the first and each redirect (at most 10), must pass the
// scheme rule: https anywhere, plain http only to this machine (127.0.0.1,
// ::1, localhost). Downloads are verified against a checksum fetched from the
// same server, so a plain-text hop elsewhere would let anyone on the way
// replace both.
//
// Thread-safe: each call uses its own transfer. `global_init` must have run
// once before the first thread starts (main does it; the calls here do it
// too, for tools and tests).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace net {

// Sets up libcurl for the whole process; later calls do nothing.
void global_init();

struct Limits {
  // Until the response's headers have arrived.
  std::chrono::milliseconds response{std::chrono::seconds(30)};
  // Without a byte of the body arriving (between two reads, or for the whole
  // body when `whole_body` is set).
  std::chrono::milliseconds read{std::chrono::seconds(30)};
  bool whole_body = true;
  // For large downloads on slow lines: instead of `read`, the transfer ends
  // only when fewer than `bytes` arrive within `time` (libcurl's low-speed
  // limit), so a long transfer that keeps moving completes while a stall or
  // a trickle still ends. Whole seconds; a `read` limit no longer applies.
  struct LowSpeed {
    std::uint64_t bytes = 1024;
    std::chrono::seconds time{300};
  };
  std::optional<LowSpeed> low_speed{};
  // For the whole transfer of one address, headers and body: a request whose
  // answer has to come within a fixed time (none: only the two above).
  std::optional<std::chrono::milliseconds> total{};
  // The most body bytes http_request keeps; a longer body fails the request
  // ("Response body larger than {} bytes"). None: no limit.
  std::optional<std::size_t> max_body{};
};

struct GetOptions {
  Limits limits;
  // A stop request, from any thread, aborts the transfer at once.
  std::stop_token stop;
  // Redirects followed before the request fails (never more than 10).
  int max_redirects = 10;
};

struct Response {
  long status = 0;
  std::string reason;  // "Not Found"; the standard phrase when the server sent none
  std::string body{};
};

// "404 Not Found".
std::string status_text(long status, std::string_view reason);

// Success for a status from 200 to 299; otherwise "HTTP 503 Service
// Unavailable". The response's body is left out: it is the server's text.
[[nodiscard]] core::Result<void> check_status(const Response& response);

// Success for https, and for http to 127.0.0.1, ::1 or localhost; otherwise
// "URL not allowed: {url}" (the address without query, fragment or user).
[[nodiscard]] core::Result<void> check_url(std::string_view url);

// The address without user information, query or fragment, for log lines.
std::string redact_url(std::string_view url);

// The whole response, whatever its status. Fails when the address is not
// allowed, the request cannot be made, a limit passes or the stop is asked.
[[nodiscard]] core::Result<Response> http_get(std::string_view url, const GetOptions& options = {});

struct Header {
  std::string name;
  std::string value;
};

// What to send: a method other than GET, headers, a body. A header name or
// value holding a line break or another control character is refused before
// anything is sent (it would smuggle a second header line). When a redirect
// leads to another origin, Authorization and Cookie headers are not passed on.
// A 303, or a 301/302 answering a POST, continues as a GET without the body
// (what browsers do); 307 and 308 repeat the request as it was.
struct Request {
  std::string method = "GET";
  std::vector<Header> headers{};
  std::string body{};
};

// http_get with the request's method, headers and body.
[[nodiscard]] core::Result<Response> http_request(std::string_view url, const Request& request,
                                                  const GetOptions& options = {});

// The streaming form, for large bodies.
struct StreamHead {
  long status = 0;
  std::string reason;
  std::optional<std::uint64_t> content_length;  // none when the server announced none
  std::optional<std::string> content_type;      // as sent, without the surrounding blanks
};

enum class StreamFailureKind {
  Request,    // no response: address refused, connection, name, TLS, response time limit
  Rejected,   // on_head refused the response
  Read,       // the body broke off or stalled past the read limit
  Sink,       // on_chunk failed
  Cancelled,  // the stop was asked
};

struct StreamFailure {
  StreamFailureKind kind = StreamFailureKind::Request;
  std::string message;
};

// Called once with the final response's head; an error stops the transfer
// (kind Rejected, its message kept).
using HeadHandler = std::function<core::Result<void>(const StreamHead&)>;
// Called with each piece of the body, at most 8,192 bytes each.
using ChunkHandler = std::function<core::Result<void>(std::string_view)>;

[[nodiscard]] std::expected<void, StreamFailure> http_get_stream(std::string_view url, const GetOptions& options,
                                                                const HeadHandler& on_head,
                                                                const ChunkHandler& on_chunk);

// The streaming form of http_request.
[[nodiscard]] std::expected<void, StreamFailure> http_request_stream(std::string_view url, const Request& request,
                                                                    const GetOptions& options,
                                                                    const HeadHandler& on_head,
                                                                    const ChunkHandler& on_chunk);

}  // namespace net
