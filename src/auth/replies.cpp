/*
 * Turns the server's JSON text into session ids, verdicts and e-mail addresses. Each message has a
 * private struct and a read_json overload that fills it; the public functions parse into that
 * struct and move out the part the caller needs. The readers of the session id and the e-mail pass
 * the parse error on, while read_verdict drops it, because its caller goes on waiting.
 */
#include "auth/replies.hpp"

#include <utility>

#include "json/read.hpp"

namespace auth::service {
namespace {

struct SessionCreated {
  std::string session_id;
};

// The unnamed Tag parameter tells the read_json overloads apart: their node parameter is the same,
// and C++ cannot overload on the return type.
core::Result<SessionCreated> read_json(const json::Node& node, json::Tag<SessionCreated>) {
  SessionCreated created;
  json::Record record(node, "struct SessionCreated");
  record.required("session_id", created.session_id);
  return record.finish(std::move(created));
}

// Only `event` is required, since the other fields depend on which event it is. read_verdict
// checks for those that a given event needs.
struct WsMessage {
  std::string event;
  std::optional<std::string> session_token;
  std::optional<std::string> email;
  std::optional<std::string> reason;
};

core::Result<WsMessage> read_json(const json::Node& node, json::Tag<WsMessage>) {
  WsMessage message;
  json::Record record(node, "struct WsMessage");
  record.required("event", message.event)
      .optional("session_token", message.session_token)
      .optional("email", message.email)
      .optional("reason", message.reason);
  return record.finish(std::move(message));
}

struct UserInfo {
  std::string email;
};

core::Result<UserInfo> read_json(const json::Node& node, json::Tag<UserInfo>) {
  UserInfo user;
  json::Record record(node, "struct UserInfo");
  record.required("email", user.email);
  return record.finish(std::move(user));
}

struct SessionResponse {
  UserInfo user;
};

core::Result<SessionResponse> read_json(const json::Node& node, json::Tag<SessionResponse>) {
  SessionResponse response;
  json::Record record(node, "struct SessionResponse");
  record.required("user", response.user);
  return record.finish(std::move(response));
}

}  // namespace

core::Result<std::string> read_session_id(std::string_view text) {
  auto created = json::from_text<SessionCreated>(text);
  if (!created) return core::fail(std::move(created).error());
  return std::move(created->session_id);
}

std::optional<AuthEvent> read_verdict(std::string_view text) {
  auto message = json::from_text<WsMessage>(text);
  if (!message) return std::nullopt;
  if (message->event == "login_success") {
    // An incomplete success is passed over like an unknown event, so the wait goes on rather than
    // signing in without a token or an address.
    if (!message->session_token || !message->email) return std::nullopt;
    return AuthEvent{AuthEvent::LoginSuccess{std::move(*message->email), std::move(*message->session_token)}};
  }
  if (message->event == "login_failed") {
    // The default stands in for an absent reason only; an empty reason is passed on as empty.
    return AuthEvent{AuthEvent::LoginFailed{std::move(message->reason).value_or("Unknown error")}};
  }
  return std::nullopt;
}

core::Result<std::string> read_session_email(std::string_view body) {
  auto session = json::from_text<SessionResponse>(body);
  if (!session) return core::fail(std::move(session).error());
  return std::move(session->user.email);
}

}  // namespace auth::service
