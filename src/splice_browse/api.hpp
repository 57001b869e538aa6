#pragma once
// SpliceApiService: the online catalogue's search worker. The main thread
// sends it search requests (category, text, seed); the worker turns each
// into one GraphQL POST to the catalogue's "/graphql" path, parses the reply
// into SpliceSample rows and sends back exactly one event per search, in
// request order. The interface tick drains the events without blocking.
//
// Threads: one worker thread ("splice-api-service") with one blocking HTTP
// transfer at a time. The service owns the thread: destroying it sends
// Shutdown, raises the stop flag that a running transfer checks (so it
// aborts within about 100 ms) and joins. The worker is not left detached:
// one that still logs after the application state is gone could crash the
// process at exit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "splice_browse/sample.hpp"

namespace splice_browse::api {

// The GraphQL document sent as the request's "query" member.
extern const std::string_view SAMPLES_SEARCH_QUERY;

inline constexpr std::uint32_t kSearchLimit = 50;
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxErrorBodyBytes = 1024;
inline constexpr std::size_t kMaxLoggedBodyBytes = 4 * 1024;
inline constexpr std::chrono::milliseconds kSearchTimeout{std::chrono::seconds(30)};

struct SearchRequest {
  std::string query;  // may be empty
  std::uint64_t seed = 0;
  std::optional<SpliceTag> tag;  // none: all categories
};

namespace request {
using Search = SearchRequest;
struct Shutdown {};
}  // namespace request
using SpliceApiRequest = std::variant<request::Search, request::Shutdown>;

namespace event {
struct Results {
  std::vector<SpliceSample> samples;
};
struct Error {
  std::string message;
};
}  // namespace event
using SpliceApiEvent = std::variant<event::Results, event::Error>;

// The request body: compact JSON, keys ascending at both levels.
std::string build_search_body(const SearchRequest& request);
// The "variables" member alone, for the debug line.
std::string build_search_variables(const SearchRequest& request);

// The rows of a reply body, or the parse error's own text ("Invalid JSON:
// ...", "GraphQL errors: ...", "Missing items in response"). `web_base` is
// the catalogue web site's address that `pack_url` starts with.
[[nodiscard]] core::Result<std::vector<SpliceSample>> parse_search_reply(std::string_view body,
                                                                         std::string_view web_base);

// `base` + "/sounds/sample/" + the percent-encoded uuid.
std::string pack_url(std::string_view web_base, std::string_view uuid);

// What one POST gave: the status with its reason phrase and the body (cut to
// the limit the caller asked for).
struct HttpReply {
  long status = 0;
  std::string reason;
  std::string body;
  // The body broke off, stalled or passed the limit: why.
  std::optional<std::string> read_error;
};

struct PostRequest {
  std::string url;
  std::string body;
  std::chrono::milliseconds timeout{kSearchTimeout};
  std::size_t max_body_bytes = kMaxReplyBytes;
  std::stop_token stop;
};

// A transport failure (connection, time-out, body read) is an error whose
// message is the transport's own text; a reply of any status is a value.
using Transport = std::function<core::Result<HttpReply>(const PostRequest&)>;

// The POST over the program's HTTP client.
Transport http_transport();

struct SearchSettings {
  std::string endpoint;  // the catalogue base address + "/graphql"
  std::string web_base;  // pack_url's base
  std::chrono::milliseconds timeout{kSearchTimeout};
  Transport transport;
};

// The settings over the environment's catalogue address and the HTTP client.
SearchSettings default_search_settings();

// One search, start to end: the event that answers it. Pure apart from the
// transport and the log lines.
SpliceApiEvent run_search(const SearchRequest& request, const SearchSettings& settings, std::stop_token stop = {});

// Runs one search and sends its event; a failed send is ignored.
void handle_search_request(const SearchRequest& request, const SearchSettings& settings,
                           const core::Sender<SpliceApiEvent>& events, std::stop_token stop = {});

// Handles requests in arrival order until Shutdown or a closed channel.
void api_worker_loop(std::stop_token stop, core::Receiver<SpliceApiRequest> requests,
                     core::Sender<SpliceApiEvent> events, const SearchSettings& settings);

class SpliceApiService {
 public:
  explicit SpliceApiService(SearchSettings settings = default_search_settings());
  ~SpliceApiService();
  SpliceApiService(const SpliceApiService&) = delete;
  SpliceApiService& operator=(const SpliceApiService&) = delete;

  // Queues a search; a closed channel is ignored.
  void submit(SearchRequest request) const;
  // The next waiting event, if any; never blocks.
  std::optional<SpliceApiEvent> try_recv();
  // Blocks up to `timeout` (tools and tests).
  std::optional<SpliceApiEvent> recv_timeout(std::chrono::milliseconds timeout);

 private:
  struct Channels;
  SpliceApiService(Channels channels, SearchSettings settings);

  core::Sender<SpliceApiRequest> request_tx_;
  core::Receiver<SpliceApiEvent> event_rx_;
  std::jthread worker_;
};

}  // namespace splice_browse::api
