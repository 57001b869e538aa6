/*
 * Runs an HTTP request through libcurl as a chain of single hops and hands the final response's
 * head and body to callbacks. For each hop http_request_stream checks the address and gives
 * perform_hop a new Hop; the header and body callbacks fill it while Transfer::run drives libcurl
 * and tests the stop request and the limits. A redirect comes back as the next address, and
 * follow_redirect adapts the request before the loop goes round. A failure stored in the Hop takes
 * precedence over libcurl's result code. http_request gathers the stream into one Response.
 */
#include "net/http.hpp"

#include "net/host.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on the caller's max_redirects: a larger value is cut to this one.
constexpr int kMaxRedirects = 10;
// Used both as the buffer size asked of libcurl and as the largest piece given to a chunk handler.
constexpr std::size_t kChunkBytes = 8192;

// Only the text is lowered, so the prefix must be passed in lower case or it never matches.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char lower_prefix, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower_prefix; });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Fills in for a status line without a reason, as in HTTP/2; an unlisted status gives an empty
// string.
std::string_view standard_reason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

struct UrlHandle {
  // May be null when memory runs out, so users test the handle before use; curl_url_cleanup
  // accepts null.
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  std::optional<std::string> part(CURLUPart which) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    // The text was allocated by libcurl and must go back through curl_free, after the copy above
    // is made.
    curl_free(text);
    return value;
  }
};

