/*
 * Posts the key and user id to the flags endpoint, parses the reply and offers the flags to the
 * cache under a ticket the caller has taken beforehand. A failed request, status or parse is
 * logged and leaves the cache as it was. The outcome reaches the caller only through the cache and
 * the log, since the fetch returns nothing. One process-wide job list serves stop_fetches.
 */
#include "feature_flags/fetch.hpp"

#include <utility>

#include "feature_flags/cache.hpp"
#include "feature_flags/reply.hpp"
#include "json/json.hpp"
#include "logging/log.hpp"
#include "net/base_url.hpp"
#include "net/http.hpp"

namespace feature_flags {
namespace {

constexpr logging::Logger kLog{"velko_sampler::feature_flags"};

// A flags reply is small; a server sending more is not sending one.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

net::GetOptions request_options(const FetchOptions& options, std::stop_token stop) {
  net::GetOptions request;
  request.limits.response = options.time_limit;
  request.limits.read = options.time_limit;
  request.limits.total = options.time_limit;
  request.limits.max_body = kMaxReplyBytes;
  request.stop = std::move(stop);
  return request;
}

}  // namespace

FetchOptions default_fetch_options() { return FetchOptions{.base_url = net::base_url(net::Service::Analytics)}; }

std::string request_body(std::string_view api_key, std::string_view distinct_id) {
  json::Writer out(json::Style::Compact);
  out.begin_object();
  out.key("api_key").string(api_key);
  out.key("distinct_id").string(distinct_id);
  out.end_object();
  // If the writer gives no value, the body is empty and the request is still sent.
  return std::move(out).finish().value_or(std::string{});
}

void fetch_flags_blocking(std::string api_key, std::optional<std::string> distinct_id, std::uint64_t ticket,
                          const FetchOptions& options, std::stop_token stop) {
  if (!distinct_id) {
    kLog.debug("Feature flags: No distinct_id set, skipping fetch");
    return;
  }
  kLog.debug("Feature flags: Fetching flags for user");
  const net::Request request{
      .method = "POST",
      .headers = {{"Content-Type", "application/json"}},
      .body = request_body(api_key, *distinct_id),
  };
  core::Result<net::Response> response =
      net::http_request(options.base_url + "/flags?v=2", request, request_options(options, std::move(stop)));
  if (!response) {
    kLog.error("Feature flags: Request failed: {}", response.error().full_message());
    return;
  }
  // Tested before parsing, so the body of a 304 or a 500 is not read as flags.
  if (response->status < 200 || response->status > 299) {
    kLog.error("Feature flags: API returned status {}", net::status_text(response->status, response->reason));
    return;
  }
  core::Result<FlagsReply> reply = parse_flags_reply(response->body);
  if (!reply) {
    kLog.error("Feature flags: Failed to parse response: {}", reply.error().full_message());
    return;
  }
  // This is only a warning: the flags that did arrive go on to the cache and replace the whole
  // earlier map.
  if (reply->errors_while_computing) kLog.warn("Feature flags: Service reported errors computing flags");
  const std::size_t count = reply->flags.size();
  // Logged before the ticket is checked, so this message can be followed by the one about dropping
  // the flags.
  kLog.debug("Feature flags: Loaded {} flags", count);
  // A sign-out or a newer sign-in since this fetch began wins over it.
  if (!store_fetched(std::move(reply->flags), ticket)) {
    kLog.debug("Feature flags: Dropping the flags of a superseded fetch");
  }
}

core::JobList& fetch_jobs() {
  // Built on the first call, which the language makes thread-safe, and shared by later callers.
  static core::JobList jobs;
  return jobs;
}

void stop_fetches() { fetch_jobs().stop_all(); }

}  // namespace feature_flags
