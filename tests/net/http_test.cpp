// The HTTP client against a fake server on 127.0.0.1: whole and streamed
// bodies, the scheme rule for the address and every redirect, the limits,
// and the stop.
#include "net/http.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "net/base_url.hpp"
#include "support/fake_http.hpp"
#include "support/fake_storage_server.hpp"

namespace {

using test_support::FakeRoute;
using test_support::FakeStorageServer;
using namespace std::chrono_literals;

TEST(net_http_Rules, OnlyHttpsOrThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://storage.example.invalid/cli/latest.json", true},
      {"http://127.0.0.1:8765/cli", true},
      {"http://localhost/x", true},
      {"http://[::1]:80/x", true},
      {"http://storage.example.invalid/x", false},
      {"http://127.0.0.2/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(net::check_url(c.url).has_value(), c.allowed) << c.url;
}

TEST(net_http_Rules, LoggedAddressesLoseUserQueryAndFragment) {
  EXPECT_EQ(net::redact_url("https://user:secret@host.invalid/a/b?token=1#frag"), "https://host.invalid/a/b");
  EXPECT_EQ(net::redact_url("http://127.0.0.1:9/x"), "http://127.0.0.1:9/x");
}

TEST(net_http_Rules, StorageBaseFromTheEnvironment) {
  auto with = [](std::optional<std::string> value) {
    return net::resolve_base_url(net::Service::Storage, analytics::Environment([value](const std::string& name) {
                                   return name == "VELKO_STORAGE_BASE_URL" ? value : std::nullopt;
                                 }));
  };
  EXPECT_EQ(with(std::nullopt), "https://storage.velko-zuzuzir.invalid");
  EXPECT_EQ(with(""), "https://storage.velko-zuzuzir.invalid");
  EXPECT_EQ(with("http://127.0.0.1:8765/"), "http://127.0.0.1:8765");
  EXPECT_EQ(with("http://127.0.0.1:8765"), "http://127.0.0.1:8765");
}

TEST(net_http_Get, WholeBodyWithStatusAndReason) {
  FakeStorageServer server;
  server.set("/a", FakeRoute{.body = "hello"});
  auto ok = net::http_get(server.base_url() + "/a");
  ASSERT_TRUE(ok.has_value()) << ok.error().full_message();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  auto missing = net::http_get(server.base_url() + "/missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(net::status_text(missing->status, missing->reason), "404 Not Found");
}

TEST(net_http_Get, RedirectsAreFollowedOnlyWhileEachHopIsAllowed) {
  FakeStorageServer server;
  server.set("/final", FakeRoute{.body = "there"});
  server.set("/hop", FakeRoute{.redirect_to = server.base_url() + "/final"});
  server.set("/away", FakeRoute{.redirect_to = "http://storage.example.invalid/x"});
  server.set("/loop", FakeRoute{.redirect_to = server.base_url() + "/loop"});
  auto followed = net::http_get(server.base_url() + "/hop");
  ASSERT_TRUE(followed.has_value()) << followed.error().full_message();
  EXPECT_EQ(followed->body, "there");
  auto refused = net::http_get(server.base_url() + "/away");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "URL not allowed: http://storage.example.invalid/x");
  auto looping = net::http_get(server.base_url() + "/loop");
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error().message(), "Too many redirects");
  EXPECT_EQ(std::ranges::count(server.requested(), std::string("/loop")), 11);
}

TEST(net_http_Stream, ChunksAreSmallAndFailuresKeepTheirKind) {
  FakeStorageServer server;
  const std::string body(100'000, 'x');
  server.set("/whole", FakeRoute{.body = body});
  server.set("/chunked", FakeRoute{.body = body, .no_length = true});
  server.set("/cut", FakeRoute{.body = body, .cut_after = 30'000});
  struct Seen {
    std::optional<std::uint64_t> length;
    std::size_t bytes = 0;
    std::size_t largest = 0;
  };
  auto fetch = [&](const std::string& path, Seen& seen) {
    return net::http_get_stream(
        server.base_url() + path, {},
        [&](const net::StreamHead& head) -> core::Result<void> {
          seen.length = head.content_length;
          return {};
        },
        [&](std::string_view chunk) -> core::Result<void> {
          seen.bytes += chunk.size();
          seen.largest = std::max(seen.largest, chunk.size());
          return {};
        });
  };
  Seen whole;
  ASSERT_TRUE(fetch("/whole", whole).has_value());
  EXPECT_EQ(whole.length, body.size());
  EXPECT_EQ(whole.bytes, body.size());
  EXPECT_LE(whole.largest, 8192u);
  Seen chunked;
  ASSERT_TRUE(fetch("/chunked", chunked).has_value());
  EXPECT_EQ(chunked.length, std::nullopt);
  EXPECT_EQ(chunked.bytes, body.size());
  Seen cut;
  auto broken = fetch("/cut", cut);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, net::StreamFailureKind::Read);
  Seen refused;
  auto rejected = net::http_get_stream(
      server.base_url() + "/whole", {}, [](const net::StreamHead&) -> core::Result<void> { return core::fail("no thanks"); },
      [&](std::string_view) -> core::Result<void> {
        ++refused.bytes;
        return {};
      });
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error().kind, net::StreamFailureKind::Rejected);
  EXPECT_EQ(rejected.error().message, "no thanks");
  EXPECT_EQ(refused.bytes, 0u);
}

TEST(net_http_Stream, AStallPassesTheReadLimitAndAStopEndsTheWait) {
  FakeStorageServer server;
  server.set("/stall", FakeRoute{.body = std::string(50'000, 'y'), .stall_after = 10'000});
  net::GetOptions options;
  options.limits = net::Limits{5s, 1s, false};
  auto ignore_head = [](const net::StreamHead&) -> core::Result<void> { return {}; };
  auto ignore_chunk = [](std::string_view) -> core::Result<void> { return {}; };
  auto stalled = net::http_get_stream(server.base_url() + "/stall", options, ignore_head, ignore_chunk);
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, net::StreamFailureKind::Read);

  FakeStorageServer fresh;
  fresh.set("/stall", FakeRoute{.body = std::string(50'000, 'y'), .stall_after = 10'000});
  std::stop_source stop;
  options.limits = net::Limits{60s, 60s, false};
  options.stop = stop.get_token();
  std::jthread stopper([&] {
    fresh.wait_for_stall(10s);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto cancelled = net::http_get_stream(fresh.base_url() + "/stall", options, ignore_head, ignore_chunk);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, net::StreamFailureKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  fresh.release_stalls();
  server.release_stalls();
}

}  // namespace

namespace {

using test_support::FakeHttpServer;
using test_support::HttpAnswer;
using test_support::HttpRequest;

std::string header_of(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "-";
}

TEST(net_http_Request, PostSendsItsMethodHeadersAndBody) {
  FakeHttpServer server([](const HttpRequest& request) {
    return HttpAnswer{201, request.method + " " + request.body, "text/plain"};
  });
  const net::Request post{.method = "POST",
                          .headers = {{"Authorization", "Bearer k-1"}, {"Content-Type", "application/json"}},
                          .body = R"({"a":1})"};
  const auto answer = net::http_request(server.base_url() + "/batch", post);
  ASSERT_TRUE(answer) << answer.error().full_message();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->reason, "Created");
  EXPECT_EQ(answer->body, R"(POST {"a":1})");
  const auto seen = server.requests().at(0).request;
  EXPECT_EQ(header_of(seen, "Authorization"), "Bearer k-1");
  EXPECT_EQ(header_of(seen, "Content-Type"), "application/json");
  EXPECT_EQ(header_of(seen, "Expect"), "-");
}

TEST(net_http_Request, ALineBreakInAHeaderIsRefusedBeforeAnythingIsSent) {
  FakeHttpServer server([](const HttpRequest&) { return HttpAnswer{}; });
  const std::vector<net::Header> bad = {
      {"Authorization", "Bearer a\r\nX-Admin: 1"}, {"Authorization", "Bearer a\nb"}, {"Bad Name", "v"}, {"", "v"}};
  for (const net::Header& header : bad) {
    const auto refused = net::http_request(server.base_url() + "/x", net::Request{.method = "POST", .headers = {header}});
    ASSERT_FALSE(refused) << header.name;
    EXPECT_EQ(refused.error().message(), "Invalid header: " + header.name);
    // The value may be a secret: it is never part of the error.
    EXPECT_EQ(refused.error().full_message().find("Bearer"), std::string::npos);
  }
  EXPECT_FALSE(net::http_request(server.base_url() + "/x", net::Request{.method = "GET\r\nX"}));
  EXPECT_TRUE(server.requests().empty());
}

TEST(net_http_Request, RedirectsChangeTheMethodAsBrowsersDoAndKeepCredentialsAtHome) {
  FakeHttpServer other([](const HttpRequest&) { return HttpAnswer{200, "elsewhere"}; });
  const std::string away = other.base_url() + "/landing";
  FakeHttpServer server([&](const HttpRequest& request) -> HttpAnswer {
    if (request.path == "/see-other") return {303, "", "text/plain", {{"Location", "/result"}}};
    if (request.path == "/temporary") return {307, "", "text/plain", {{"Location", "/result"}}};
    if (request.path == "/away") return {302, "", "text/plain", {{"Location", away}}};
    return {200, request.method + " " + request.body};
  });
  const net::Request post{.method = "POST", .headers = {{"Authorization", "Bearer k"}}, .body = "data"};

  EXPECT_EQ(net::http_request(server.base_url() + "/see-other", post)->body, "GET ");
  EXPECT_EQ(net::http_request(server.base_url() + "/temporary", post)->body, "POST data");
  EXPECT_EQ(header_of(server.requests().back().request, "Authorization"), "Bearer k");

  EXPECT_EQ(net::http_request(server.base_url() + "/away", post)->body, "elsewhere");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(header_of(other.requests()[0].request, "Authorization"), "-");
}

}  // namespace

namespace {

// A server on 127.0.0.1 that reads one request and then says nothing,
// noting when the client closes the connection: a stop must end the wait
// for an answer that never comes, and let go of the connection.
class SilentPeer {
 public:
  // Without `serving`, connections are never taken: they wait in the
  // listener's queue, where connection_waiting() sees them.
  explicit SilentPeer(bool serving = true) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    if (serving) thread_ = std::thread([this] { serve(); });
  }
  ~SilentPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

  // Waits (as long as a test may take) until the request has been read.
  bool wait_for_request() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return request_read_ || ending_; }) && request_read_;
  }
  bool connection_waiting() const {
    pollfd listening{.fd = listener_, .events = POLLIN, .revents = 0};
    return ::poll(&listening, 1, 0) > 0;
  }
  // Waits until the client has closed the connection.
  bool wait_for_close() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return closed_; });
  }

 private:
  void serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    {
      std::lock_guard lock(mutex_);
      client_ = client;
      if (ending_) ::shutdown(client_, SHUT_RDWR);
    }
    std::string received;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      if (received.find("\r\n\r\n") != std::string::npos && received.ends_with("}")) {
        std::lock_guard lock(mutex_);
        request_read_ = true;
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    closed_ = !ending_;
    ::close(client_);
    client_ = -1;
    changed_.notify_all();
  }

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int client_ = -1;
  bool request_read_ = false;
  bool closed_ = false;
  bool ending_ = false;
  std::thread thread_;
};

TEST(net_http_Stop, AStopEndsAHangingUploadAtOnceAndClosesTheConnection) {
  // Limits far beyond any test's time: only the stop can end the call.
  net::GetOptions options;
  options.limits = net::Limits{.response = 1h, .read = 1h};
  const net::Request upload{.method = "POST", .headers = {{"Content-Type", "application/json"}}, .body = R"({"a":1})"};

  SilentPeer peer;
  std::stop_source stop;
  options.stop = stop.get_token();
  std::optional<core::Result<net::Response>> answer;
  std::jthread caller([&] { answer = net::http_request(peer.url("/i/v0/e/"), upload, options); });
  ASSERT_TRUE(peer.wait_for_request());
  stop.request_stop();
  caller.join();
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().message(), "Download cancelled");
  EXPECT_TRUE(peer.wait_for_close());

  // A stop asked before the call: nothing is sent at all.
  SilentPeer untouched(/*serving=*/false);
  const auto refused = net::http_request(untouched.url("/i/v0/e/"), upload, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Download cancelled");
  EXPECT_FALSE(untouched.connection_waiting());
}

}  // namespace
