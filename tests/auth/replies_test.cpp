// Reading the sign-in server's messages: which end the wait with a verdict
// and which the wait passes over.
#include "auth/replies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace auth {

// GoogleTest looks this function up through the argument's namespace, so it has to stay in auth
// and outside the unnamed namespace below. With it, a failed comparison prints the event's fmt
// text.
inline void PrintTo(const AuthEvent& event, std::ostream* os) { *os << fmt::format("{}", event); }

namespace {

using E = AuthEvent;

TEST(SignInReplies, OnlyACompleteVerdictEndsTheWait) {
  struct Case {
    std::string message;
    std::optional<AuthEvent> verdict;
  };
  // A login_success counts only when both the token and the email are there as strings, so a token
  // of 7 is passed over. A login_failed needs no usable reason: null becomes "Unknown error" and
  // still ends the wait. Text after the closing brace spoils the whole message.
  const std::vector<Case> cases = {
      {R"({"event":"login_success","session_token":"tok","email":"ada@example.com"})",
       E{E::LoginSuccess{"ada@example.com", "tok"}}},
      {R"({"event":"login_failed","reason":"Link expired"})", E{E::LoginFailed{"Link expired"}}},
      {R"({"event":"login_failed","reason":null})", E{E::LoginFailed{"Unknown error"}}},
      // A success the program could not keep is no verdict.
      {R"({"event":"login_success","email":"ada@example.com"})", std::nullopt},
      {R"({"event":"login_success","session_token":"tok"})", std::nullopt},
      {R"({"event":"login_success","session_token":7,"email":"ada@example.com"})", std::nullopt},
      {R"({"event":"heartbeat"})", std::nullopt},
      {R"({"session_token":"tok","email":"ada@example.com"})", std::nullopt},
      {R"({"event":"login_failed"} trailing)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The message is streamed because the loop would otherwise not show which row failed.
    EXPECT_EQ(service::read_verdict(c.message), c.verdict) << c.message;
  }
}

TEST(SignInReplies, SessionIdAndSessionCheck) {
  EXPECT_EQ(service::read_session_id(R"({"session_id":"s-1","extra":true})").value_or("?"), "s-1");
  EXPECT_FALSE(service::read_session_id(R"({"session":"s-1"})").has_value());
  EXPECT_FALSE(service::read_session_id(R"({"session_id":1})").has_value());
  // The email is taken only from inside the user object; the same field at the top level gives no
  // value.
  EXPECT_EQ(service::read_session_email(R"({"user":{"email":"ada@example.com","id":3}})").value_or("?"),
            "ada@example.com");
  EXPECT_FALSE(service::read_session_email(R"({"user":{}})").has_value());
  EXPECT_FALSE(service::read_session_email(R"({"email":"ada@example.com"})").has_value());
}

}  // namespace
}  // namespace auth
