// The transfers of the online catalogue over the program's HTTP client: the
// search POST and the GET of a preview or download file. Both read the body
// up to a limit, so a server cannot make the program hold more than that.

#include <fmt/format.h>

#include "net/http.hpp"
#include "splice_browse/api.hpp"
#include "splice_browse/download.hpp"

namespace splice_browse {
namespace {

constexpr std::string_view kTooLarge = "too large";
// Addresses come from a catalogue reply: a short chain of redirects is
// plenty, and each hop still passes the scheme rule.
constexpr int kMaxRedirects = 5;

// Both limits at `timeout`: one for the response's head, one for the whole
// body.
net::GetOptions options_for(std::chrono::milliseconds timeout, std::stop_token stop) {
  net::GetOptions options;
  options.max_redirects = kMaxRedirects;
  options.limits.response = timeout;
  options.limits.read = timeout;
  options.limits.whole_body = true;
  options.stop = std::move(stop);
  return options;
}

bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}


}  // namespace

namespace api {

Transport http_transport() {
  return [](const PostRequest& post) -> core::Result<HttpReply> {
    net::Request request{"POST", {{"Content-Type", "application/json"}}, post.body};
    HttpReply reply;
    bool too_large = false;
    std::expected<void, net::StreamFailure> done = net::http_request_stream(
        post.url, request, options_for(post.timeout, post.stop),
        [&](const net::StreamHead& head) -> core::Result<void> {
          reply.status = head.status;
          reply.reason = head.reason;
          return {};
        },
        [&](std::string_view chunk) -> core::Result<void> {
          if (reply.body.size() + chunk.size() > post.max_body_bytes) {
            too_large = true;
            return core::fail(std::string(kTooLarge));
          }
          reply.body.append(chunk);
          return {};
        });
    if (done) return reply;
    switch (done.error().kind) {
      case net::StreamFailureKind::Read:
      case net::StreamFailureKind::Sink:
        reply.read_error = too_large ? std::string(kTooLarge) : done.error().message;
        return reply;
      default: return core::fail(done.error().message);
    }
  };
}

}  // namespace api

namespace download {

core::Result<FetchedFile> fetch_file(std::string_view url, const FetchOptions& options) {
  // Addresses come from the catalogue's replies: only https, or http to
  // this machine, and never before the check (a file: address would read
  // local files).
  if (!net::check_url(url)) return core::fail("HTTP request failed: unsupported address");
  FetchedFile file;
  std::string body;
  bool too_large = false;
  std::expected<void, net::StreamFailure> done = net::http_get_stream(
      url, options_for(options.timeout, options.stop),
      [&](const net::StreamHead& head) -> core::Result<void> {
        if (head.status < 200 || head.status > 299) {
          return core::fail(fmt::format("HTTP error: {}", net::status_text(head.status, head.reason)));
        }
        if (head.content_length && *head.content_length > options.max_bytes) {
          too_large = true;
          return core::fail(fmt::format("Failed to read response body: {}", kTooLarge));
        }
        if (head.content_type && is_visible_ascii(*head.content_type)) file.content_type = head.content_type;
        return {};
      },
      [&](std::string_view chunk) -> core::Result<void> {
        if (body.size() + chunk.size() > options.max_bytes) {
          too_large = true;
          return core::fail(std::string(kTooLarge));
        }
        body.append(chunk);
        return {};
      });
  if (!done) {
    const net::StreamFailure& failure = done.error();
    switch (failure.kind) {
      case net::StreamFailureKind::Rejected: return core::fail(failure.message);
      case net::StreamFailureKind::Read:
        return core::fail(fmt::format("Failed to read response body: {}", failure.message));
      case net::StreamFailureKind::Sink:
        return core::fail(fmt::format("Failed to read response body: {}", too_large ? kTooLarge : failure.message));
      case net::StreamFailureKind::Request:
      case net::StreamFailureKind::Cancelled: return core::fail(fmt::format("HTTP request failed: {}", failure.message));
    }
  }
  file.bytes.assign(body.begin(), body.end());
  return file;
}

}  // namespace download
}  // namespace splice_browse
