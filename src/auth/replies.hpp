#pragma once
// What the sign-in server sends, read from its text: the session id that
// opens a sign-in, the verdict that ends it, and the signed-in address that a
// session check gives. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "auth/messages.hpp"
#include "core/error.hpp"

namespace auth::service {

// The first WebSocket message, {"session_id": "..."}; the reader's error
// for anything else.
[[nodiscard]] core::Result<std::string> read_session_id(std::string_view text);

// A later WebSocket message as the verdict it gives: LoginSuccess for a
// "login_success" event that carries both "session_token" and "email",
// LoginFailed for a "login_failed" event (its "reason", else "Unknown
// error"). None for any other message, which the wait passes over.
[[nodiscard]] std::optional<AuthEvent> read_verdict(std::string_view text);

// The session check's reply, {"user": {"email": "..."}}: the e-mail.
[[nodiscard]] core::Result<std::string> read_session_email(std::string_view body);

}  // namespace auth::service
