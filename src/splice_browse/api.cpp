/*
 * Turns a sample search into a GraphQL POST and the reply into SpliceSample values, away from the
 * caller's thread. submit puts a request on one channel; a single worker runs api_worker_loop,
 * which handles one search at a time through run_search. Each search it handles yields one event,
 * Results or Error, on a second channel that try_recv and recv_timeout read. Transport, status and
 * parse failures become Error events, so the worker carries on with the next request.
 */
#include "splice_browse/api.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/thread.hpp"
#include "core/utf8.hpp"
#include "json/document.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "net/base_url.hpp"
#include "net/http.hpp"

namespace splice_browse::api {

// The variable names declared here must match the keys in write_variables, and the operation name
// must match the one in build_search_body. A reply holds only the fields asked for, so whatever
// sample_of reads has to be listed here.
const std::string_view SAMPLES_SEARCH_QUERY = R"(
query SamplesSearch($tags: [ID!], $query: String, $sort: AssetSortType, $random_seed: String, $limit: Int) {
  assetsSearch(
    filter: {
      legacy: true,
      published: true,
      asset_type_slug: sample,
      tag_ids: $tags,
      query: $query
    }
    pagination: { limit: $limit }
    sort: { sort: $sort, order: DESC, random_seed: $random_seed }
    legacy: { use: true }
  ) {
    items {
      ... on IAsset {
        uuid
        name
        files {
          url
          asset_file_type_slug
        }
      }
      ... on IAssetChild {
        parents(filter: {asset_type_slug: pack}) {
          items {
            ... on PackAsset {
              name
              permalink_base_url
              permalink_slug
            }
          }
        }
      }
      ... on SampleAsset {
        bpm
        key
        duration
        instrument
        asset_category_slug
      }
    }
  }
}
)";

