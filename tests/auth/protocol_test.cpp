// The sign-in worker against a fake API server on 127.0.0.1: real libcurl,
// real WebSocket frames, real files in a temporary home.
#include "auth/protocol.hpp"

#include <gtest/gtest.h>

#include "auth/persistence.hpp"
#include "auth/service.hpp"
#include "logging/capture.hpp"
#include "support/fake_api_server.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/temp_home.hpp"

namespace auth {

// Failure messages name the event (the token left out).
inline void PrintTo(const AuthEvent& event, std::ostream* os) { *os << fmt::format("{}", event); }

namespace {

using namespace std::chrono_literals;
using service::ProtocolOptions;
using test_support::FakeApiServer;
using test_support::ScopedEnv;
using test_support::TempHome;
using E = AuthEvent;

// The WebSocket address swaps http for ws and https for wss, and a trailing slash is dropped
// before the paths are added. A scheme that is neither, such as ftp, passes through unchanged.
TEST(SignInAddresses, FollowTheBaseAddress) {
  struct Case {
    std::string base;
    service::ServerAddresses expected;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080",
       {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080/auth/magic-link", "http://127.0.0.1:8080/auth/session"}},
      {"https://api.example.com/", {"wss://api.example.com/ws", "https://api.example.com/auth/magic-link",
                                    "https://api.example.com/auth/session"}},
      {"ftp://h", {"ftp://h/ws", "ftp://h/auth/magic-link", "ftp://h/auth/session"}},
  };
  for (const Case& c : cases) {
    const service::ServerAddresses got = service::server_addresses(c.base);
    EXPECT_EQ(got.websocket, c.expected.websocket) << c.base;
    EXPECT_EQ(got.magic_link, c.expected.magic_link) << c.base;
    EXPECT_EQ(got.session, c.expected.session) << c.base;
  }
  // The session id goes into a query, where a bare + could be read as a space. Letters, digits and
  // - _ . ~ stay as they are; other characters are encoded byte by byte in UTF-8, so é becomes the
  // two bytes C3 A9.
  EXPECT_EQ(service::google_page_url("https://h/", "a+b/c", false), "https://h/auth/google?session_id=a%2Bb%2Fc");
  EXPECT_EQ(service::google_page_url("https://h", "s-1_~.", true), "https://h/auth/google?session_id=s-1_~.&origin=app");
  EXPECT_EQ(service::percent_encode("é z"), "%C3%A9%20z");
  // A quote in the address is escaped so that it cannot end the JSON string early. The origin
  // field appears only when the flag is true.
  EXPECT_EQ(service::magic_link_body("a\"@b.c", "s", false), R"({"email":"a\"@b.c","session_id":"s"})");
  EXPECT_EQ(service::magic_link_body("a@b.c", "s", true), R"({"email":"a@b.c","origin":"app","session_id":"s"})");
}

// The 300 ms limits belong to waits that tests let run out, on a silent or slow server; the 2 s
// ones leave room for steps that should succeed.
ProtocolOptions short_limits() {
  return ProtocolOptions{.magic_link_timeout = 2s, .session_timeout = 300ms, .connect_timeout = 2s,
                         .first_message_timeout = 300ms};
}

// Each test gets its own home, fake server and worker. A test sets how the server will answer,
// sends requests to the service, and reads the resulting events in order.
class SignInWorker : public ::testing::Test {
 protected:
  SignInWorker() : server_(home_.path() / "api"), base_(server_.base_url()) {}

  // The service sits in an optional, so a test can pick its limits or settings first and drop it
  // again before the fixture ends.
  AuthService& start(ProtocolOptions options = short_limits()) {
    service_.emplace(AuthService::start(options));
    return *service_;
  }
  // Gives nullopt when nothing arrives in time, which compares unequal to any event, so a missing
  // event fails the check instead of hanging. The default of 10 s lies above each limit in
  // short_limits.
  std::optional<AuthEvent> next(std::chrono::milliseconds within = 10s) {
    auto event = service_->events().recv_timeout(within);
    if (!event) return std::nullopt;
    return *event;
  }
  // No event arrives within a short while.
  bool quiet() { return !service_->events().recv_timeout(300ms).has_value(); }

