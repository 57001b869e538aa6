#pragma once
// The three conversations with the API server that the sign-in worker runs,
// one at a time, on its own thread: the e-mail sign-in (a session id on the
// WebSocket, the magic-link POST, then the server's verdict on the
// WebSocket), the Google sign-in (a session id, the browser page, the
// verdict) and the validation of a stored session (one GET). Each handler
// reports its outcome as AuthEvents and returns.
//
// Every wait of a sign-in races the cancel signal: Esc or the service's end
// finishes it at once, with an info line and no event. Every wait but the
// verdict's has a time limit, so a silent server cannot hold the worker for
// good. HTTP transfers end at the worker's stop request.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "analytics/environment.hpp"
#include "auth/cancel.hpp"
#include "auth/messages.hpp"
#include "core/channel.hpp"

namespace net {
class IoLoop;
}

namespace auth::service {

using namespace std::chrono_literals;

struct ProtocolOptions {
  std::chrono::milliseconds magic_link_timeout = 30s;  // the whole POST
  std::chrono::milliseconds session_timeout = 10s;     // the whole validation GET
  std::chrono::milliseconds connect_timeout = 30s;     // WebSocket connect and handshake
  std::chrono::milliseconds first_message_timeout = 30s;
};

// The addresses of one base address. A base that ends in "/" loses that one
// slash first, as every base address of the program does.
struct ServerAddresses {
  std::string websocket;   // http(s) replaced by ws(s), then "/ws"
  std::string magic_link;  // "/auth/magic-link"
  std::string session;     // "/auth/session"
};
ServerAddresses server_addresses(std::string_view base);

// The Google page for a session id: "{base}/auth/google?session_id={id}"
// with the id percent-encoded (all but ASCII letters, digits, "-._~"), and
// "&origin=app" inside the host application.
std::string google_page_url(std::string_view base, std::string_view session_id, bool in_app_bundle);
std::string percent_encode(std::string_view text);

// The magic-link body, compact, keys in this order: "email", "origin"
// ("app", only inside the host application), "session_id".
std::string magic_link_body(std::string_view email, std::string_view session_id, bool in_app_bundle);

// What every handler needs from the worker.
struct HandlerContext {
  const core::Sender<AuthEvent>& events;
  CancelReceiver& cancel;
  net::IoLoop& loop;
  std::stop_token stop;
  const ProtocolOptions& options;
  const analytics::Environment& environment;
};

void handle_login_request(std::string_view email, HandlerContext& context);
void handle_google_login_request(HandlerContext& context);
void handle_validate_session(std::string_view token, HandlerContext& context);

}  // namespace auth::service