namespace {

constexpr logging::Logger kLog{"velko_sampler::splice_browse::api"};

using Value = json::Value;

// The text cut to at most `limit` bytes, never inside a character.
std::string cut_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Since the text is longer than limit, text[end] is a valid byte. If it continues a character,
  // end moves back to where that character starts: "aé" is the bytes 61 C3 A9, and a limit of 2
  // gives "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// All five keys are written every time. A missing tag or an empty query goes out as null, which
// the query allows because neither $tags nor $query is declared as required.
void write_variables(json::Writer& out, const SearchRequest& request) {
  out.begin_object();
  out.key("limit").integer(kSearchLimit);
  out.key("query");
  if (request.query.empty()) out.null();
  else out.string(request.query);
  // The query declares $random_seed as a String, so the number is sent as text.
  out.key("random_seed").string(fmt::to_string(request.seed));
  out.key("sort").string("random");
  out.key("tags");
  if (request.tag) {
    // $tags is declared as a list, so even the single tag is wrapped in an array.
    out.begin_array().string(tag_id(*request.tag)).end_array();
  } else {
    out.null();
  }
  out.end_object();
}

// A query that is not valid UTF-8 cannot be written as JSON text: its
// broken bytes become U+FFFD first.
SearchRequest with_valid_text(SearchRequest request) {
  if (!core::is_valid_utf8(request.query)) request.query = core::from_utf8_lossy(request.query);
  return request;
}

std::string finish(json::Writer&& out) {
  core::Result<std::string> text = std::move(out).finish();
  return text ? std::move(*text) : std::string();
}

// The pointer refers into the parsed document and is valid only as long as that document. A key
// whose value is JSON null still gives a pointer, so a caller that needs a certain type has to
// check for it.
const Value* member(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Value& object, std::string_view name) {
  const Value* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A non-negative integer number, kept in its low 16 bits; 120.0 and -5 are
// no tempo.
std::optional<std::uint16_t> bpm_of(const Value& item) {
  const Value* bpm = member(item, "bpm");
  if (!bpm) return std::nullopt;
  // The unsigned test comes first because the JSON library also reports unsigned numbers as
  // integers. Numbers parsed without a minus sign normally take this branch.
  if (bpm->is_number_unsigned()) return static_cast<std::uint16_t>(bpm->get<std::uint64_t>() & 0xFFFF);
  if (bpm->is_number_integer()) {
    const std::int64_t value = bpm->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF);
  }
  return std::nullopt;
}

// The first mp3 or ogg file (or one without a usable type); else the first
// file's address.
std::optional<std::string> preview_url_of(const Value& item) {
  const Value* files = member(item, "files");
  if (!files || !files->is_array()) return std::nullopt;
  for (const Value& file : *files) {
    if (!file.is_object()) continue;
    const std::optional<std::string> url = string_member(file, "url");
    if (!url) continue;
    const Value* slug = member(file, "asset_file_type_slug");
    // An entry with an address but no readable type is taken at once, even if an mp3 follows it.
    if (!slug || !slug->is_string()) return url;
    const std::string& type = slug->get_ref<const std::string&>();
    if (type == "mp3" || type == "ogg") return url;
  }
  // Reached when no entry qualified, for example when a lone wav is listed. The first entry may
  // still lack an address or not be an object, and then the result is none.
  if (!files->empty()) return string_member(files->front(), "url");
  return std::nullopt;
}

std::string pack_name_of(const Value& item) {
  const Value* parents = member(item, "parents");
  if (!parents) return "Unknown Pack";
  const Value* items = member(*parents, "items");
  // The query filters the parents to packs, so the first item is used without checking its kind.
  if (!items || !items->is_array() || items->empty()) return "Unknown Pack";
  return string_member(items->front(), "name").value_or("Unknown Pack");
}

std::optional<SpliceSample> sample_of(const Value& item, std::string_view web_base) {
  if (!item.is_object()) return std::nullopt;
  std::optional<std::string> url = preview_url_of(item);
  // A sample with no address to preview is left out altogether, while other missing fields get a
  // substitute or stay empty. The result can therefore be shorter than the list the server sent.
  if (!url || url->empty()) return std::nullopt;
  SpliceSample sample;
  sample.uuid = string_member(item, "uuid").value_or("");
  sample.name = string_member(item, "name").value_or("Unknown");
  sample.bpm = bpm_of(item);
  sample.key = string_member(item, "key");
  sample.preview_url = std::move(*url);
  sample.pack_name = pack_name_of(item);
  // Built from the sample's own uuid, not from the pack's permalink fields, so sample.uuid has to
  // be set before this line.
  sample.pack_url = pack_url(web_base, sample.uuid);
  return sample;
}

// The characters a URL may carry unescaped. The ranges are compared directly because the standard
// character functions depend on the locale.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string first_names(const std::vector<SpliceSample>& samples) {
  std::string names = "[";
  for (std::size_t i = 0; i < samples.size() && i < 3; ++i) {
    if (i > 0) names += ", ";
    // The names come from the server, so control characters are removed to keep the list on one
    // log line.
    names += fmt::format("\"{}\"", core::strip_control_chars(samples[i].name));
  }
  return names + "]";
}

core::Result<HttpReply> post(const SearchRequest& request, const SearchSettings& settings, std::stop_token stop) {
  // A missing transport becomes an ordinary error, which run_search reports as a network error.
  if (!settings.transport) return core::fail("no HTTP client");
  PostRequest post_request{settings.endpoint, build_search_body(request), settings.timeout, kMaxReplyBytes,
                           std::move(stop)};
  return settings.transport(post_request);
}

}  // namespace

// Shares write_variables with build_search_body, so the variables that run_search logs are the
// ones it sends.
std::string build_search_variables(const SearchRequest& request) {
  json::Writer out(json::Style::Compact);
  write_variables(out, with_valid_text(request));
  return finish(std::move(out));
}

std::string build_search_body(const SearchRequest& request) {
  json::Writer out(json::Style::Compact);
  out.begin_object();
  out.key("operationName").string("SamplesSearch");
  out.key("query").string(SAMPLES_SEARCH_QUERY);
  out.key("variables");
  write_variables(out, with_valid_text(request));
  out.end_object();
  return finish(std::move(out));
}