  // The order of these members matters. The home gives the server its folder, the server gives the
  // address, and the address is in the environment before start() can run a worker. Teardown goes
  // the other way: the service ends first, while server, variable and home still exist.
  TempHome home_;
  FakeApiServer server_;
  std::string base_;
  ScopedEnv api_{persistence::kApiBaseUrlVariable.data(), base_.c_str()};
  std::optional<AuthService> service_;
};

TEST_F(SignInWorker, EmailSignInPostsTheLinkRequestThenStoresTheVerdict) {
  server_.set("verdict", "0 success ada@example.com tok-123");
  logging::CaptureSink logs;
  start().request_login("ada@example.com");
  EXPECT_EQ(next(), E{E::MagicLinkSent{}});
  EXPECT_EQ(next(), (E{E::LoginSuccess{"ada@example.com", "tok-123"}}));
  EXPECT_NE(server_.requests_log().find(
                R"(POST /auth/magic-link - {"email":"ada@example.com","session_id":"s-1"})"),
            std::string::npos)
      << server_.requests_log();
  // Read without a further wait, so the worker must have saved the store before it sent
  // LoginSuccess.
  const AuthStore store = AuthState::load_store();
  ASSERT_TRUE(store.contains(base_));
  EXPECT_EQ(store.at(base_), (AuthState{"tok-123", "ada@example.com"}));
  // The session id is kept out of the log just like the token, so no captured message may contain
  // either.
  for (const logging::Record& record : logs.records()) {
    EXPECT_EQ(record.message.find("tok-123"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("s-1"), std::string::npos) << record.message;
  }
}

TEST_F(SignInWorker, TheFirstMessageMustBeTheSessionMessage) {
  struct Case {
    std::string first;
    AuthEvent expected;
  };
  // A first message of the wrong kind fails the login, while silence runs into
  // first_message_timeout and counts as a network error.
  const std::vector<Case> cases = {
      {"ping", E{E::LoginFailed{"No session ID received"}}},
      {"binary", E{E::LoginFailed{"No session ID received"}}},
      {"silent", E{E::NetworkError{"No reply from the sign-in server"}}},
  };
  start();
  // One worker serves all rows, so a failed sign-in must leave it ready for the next request.
  for (const Case& c : cases) {
    server_.set("first", c.first);
    service_->request_google_login();
    EXPECT_EQ(next(), c.expected) << c.first;
  }
  // This one gets past the check for a missing session id and fails when its content is parsed, so
  // the message has another beginning.
  server_.set("first", "garbage");
  service_->request_google_login();
  const auto event = next();
  ASSERT_TRUE(event && event->get_if<E::LoginFailed>());
  EXPECT_TRUE(event->get_if<E::LoginFailed>()->message.starts_with("Invalid session response: expected "))
      << event->get_if<E::LoginFailed>()->message;
}

TEST_F(SignInWorker, VerdictsAndServerErrors) {
  struct Case {
    std::string magic_link;
    std::string verdict;
    AuthEvent expected;
  };
  // The way the wait ends decides the event. A refusal carries the server's reason, or Unknown
  // error if it gave none; an orderly close is a failed login, while a cut connection is a network
  // error. In the 429 row the link request itself fails, so the verdict never comes into play.
  const std::vector<Case> cases = {
      {"200", "0 failed Link expired", E{E::LoginFailed{"Link expired"}}},
      {"200", "0 failed", E{E::LoginFailed{"Unknown error"}}},
      {"200", "0 close", E{E::LoginFailed{"Connection closed"}}},
      {"200", "0 cut", E{E::NetworkError{"Connection closed unexpectedly"}}},
      {"429 slow down", "silent", E{E::LoginFailed{"Server error 429 Too Many Requests: slow down"}}},
  };
  start();
  for (const Case& c : cases) {
    server_.set("magic-link", c.magic_link);
    server_.set("verdict", c.verdict);
    service_->request_login("ada@example.com");
    // MagicLinkSent is reported only once the server has accepted the link request. It has to be
    // taken off the queue here, or it would be compared with the verdict.
    if (c.magic_link == "200") {
      EXPECT_EQ(next(), E{E::MagicLinkSent{}}) << c.verdict;
    }
    EXPECT_EQ(next(), c.expected) << c.verdict;
  }
}

TEST_F(SignInWorker, GoogleSignInHandsOverTheEncodedPageThenTheVerdict) {
  server_.set("first", "ok a+b/c");
  server_.set("verdict", "0 success bo@example.com tok-9");
  start().request_google_login();
  // The worker does not wait for the verdict before handing out the page address, since the user
  // needs that page to finish signing in.
  EXPECT_EQ(next(), E{E::OpenBrowser{base_ + "/auth/google?session_id=a%2Bb%2Fc"}});
  EXPECT_EQ(next(), (E{E::LoginSuccess{"bo@example.com", "tok-9"}}));
}

TEST_F(SignInWorker, CancelEndsTheWaitsButNotTheNextRequest) {
  logging::CaptureSink logs;
  // A server that never answers the first message, with no limit to help.
  server_.set("first", "silent");
  ProtocolOptions options = short_limits();
  // Far longer than the 10 s that next() waits, so only the cancel can free the worker in time for
  // the request below.
  options.first_message_timeout = 60s;
  start(options).request_google_login();
  // Besides showing that no event came, this gives the worker 300 ms to take up the request and
  // begin waiting; a cancel that arrives before its request is discarded.
  ASSERT_TRUE(quiet());
  // A cancel sends no event of its own: the next one received belongs to the following request,
  // and only the log tells of the cancel.
  service_->cancel();
  server_.set("first", "ok s-2");
  server_.set("verdict", "silent");
  service_->request_login("ada@example.com");
  EXPECT_EQ(next(), E{E::MagicLinkSent{}});  // the cancel did not reach the queued request
  EXPECT_TRUE(logs.has(logging::Level::Info, "Google login cancelled by user"));
  service_->cancel();
  server_.set("session", "200 ada@example.com");
  // The verdict is silent, so the worker can answer this check only if the second cancel ended the
  // email wait.
  service_->send(AuthRequest{AuthRequest::ValidateSession{"tok"}});
  EXPECT_EQ(next(), E{E::SessionValid{"ada@example.com"}});
  EXPECT_TRUE(logs.has(logging::Level::Info, "Email login wait cancelled by user"));
}

TEST_F(SignInWorker, ACancelSentBeforeTheRequestIsDiscarded) {
  server_.set("verdict", "200 success ada@example.com tok-1");
  start();
  // No sign-in is under way yet. If this cancel stayed pending, it would end the wait of the
  // request that follows and LoginSuccess would not arrive.
  service_->cancel();
  service_->request_login("ada@example.com");
  EXPECT_EQ(next(), E{E::MagicLinkSent{}});
  EXPECT_EQ(next(), (E{E::LoginSuccess{"ada@example.com", "tok-1"}}));
}

TEST_F(SignInWorker, DroppingTheServiceEndsAWaitingSignIn) {
  logging::CaptureSink logs;
  start().request_login("ada@example.com");
  EXPECT_EQ(next(), E{E::MagicLinkSent{}});
  service_.reset();  // joins the worker
  // Dropping the service ends the wait the way a cancel does, hence the same text. As the worker
  // has been joined, its last record is already in the sink.
  EXPECT_TRUE(logs.has(logging::Level::Info, "Email login wait cancelled by user"));
}

TEST_F(SignInWorker, SessionValidation) {
  struct Case {
    std::string session;
    std::string token;
    AuthEvent expected;
  };
  // Any answer other than a readable 200 counts as an invalid session, even a 500. In the last row
  // the line break inside the token would start a new header in the request, so the token is
  // refused although the server is set to answer 200.
  const std::vector<Case> cases = {
      {"200 ada@example.com", "tok", E{E::SessionValid{"ada@example.com"}}},
      {"401", "tok", E{E::SessionInvalid{}}},
      {"500", "tok", E{E::SessionInvalid{}}},
      {"garbage", "tok", E{E::SessionInvalid{}}},
      {"200 ada@example.com", "tok\r\nX-Evil: 1", E{E::NetworkError{"Invalid session token"}}},
  };
  start();
  for (const Case& c : cases) {
    server_.set("session", c.session);
    service_->send(AuthRequest{AuthRequest::ValidateSession{c.token}});
    EXPECT_EQ(next(), c.expected) << c.session;
  }
  EXPECT_NE(server_.requests_log().find("GET /auth/session Bearer tok\n"), std::string::npos);
  // The reply outlasts the 300 ms session_timeout. A timeout is a network error and not
  // SessionInvalid, as the server has not judged the token.
  server_.set("session", "slow");
  service_->send(AuthRequest{AuthRequest::ValidateSession{"tok"}});
  const auto slow = next();
  ASSERT_TRUE(slow && slow->get_if<E::NetworkError>()) << fmt::format("{}", slow ? *slow : E{});
}

TEST_F(SignInWorker, SignOutClearsTheEntryAndReportsARefusedWrite) {
  ASSERT_TRUE((AuthState{"tok-1", "a@x.io"}.save_for_api(base_)));
  start().send(AuthRequest{AuthRequest::Logout{}});
  EXPECT_EQ(next(), E{E::LoggedOut{}});
  // Signing out keeps the entry for the server and empties its fields.
  EXPECT_EQ(AuthState::load_store().at(base_), AuthState{});

  // A folder in the way of the temporary file refuses the write.
  std::filesystem::create_directories(AuthState::config_path()->string() + ".tmp");
  logging::CaptureSink logs;
  // The user is still reported as signed out when the file cannot be changed; the event carries
  // the problem as a warning, and the log repeats it.
  service_->send(AuthRequest{AuthRequest::Logout{}});
  const auto event = next();
  ASSERT_TRUE(event && event->get_if<E::LoggedOut>());
  EXPECT_TRUE(event->get_if<E::LoggedOut>()->warning.has_value());
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Failed to clear auth state: "));
}

TEST(SignInWithoutServer, FailsAtOnceWithTheConnectionError) {
  TempHome home;
  struct Case {
    std::optional<std::string> base;
    std::string prefix;
  };
  // Names under .invalid are reserved and never resolve, so the built-in address fails with a
  // fixed text. Port 1 on the loopback address normally has no listener, and only the common
  // prefix is compared there. Plain http gets as far as connecting on loopback but is refused for
  // another host.
  const std::vector<Case> cases = {
      {std::nullopt, "WebSocket connection failed: No server exists at api.velko-zuzuzir.invalid"},
      {"http://127.0.0.1:1", "WebSocket connection failed: "},
      {"http://example.com", "Refusing to send sign-in data over plain http"},
  };
  for (const Case& c : cases) {
    // Declared outside the if so that the variable lasts for the whole row, and before the service
    // so that the worker has ended by the time the variable is restored.
    std::optional<ScopedEnv> env;
    if (c.base) env.emplace(persistence::kApiBaseUrlVariable.data(), c.base->c_str());
    else ::unsetenv(persistence::kApiBaseUrlVariable.data());
    AuthService service = AuthService::start(short_limits());
    service.request_login("ada@example.com");
    const auto event = service.events().recv_timeout(10s);
    ASSERT_TRUE(event && event->get_if<E::NetworkError>());
    EXPECT_TRUE(event->get_if<E::NetworkError>()->message.starts_with(c.prefix))
        << event->get_if<E::NetworkError>()->message;
  }
}

}  // namespace
}  // namespace auth
