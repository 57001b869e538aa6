#pragma once
// Fetching the signed-in user's flags from the analytics service into the
// flag cache (feature_flags/cache.hpp), once per sign-in, on a thread of its
// own:
//
//   POST {analytics}/flags?v=2   Content-Type: application/json
//   {"api_key":"…","distinct_id":"ada@example.com"}
//
// Every failure (no answer within the time limit, a status outside 200–299,
// an unreadable reply) is logged and leaves the cache as it was. Neither the
// project key nor the e-mail address is ever written to the log.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/job_list.hpp"

namespace feature_flags {

struct FetchOptions {
  // The analytics service, without a trailing slash.
  std::string base_url;
  // For the whole request, body included: a silent server would otherwise
  // keep the thread for good.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
};

// The analytics service of net::base_url, 30 s.
FetchOptions default_fetch_options();

// The request's body, compact, "api_key" then "distinct_id".
std::string request_body(std::string_view api_key, std::string_view distinct_id);

// One fetch, on the calling thread. It stores its flags only while `ticket`
// (from begin_fetch) is the cache's current generation.
void fetch_flags_blocking(std::string api_key, std::optional<std::string> distinct_id, std::uint64_t ticket,
                          const FetchOptions& options, std::stop_token stop = {});

// The fetch threads; the shutdown stops and joins them (stop_fetches).
core::JobList& fetch_jobs();
void stop_fetches();

}  // namespace feature_flags