std::string pack_url(std::string_view web_base, std::string_view uuid) {
  // The path begins with its own slash, so web_base should end without one.
  std::string url = fmt::format("{}/sounds/sample/", web_base);
  for (char c : uuid) {
    // char may be signed, so the byte is made unsigned before it is compared and printed in
    // hexadecimal. "a b/1" becomes "a%20b%2F1", and a character of several bytes gets one escape
    // per byte.
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) url += c;
    else url += fmt::format("%{:02X}", byte);
  }
  return url;
}

core::Result<std::vector<SpliceSample>> parse_search_reply(std::string_view body, std::string_view web_base) {
  core::Result<json::Document> document = json::parse(body);
  if (!document) return core::fail(fmt::format("Invalid JSON: {}", document.error().message()));
  const Value& root = document->value();
  // GraphQL servers can report errors in a reply with status 200, so this is checked before the
  // data. An errors member rejects the whole reply, even when data stands beside it.
  if (const Value* errors = member(root, "errors")) {
    // The replace handler matters because dump would otherwise throw on text that is not valid
    // UTF-8.
    return core::fail(fmt::format("GraphQL errors: {}", errors->dump(-1, ' ', false, Value::error_handler_t::replace)));
  }
  const Value* data = member(root, "data");
  // Each lookup passes a null pointer on, so one test after the chain covers a missing member at
  // any level.
  const Value* search = data ? member(*data, "assetsSearch") : nullptr;
  const Value* items = search ? member(*search, "items") : nullptr;
  if (!items || !items->is_array()) return core::fail("Missing items in response");
  std::vector<SpliceSample> samples;
  samples.reserve(items->size());
  for (const Value& item : *items) {
    if (std::optional<SpliceSample> sample = sample_of(item, web_base)) samples.push_back(std::move(*sample));
  }
  return samples;
}

SearchSettings default_search_settings() {
  const std::string base = net::base_url(net::Service::Catalogue);
  return SearchSettings{base + "/graphql", base, kSearchTimeout, http_transport()};
}

SpliceApiEvent run_search(const SearchRequest& request, const SearchSettings& settings, std::stop_token stop) {
  kLog.debug("Splice API search: tag={}, query=\"{}\", seed={}", tag_label(request.tag),
             request.query.empty() ? std::string("(empty)") : core::strip_control_chars(request.query), request.seed);
  kLog.debug("Splice API variables: {}", build_search_variables(request));
  // Only the logged text loses its control characters; the event carries the message as it is.
  const auto failed = [](std::string message) -> SpliceApiEvent {
    kLog.warn("Splice API error: {}", core::strip_control_chars(message));
    return event::Error{std::move(message)};
  };
  core::Result<HttpReply> reply = post(request, settings, std::move(stop));
  if (!reply) return failed(fmt::format("Network error: {}", reply.error().message()));
  kLog.debug("Splice API response status: {}", reply->status);
  // The status is looked at before read_error, since it says more than a broken transfer does. A
  // 500 whose body could not be read is thus still reported as a server error, with nothing after
  // the colon.
  if (reply->status < 200 || reply->status > 299) {
    const std::string body = reply->read_error ? std::string() : cut_text(reply->body, kMaxErrorBodyBytes);
    return failed(fmt::format("Server error {}: {}", net::status_text(reply->status, reply->reason), body));
  }
  if (reply->read_error) return failed(fmt::format("Failed to read response: {}", *reply->read_error));
  kLog.debug("Splice API response body length: {} bytes", reply->body.size());
  core::Result<std::vector<SpliceSample>> samples = parse_search_reply(reply->body, settings.web_base);
  // Does not go through failed, because the log and the event word this error differently and the
  // start of the body is logged as well.
  if (!samples) {
    kLog.warn("Splice API parse error: {}", core::strip_control_chars(samples.error().message()));
    kLog.debug("Splice API response body: {}", core::strip_control_chars(cut_text(reply->body, kMaxLoggedBodyBytes)));
    return event::Error{fmt::format("Failed to parse response: {}", samples.error().message())};
  }
  kLog.debug("Splice API search complete: {} samples returned", samples->size());
  if (!samples->empty()) kLog.debug("Splice API first samples: {}", first_names(*samples));
  return event::Results{std::move(*samples)};
}