std::optional<std::string> lower(std::optional<std::string> text) {
  if (text) std::ranges::transform(*text, text->begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// One hop of a transfer: what the callbacks learn and decide.
struct Hop {
  // These three pointers are borrowed. http_request_stream sets them before the transfer starts,
  // and what they point to outlives the Hop.
  const GetOptions* options = nullptr;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;

  StreamHead head;
  bool has_location = false;
  // Set once the final response's headers are complete. It stays false for interim responses and
  // redirects, and decides whether a later failure counts as Request or Read.
  bool head_done = false;
  bool redirect = false;
  std::optional<StreamFailure> failure;
  // Each redirect builds a new Hop, so the limits are counted from the start of the current hop.
  Clock::time_point started = Clock::now();
  Clock::time_point head_at{};
  Clock::time_point last_byte{};

  void start_response(std::string_view status_line) {
    // One hop can carry several header blocks, such as an interim 100 before the 200, so nothing
    // of the earlier block may remain.
    head = StreamHead{};
    has_location = false;
    // "HTTP/1.1 404 Not Found"
    std::string_view rest = status_line.substr(std::min(status_line.find(' '), status_line.size()));
    rest = trim(rest);
    // From "404 Not Found" the code is "404" and the reason "Not Found". A line that ends after
    // the code has no space here, so the reason comes from standard_reason.
    const std::size_t space = rest.find(' ');
    const std::string_view code = rest.substr(0, space);
    head.status = 0;
    // Builds the number digit by digit, 4, 40, 404, and stops at the first other character; a code
    // without digits leaves 0.
    for (char c : code) {
      if (c < '0' || c > '9') break;
      head.status = head.status * 10 + (c - '0');
    }
    head.reason = space == std::string_view::npos ? std::string() : std::string(trim(rest.substr(space)));
    if (head.reason.empty()) head.reason = std::string(standard_reason(head.status));
  }

  void header_line(std::string_view line) {
    if (starts_with_ignoring_case(line, "http/")) {
      start_response(trim(line));
    } else if (starts_with_ignoring_case(line, "content-length:")) {
      const std::string_view value = trim(line.substr(15));
      std::uint64_t length = 0;
      // A value with any other character, such as "12a", or an empty one leaves content_length as
      // it was.
      bool digits = !value.empty();
      for (char c : value) {
        if (c < '0' || c > '9') digits = false;
        else length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits) head.content_length = length;
    } else if (starts_with_ignoring_case(line, "location:")) {
      // An empty Location does not count, so such a 3xx is delivered as a final response.
      has_location = !trim(line.substr(9)).empty();
    } else if (starts_with_ignoring_case(line, "content-type:")) {
      head.content_type = std::string(trim(line.substr(13)));
    }
  }

  // The blank line after the headers: decides between a redirect and the
  // final response. False stops the transfer.
  bool end_of_headers() {
    // Leaves head_done false, so the response limit keeps running until the real response's status
    // line starts a new head.
    if (head.status >= 100 && head.status < 200) return true;  // an interim response
    if (head.status >= 300 && head.status < 400 && has_location) {
      // on_head is not called for a redirect; the transfer goes on to its normal end so that
      // libcurl can report the next address.
      redirect = true;
      return true;
    }
    head_done = true;
    // Both clocks start here, so the read limit has a starting point even if no body byte ever
    // arrives.
    head_at = last_byte = Clock::now();
    if (auto accepted = (*on_head)(head); !accepted) {
      // Returning false only makes libcurl report a general write error, so the handler's own
      // message is kept here for perform_hop.
      failure = StreamFailure{StreamFailureKind::Rejected, accepted.error().full_message()};
      return false;
    }
    return true;
  }

  bool body(std::string_view bytes) {
    if (redirect) return true;  // a redirect's own body is dropped
    last_byte = Clock::now();
    while (!bytes.empty()) {
      // A block of 20000 bytes reaches the handler as 8192, 8192 and 3616. The split is needed
      // because libcurl treats the buffer size as a request, not a promise.
      const std::string_view piece = bytes.substr(0, kChunkBytes);
      if (auto stored = (*on_chunk)(piece); !stored) {
        failure = StreamFailure{StreamFailureKind::Sink, stored.error().full_message()};
        return false;
      }
      bytes.remove_prefix(piece.size());
    }
    return true;
  }

  // False aborts the transfer: a stop request or a passed limit.
  bool still_in_time() {
    // Tested first, so a stop request is reported as Cancelled even when a limit has passed too.
    if (options->stop.stop_requested()) {
      failure = StreamFailure{StreamFailureKind::Cancelled, "Download cancelled"};
      return false;
    }
    const Clock::time_point now = Clock::now();
    const Limits& limits = options->limits;
    if (limits.total && now - started > *limits.total) {
      failure = StreamFailure{head_done ? StreamFailureKind::Read : StreamFailureKind::Request,
                              fmt::format("Timed out after {} ms", limits.total->count())};
      return false;
    }
    // The response limit applies only until the final head or a redirect's headers have arrived.
    if (!head_done && !redirect) {
      if (now - started > limits.response) {
        failure = StreamFailure{StreamFailureKind::Request, "Timed out waiting for a response"};
        return false;
      }
      return true;
    }
    // With low_speed set, libcurl's own rate check, set up in perform_hop, takes the place of this
    // limit.
    if (head_done && !limits.low_speed && now - read_limit_start() > limits.read) {
      failure = StreamFailure{StreamFailureKind::Read, "Timed out reading the response body"};
      return false;
    }
    return true;
  }

  // When the first limit that still applies passes (the ones still_in_time
  // checks), so that the wait for the network ends right then.
  std::optional<Clock::time_point> next_limit() const {
    // The conditions must match those in still_in_time: a limit left out here would be noticed
    // late, and an extra one already past would make the loop spin without waiting.
    const Limits& limits = options->limits;
    std::optional<Clock::time_point> next;
    const auto earliest = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    if (limits.total) earliest(started + *limits.total);
    if (!head_done && !redirect) earliest(started + limits.response);
    if (head_done && !limits.low_speed) earliest(read_limit_start() + limits.read);
    return next;
  }

  // Counted from the head, the read limit bounds the whole body; counted from the last byte, it
  // bounds each silence, so a slow but steady body may take longer.
  Clock::time_point read_limit_start() const { return options->limits.whole_body ? head_at : last_byte; }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  // libcurl passes one header line per call, the blank one included. Returning a number other than
  // the bytes given, here 0, makes it abort the transfer.
  if (trim(line).empty()) return hop.end_of_headers() ? bytes : 0;
  hop.header_line(line);
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t bytes = size * count;
  return hop.body(std::string_view(data, bytes)) ? bytes : 0;
}

struct EasyHandle {
  // Null on failure; perform_hop tests it before setting any option.
  CURL* handle = curl_easy_init();
  ~EasyHandle() { curl_easy_cleanup(handle); }
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

// One transfer driven by hand: the loop waits on the transfer's sockets and
// can be woken from another thread, so a stop ends a transfer at once, also
// one whose server has gone silent.
class Transfer {
 public:
  explicit Transfer(CURL* easy) : easy_(easy) {
    // The member initializers have run by now, so multi_ exists. A failure on either step leaves
    // added_ false, which run reports as out of memory.
    if (multi_ != nullptr && curl_multi_add_handle(multi_, easy_) == CURLM_OK) added_ = true;
  }
  ~Transfer() {
    // libcurl wants the easy handle taken out before the multi handle is cleaned up. The easy
    // handle itself belongs to the caller and must outlive this object.
    if (added_) curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs the transfer to its end and gives libcurl's result; when a stop or
  // a limit ends it, `hop` holds the failure. The stop may be asked from any
  // thread: it wakes the wait below.
  CURLcode run(Hop& hop) {
    if (!added_) return CURLE_OUT_OF_MEMORY;
    // curl_multi_wakeup is the one multi call that may come from another thread. A stop asked for
    // before this line runs the callback at once, and the callback is unregistered on every
    // return, before multi_ can be destroyed.
    const std::stop_callback wake(hop.options->stop, [this] { curl_multi_wakeup(multi_); });
    while (true) {
      // Tested before each round, so a request stopped in advance sends nothing. The code returned
      // here is not shown to the caller, since hop.failure is set.
      if (!hop.still_in_time()) return CURLE_ABORTED_BY_CALLBACK;
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return CURLE_FAILED_INIT;
      // No running transfer means that this one has ended, well or badly; the result is in the
      // message queue.
      if (running == 0) return finished_result();
      if (curl_multi_poll(multi_, nullptr, 0, wait_ms(hop), nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
  }

 private:
  // Until libcurl's own next timer or the hop's next limit, whichever comes
  // first; a wake-up or socket activity ends the wait sooner.
  int wait_ms(const Hop& hop) const {
    // libcurl leaves -1 here when it has no timer pending, and the longest wait is used then.
    long curl_ms = -1;
    curl_multi_timeout(multi_, &curl_ms);
    long wait = curl_ms >= 0 ? std::min(curl_ms, kLongestWaitMs) : kLongestWaitMs;
    if (const auto limit = hop.next_limit()) {
      // Rounded up and one more added, since still_in_time fails only after the limit: with 0.4 ms
      // left this gives 2 ms, so the wait does not end just short of it.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - Clock::now()).count() + 1;
      // A limit already past gives a negative number, raised to 0 so that poll returns at once
      // instead of rejecting it.
      wait = std::clamp<long>(left, 0, wait);
    }
    return static_cast<int>(wait);
  }

  CURLcode finished_result() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return message->data.result;
    }
    return CURLE_FAILED_INIT;
  }

  static constexpr long kLongestWaitMs = 1000;

  CURL* easy_;
  CURLM* multi_ = curl_multi_init();
  bool added_ = false;
};

// One request without following redirects; the next address when the
// response was a redirect.
struct HeaderList {
  // libcurl does not copy this list, so it must live until the transfer is over.
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // On failure the old list is still intact and owned here, so it is freed by the destructor and
    // not lost.
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A header name is a token: no separators, spaces or control characters. A
// value may hold tabs but no other control character, above all no line
// break, which would start a header line of the value's choosing.
bool header_is_safe(const Header& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name) {
    // The colon would end the name early, and bytes from 0x80 up are not allowed in a token.
    if (is_control(c) || c == ' ' || c == ':' || c >= 0x80) return false;
  }
  return std::ranges::none_of(header.value, [](unsigned char c) { return c != '\t' && is_control(c); });
}

bool method_is_safe(std::string_view method) {
  // Only the letters A to Z pass in the default locale, so "get" and an empty method are refused.
  return !method.empty() && std::ranges::all_of(method, [](unsigned char c) { return std::isupper(c) != 0; });
}

// Applies the request's method, body and headers to a transfer.
std::optional<StreamFailure> apply_request(CURL* curl, const Request& request, HeaderList& headers) {
  if (!method_is_safe(request.method)) return StreamFailure{StreamFailureKind::Request, "Invalid HTTP method"};
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else if (request.method == "HEAD") {
    // Tells libcurl not to wait for a body, which a HEAD response announces but does not send.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    // Replaces only the method word in the request line. GET needs no option because it is
    // libcurl's default.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // An empty POST needs this too: without POSTFIELDS libcurl would ask its read callback for the
  // body.
  if (request.method == "POST" || !request.body.empty()) {
    // The explicit size lets the body hold zero bytes. libcurl keeps only the pointer, so
    // request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  if (!headers.append("Expect:")) return StreamFailure{StreamFailureKind::Request, "Out of memory"};
  for (const Header& header : request.headers) {
    if (!header_is_safe(header)) return StreamFailure{StreamFailureKind::Request, fmt::format("Invalid header: {}", header.name)};
    // curl sends "Name;" as a header with an empty value ("Name:" would remove it).
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!headers.append(line)) return StreamFailure{StreamFailureKind::Request, "Out of memory"};
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  return std::nullopt;
}

std::expected<std::optional<std::string>, StreamFailure> perform_hop(const std::string& url, const Request& request,
                                                                     Hop& hop) {
  // The order of declaration matters: transfer, declared last, is destroyed first and detaches the
  // easy handle while the handle, the headers and the error buffer still exist.
  EasyHandle easy;
  if (easy.handle == nullptr) return std::unexpected(StreamFailure{StreamFailureKind::Request, "Failed to create HTTP client"});
  HeaderList headers;
  if (auto refused = apply_request(easy.handle, request, headers)) return std::unexpected(std::move(*refused));
  std::array<char, CURL_ERROR_SIZE> error_text{};
  CURL* curl = easy.handle;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());
  // Keeps libcurl from using signals for timeouts, which does not work in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // http_request_stream follows redirects itself, so that each new address passes its checks and
  // the headers can be adapted first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hop.options->limits.response.count()));
  if (const auto& low_speed = hop.options->limits.low_speed) {
    // libcurl measures an average rate in bytes per second over the period.
    const auto seconds = std::max<long>(1, static_cast<long>(low_speed->time.count()));
    // 3000 bytes in 30 seconds gives a rate of 100. 10 bytes in 30 seconds would round down to 0,
    // which switches libcurl's check off, so 1 is the least.
    const auto rate = std::max<long>(1, static_cast<long>(low_speed->bytes / static_cast<std::uint64_t>(seconds)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, rate);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  Transfer transfer(curl);
  const CURLcode result = transfer.run(hop);
  // Must come before the result test: after a callback or a limit ends the transfer, the result
  // code says only that it was aborted.
  if (hop.failure) return std::unexpected(*hop.failure);
  if (result != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means that libcurl gave no detail and the general
    // text for the code is used.
    std::string text = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(result);
    const StreamFailureKind kind = hop.head_done ? StreamFailureKind::Read : StreamFailureKind::Request;
    return std::unexpected(StreamFailure{kind, std::move(text)});
  }
  if (!hop.redirect) {
    // A transfer can end without an error and still have brought no final head.
    if (!hop.head_done) return std::unexpected(StreamFailure{StreamFailureKind::Request, "No response"});
    return std::optional<std::string>{};
  }
  char* next = nullptr;
  // libcurl resolves a relative Location against the current address. The string belongs to the
  // easy handle, so it is copied before this function returns.
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
  if (next == nullptr) return std::unexpected(StreamFailure{StreamFailureKind::Request, "Redirect without a usable address"});
  return std::optional<std::string>(std::string(next));
}

// "https://host:port" in lower case, or nothing when the address does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  UrlHandle parsed;
  if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  // Scheme and host ignore case, so they are lowered before the origins are compared as text.
  const auto scheme = lower(parsed.part(CURLUPART_SCHEME));
  const auto host = lower(parsed.part(CURLUPART_HOST));
  const auto port = parsed.part(CURLUPART_PORT);
  if (!scheme || !host) return std::nullopt;
  return fmt::format("{}://{}:{}", *scheme, *host, port.value_or(""));
}

bool names_credentials(std::string_view header_name) {
  const auto is = [&](std::string_view name) {
    // The equal size turns the prefix test into a whole-name test: "Cookie" matches and "Cookie2"
    // does not.
    return header_name.size() == name.size() && starts_with_ignoring_case(header_name, name);
  };
  return is("authorization") || is("cookie") || is("proxy-authorization");
}

// The request the next hop sends after a redirect with this status.
void follow_redirect(Request& request, long status, const std::string& from, const std::string& to) {
  // 303 turns other methods into GET but leaves HEAD as it is; 301 and 302 do so only for POST.
  // 307 and 308 skip this block and repeat the method and body.
  if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.clear();
  }
  const auto from_origin = origin_of(from);
  // An address that does not parse counts as another origin. The headers are erased from the
  // request that later hops reuse, so a redirect back to the first origin does not restore them.
  if (!from_origin || from_origin != origin_of(to)) {
    std::erase_if(request.headers, [](const Header& header) { return names_credentials(header.name); });
  }
}

}  // namespace

void global_init() {
  // Makes concurrent first requests wait until one of them has finished the set-up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string status_text(long status, std::string_view reason) {
  // 404 without a reason gives "404 Not Found"; an unlisted status gives the bare number.
  if (reason.empty()) reason = standard_reason(status);
  return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

core::Result<void> check_status(const Response& response) {
  if (response.status >= 200 && response.status <= 299) return {};
  return core::fail("HTTP " + status_text(response.status, response.reason));
}

core::Result<void> check_url(std::string_view url) {
  UrlHandle parsed;
  const std::string text(url);
  if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    // The address is redacted because this message travels up to callers and may hold a user part
    // or a query.
    return core::fail(fmt::format("URL not allowed: {}", redact_url(url)));
  }
  const std::optional<std::string> scheme = lower(parsed.part(CURLUPART_SCHEME));
  const std::optional<std::string> host = lower(parsed.part(CURLUPART_HOST));
  if (scheme == "https" && host && !host->empty()) return {};
  if (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1")) return {};
  return core::fail(fmt::format("URL not allowed: {}", redact_url(url)));
}

std::string redact_url(std::string_view url) {
  UrlHandle parsed;
  const std::string text(url);
  if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    // Not an address curl understands: keep what comes before any query,
    // fragment or user part, which is all a log line needs.
    std::string_view kept = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t at = kept.find('@'); at != std::string_view::npos) kept = kept.substr(at + 1);
    return std::string(kept);
  }
  // Setting a part to null removes it: after the scheme, u:p@h/x?k=1#f becomes h/x.
  curl_url_set(parsed.handle, CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.handle, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(parsed.handle, CURLUPART_OPTIONS, nullptr, 0);
  curl_url_set(parsed.handle, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(parsed.handle, CURLUPART_FRAGMENT, nullptr, 0);
  return parsed.part(CURLUPART_URL).value_or(std::string());
}

std::expected<void, StreamFailure> http_request_stream(std::string_view url, const Request& request,
                                                       const GetOptions& options, const HeadHandler& on_head,
                                                       const ChunkHandler& on_chunk) {
  global_init();
  std::string current(url);
  // A copy, because follow_redirect changes the method, body and headers between hops.
  Request sent = request;
  // The first request is hop 0, so a limit of 10 allows eleven requests and a limit of 0 allows
  // one.
  for (int hops = 0; hops <= std::min(options.max_redirects, kMaxRedirects); ++hops) {
    // Repeated on every hop, so an https address cannot redirect to plain http on another machine.
    if (auto allowed = check_url(current); !allowed) {
      return std::unexpected(StreamFailure{StreamFailureKind::Request, allowed.error().message()});
    }
    if (const auto host = url_host(current); host && is_reserved_invalid_host(*host)) {
      return std::unexpected(StreamFailure{
          StreamFailureKind::Request, fmt::format("No server exists at {} (a reserved .invalid name)", *host)});
    }
    Hop hop;
    hop.options = &options;
    hop.on_head = &on_head;
    hop.on_chunk = &on_chunk;
    auto next = perform_hop(current, sent, hop);
    if (!next) return std::unexpected(std::move(next).error());
    // An error means that the hop failed, an empty optional that the final response was delivered,
    // and a string is the redirect's target.
    if (!*next) return {};
    // Must run before the move below, because it compares the current address with the next one.
    follow_redirect(sent, hop.head.status, current, **next);
    current = std::move(**next);
  }
  return std::unexpected(StreamFailure{StreamFailureKind::Request, "Too many redirects"});
}

std::expected<void, StreamFailure> http_get_stream(std::string_view url, const GetOptions& options,
                                                   const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  return http_request_stream(url, Request{}, options, on_head, on_chunk);
}

core::Result<Response> http_get(std::string_view url, const GetOptions& options) {
  return http_request(url, Request{}, options);
}

core::Result<Response> http_request(std::string_view url, const Request& request, const GetOptions& options) {
  Response response;
  auto done = http_request_stream(
      url, request, options,
      [&](const StreamHead& head) -> core::Result<void> {
        // Any final status is stored, 404 or 500 too, and the call still succeeds; check_status
        // turns such a response into an error.
        response.status = head.status;
        response.reason = head.reason;
        return {};
      },
      [&](std::string_view bytes) -> core::Result<void> {
        const std::optional<std::size_t> most = options.limits.max_body;
        // Tested before appending, so the body never grows past the limit: with 10000 allowed, a
        // second piece of 8192 fails at 16384, and the partial body is not returned.
        if (most && response.body.size() + bytes.size() > *most) {
          return core::fail(fmt::format("Response body larger than {} bytes", *most));
        }
        response.body.append(bytes);
        return {};
      });
  // Only the message survives; a caller that needs the failure's kind has to use the stream
  // functions.
  if (!done) return core::fail(std::move(done).error().message);
  return response;
}

}  // namespace net