void handle_search_request(const SearchRequest& request, const SearchSettings& settings,
                           const core::Sender<SpliceApiEvent>& events, std::stop_token stop) {
  (void)events.send(run_search(request, settings, std::move(stop)));
}

void api_worker_loop(std::stop_token stop, core::Receiver<SpliceApiRequest> requests,
                     core::Sender<SpliceApiEvent> events, const SearchSettings& settings) {
  while (std::optional<SpliceApiRequest> next = requests.recv()) {
    // The stop request is tested after each wake-up, so searches still queued at shutdown are
    // dropped instead of run, and the destructor does not wait for them.
    if (std::holds_alternative<request::Shutdown>(*next) || stop.stop_requested()) break;
    // std::get throws if the request is of another kind, so a new kind needs its own branch above.
    // The stop token is copied because the loop needs it again.
    handle_search_request(std::get<request::Search>(*next), settings, events, stop);
  }
}

// Carries all four channel ends through the delegating constructor as one argument. The service
// keeps request_tx and event_rx, and the worker receives the other two.
struct SpliceApiService::Channels {
  core::Sender<SpliceApiRequest> request_tx;
  core::Receiver<SpliceApiRequest> request_rx;
  core::Sender<SpliceApiEvent> event_tx;
  core::Receiver<SpliceApiEvent> event_rx;

  static Channels make() {
    auto [request_tx, request_rx] = core::channel<SpliceApiRequest>();
    auto [event_tx, event_rx] = core::channel<SpliceApiEvent>();
    return Channels{std::move(request_tx), std::move(request_rx), std::move(event_tx), std::move(event_rx)};
  }
};

SpliceApiService::SpliceApiService(SearchSettings settings)
    : SpliceApiService(Channels::make(), std::move(settings)) {}

SpliceApiService::SpliceApiService(Channels channels, SearchSettings settings)
    : request_tx_(std::move(channels.request_tx)), event_rx_(std::move(channels.event_rx)) {
  // The worker owns its channel ends and its settings through the captures, so it uses no member
  // of the service. The lambda is mutable because it moves the captured ends out.
  worker_ = core::spawn_thread(
      {"splice-api-service", "Splice API worker"},
      [requests = std::move(channels.request_rx), events = std::move(channels.event_tx),
       settings = std::move(settings)](std::stop_token stop) mutable {
        api_worker_loop(std::move(stop), std::move(requests), std::move(events), settings);
      });
}

// Shutdown wakes a waiting worker; the stop request aborts a running
// transfer at once. The join is therefore short.
SpliceApiService::~SpliceApiService() {
  (void)request_tx_.send(request::Shutdown{});
  // Shutdown waits behind requests queued earlier, so the stop request is also needed to make the
  // worker leave at the next one it takes.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

// run_search puts only the samples or the message into its event, not the request, so a caller
// with several searches under way cannot tell from the event which one it answers.
void SpliceApiService::submit(SearchRequest request) const { (void)request_tx_.send(std::move(request)); }

// None covers every case in which the channel gave no event; the reason is not passed on.
// recv_timeout does the same after waiting.
std::optional<SpliceApiEvent> SpliceApiService::try_recv() {
  auto next = event_rx_.try_recv();
  if (!next) return std::nullopt;
  return std::move(*next);
}

std::optional<SpliceApiEvent> SpliceApiService::recv_timeout(std::chrono::milliseconds timeout) {
  auto next = event_rx_.recv_timeout(timeout);
  if (!next) return std::nullopt;
  return std::move(*next);
}

}  // namespace splice_browse::api
