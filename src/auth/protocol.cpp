/*
 * Runs the network side of signing in: it derives addresses from the base address, talks to the
 * server and turns outcomes into AuthEvents. Both sign-ins pass through open_session, which yields
 * a socket and a session id, and end in wait_for_verdict on that same socket; in between, one
 * posts the magic link and the other hands a page to the browser. The session check opens no
 * socket and makes a single GET. Where a helper returns none or true to stop a handler, it has
 * already sent the event or logged the cancel, so the handler just returns.
 */
#include "auth/protocol.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "auth/persistence.hpp"
#include "auth/replies.hpp"
#include "core/utf8.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "net/host.hpp"
#include "net/http.hpp"
#include "net/websocket.hpp"

namespace auth::service {
namespace {

constexpr logging::Logger kLog{"velko_sampler::auth::service"};
// Caps a WebSocket message and an HTTP reply body alike, at 65,536 bytes.
constexpr std::size_t kMessageMax = 64 * 1024;
constexpr std::string_view kAppBundleVariable = "VELKO_APP_BUNDLE";
constexpr std::string_view kEmailCancelled = "Email login wait cancelled by user";
constexpr std::string_view kGoogleCancelled = "Google login cancelled by user";

// Takes off one slash at most: "a//" becomes "a/". The paths appended later begin with a slash of
// their own.
std::string without_trailing_slash(std::string_view base) {
  if (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches at every position and the
// loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The result of the send is dropped on purpose: a handler carries on the same way whether or not
// the event could be delivered.
void send(const HandlerContext& context, AuthEvent event) { (void)context.events.send(std::move(event)); }
void network_error(const HandlerContext& context, std::string message) {
  send(context, AuthEvent{AuthEvent::NetworkError{std::move(message)}});
}
void login_failed(const HandlerContext& context, std::string message) {
  send(context, AuthEvent{AuthEvent::LoginFailed{std::move(message)}});
}

bool in_app_bundle(const HandlerContext& context) { return context.environment.is_set(kAppBundleVariable); }

// Sign-in data (an address, a token) goes over plain http only to this
// machine; elsewhere anyone on the way could read it.
bool refuses_plain_http(std::string_view base, const HandlerContext& context) {
  if (!base.starts_with("http://")) return false;
  const std::optional<std::string> host = net::url_host(base);
  // An address whose host cannot be read counts as remote, so it is refused along with other plain
  // http hosts.
  if (host && net::is_loopback_host(*host)) return false;
  network_error(context, "Refusing to send sign-in data over plain http");
  return true;
}

// One time limit serves all three phases, and `total` bounds the transfer as a whole: without it,
// a server sending a little at a time could stay within the read limit for much longer.
net::GetOptions transfer_options(std::chrono::milliseconds timeout, std::stop_token stop) {
  net::GetOptions options;
  options.limits.response = timeout;
  options.limits.read = timeout;
  options.limits.total = timeout;
  options.limits.max_body = kMessageMax;
  options.stop = std::move(stop);
  return options;
}

// The verdict arrives on the connection that issued the id, so the socket has to be kept for as
// long as the id is in use.
struct OpenSession {
  net::WebSocket socket;
  std::string session_id;
};

// Connects and waits for the session id. Every failure has sent its event
// (or, for a cancel, logged `cancelled`) when this returns none.
std::optional<OpenSession> open_session(const std::string& websocket_url, HandlerContext& context,
                                        std::string_view cancelled) {
  net::WsConnectOptions connect_options;
  connect_options.timeout = context.options.connect_timeout;
  connect_options.read_message_max = kMessageMax;
  auto socket = net::WebSocket::connect(context.loop, websocket_url, connect_options, &context.cancel);
  if (!socket) {
    if (socket.error().kind == net::WsFailureKind::Interrupted) {
      kLog.info("{}", cancelled);
    } else {
      network_error(context, fmt::format("WebSocket connection failed: {}", socket.error().message));
    }
    return std::nullopt;
  }
  // With control frames reported, the first frame of whatever kind comes back from this read. The
  // session id must be that first frame: anything but text fails the sign-in below instead of
  // being skipped.
  const net::WsReadOptions first_options{.timeout = context.options.first_message_timeout,
                                         .report_control_frames = true};
  auto first = socket->read(first_options, &context.cancel);
  if (!first) {
    switch (first.error().kind) {
      case net::WsFailureKind::Interrupted: kLog.info("{}", cancelled); break;
      case net::WsFailureKind::TimedOut: network_error(context, "No reply from the sign-in server"); break;
      case net::WsFailureKind::EndOfStream: login_failed(context, "No session ID received"); break;
      case net::WsFailureKind::Transport: network_error(context, first.error().message); break;
    }
    return std::nullopt;
  }
  if (first->kind != net::WsFrame::Kind::Text) {
    login_failed(context, "No session ID received");
    return std::nullopt;
  }
  auto session_id = read_session_id(first->data);
  if (!session_id) {
    login_failed(context, fmt::format("Invalid session response: {}", session_id.error().full_message()));
    return std::nullopt;
  }
  kLog.debug("Sign-in session opened");
  return OpenSession{std::move(*socket), std::move(*session_id)};
}

// The server's verdict, racing the cancel signal. Unreadable messages and
// control frames never end the wait.
void wait_for_verdict(net::WebSocket& socket, HandlerContext& context, std::string_view cancelled) {
  for (;;) {
    auto frame = socket.read(net::WsReadOptions{}, &context.cancel);
    if (!frame) {
      switch (frame.error().kind) {
        case net::WsFailureKind::Interrupted: kLog.info("{}", cancelled); return;
        // Without this the dialog's spinner would run forever.
        case net::WsFailureKind::EndOfStream: network_error(context, "Connection closed unexpectedly"); return;
        case net::WsFailureKind::TimedOut:
        case net::WsFailureKind::Transport: network_error(context, frame.error().message); return;
      }
    }
    if (frame->kind == net::WsFrame::Kind::Close) {
      login_failed(context, "Connection closed");
      return;
    }
    if (frame->kind != net::WsFrame::Kind::Text) continue;
    std::optional<AuthEvent> verdict = read_verdict(frame->data);
    if (!verdict) continue;
    // Stores the sign-in before the event goes out, because the send below moves the verdict and
    // `success` points into it. The strings are copied here for the same reason. A failed save
    // does not hold back LoginSuccess.
    if (const auto* success = verdict->get_if<AuthEvent::LoginSuccess>()) {
      const AuthState stored{.token = success->token, .email = success->email};
      if (auto saved = stored.save(); !saved) {
        // The user is signed in for this run only; say so rather than lose
        // the sign-in silently at the next start.
        kLog.warn("Failed to save auth state: {}", saved.error().full_message());
      }
    }
    send(context, std::move(*verdict));
    return;
  }
}

}  // namespace

ServerAddresses server_addresses(std::string_view base) {
  const std::string trimmed = without_trailing_slash(base);
  const std::string websocket = replace_all(replace_all(trimmed, "https://", "wss://"), "http://", "ws://");
  return ServerAddresses{.websocket = websocket + "/ws",
                         .magic_link = trimmed + "/auth/magic-link",
                         .session = trimmed + "/auth/session"};
}

std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The byte must be unsigned: where char is signed, a byte above 0x7F would be negative and
    // format with a minus sign. Text is encoded byte by byte, so a space gives "%20" and "é" (C3
    // A9) gives "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// The id is the server's text. Encoding keeps it a single parameter value: "a&b" becomes "a%26b"
// and cannot start a second parameter.
std::string google_page_url(std::string_view base, std::string_view session_id, bool app_bundle) {
  return fmt::format("{}/auth/google?session_id={}{}", without_trailing_slash(base), percent_encode(session_id),
                     app_bundle ? "&origin=app" : "");
}

std::string magic_link_body(std::string_view email, std::string_view session_id, bool app_bundle) {
  json::Writer out(json::Style::Compact);
  out.begin_object().field("email", std::string(email));
  if (app_bundle) out.field("origin", std::string("app"));
  out.field("session_id", std::string(session_id)).end_object();
  // Both texts came to us as valid UTF-8 (typed, or parsed from JSON).
  return std::move(out).finish().value_or(std::string("{}"));
}

void handle_login_request(std::string_view email, HandlerContext& context) {
  // Read once per request, so the plain http check and the addresses built below refer to the same
  // server.
  const std::string base = persistence::api_base_url(context.environment);
  if (refuses_plain_http(base, context)) return;
  const ServerAddresses addresses = server_addresses(base);
  // The socket comes before the POST because the body must name the session id. `session` then
  // stays alive through the POST, ready for the verdict.
  std::optional<OpenSession> session = open_session(addresses.websocket, context, kEmailCancelled);
  if (!session) return;

  net::Request request{.method = "POST",
                       .headers = {{"Content-Type", "application/json"}},
                       .body = magic_link_body(email, session->session_id, in_app_bundle(context))};
  // This transfer is given the stop token and a time limit, not the cancel receiver.
  auto response =
      net::http_request(addresses.magic_link, request, transfer_options(context.options.magic_link_timeout, context.stop));
  if (!response) {
    network_error(context, response.error().full_message());
    return;
  }
  // A reply outside 200 to 299 is the server's refusal and becomes LoginFailed; a transfer that
  // got no reply is a NetworkError above. A redirect status such as 302 that arrives here is a
  // refusal too.
  if (response->status < 200 || response->status > 299) {
    login_failed(context,
                 fmt::format("Server error {}: {}", net::status_text(response->status, response->reason), response->body));
    return;
  }
  send(context, AuthEvent{AuthEvent::MagicLinkSent{}});
  wait_for_verdict(session->socket, context, kEmailCancelled);
}

void handle_google_login_request(HandlerContext& context) {
  const std::string base = persistence::api_base_url(context.environment);
  if (refuses_plain_http(base, context)) return;
  std::optional<OpenSession> session = open_session(server_addresses(base).websocket, context, kGoogleCancelled);
  if (!session) return;
  std::string page = google_page_url(base, session->session_id, in_app_bundle(context));
  // The base address comes from the environment exactly as set, so the finished page address is
  // checked before the main thread is asked to open it.
  if (auto allowed = net::check_url(page); !allowed) {
    network_error(context, allowed.error().message());
    return;
  }
  send(context, AuthEvent{AuthEvent::OpenBrowser{std::move(page)}});
  wait_for_verdict(session->socket, context, kGoogleCancelled);
}

void handle_validate_session(std::string_view token, HandlerContext& context) {
  const std::string base = persistence::api_base_url(context.environment);
  if (refuses_plain_http(base, context)) return;
  // A line break in the token would become a second header line.
  if (std::ranges::any_of(token, [](char c) { return core::is_control_char(static_cast<unsigned char>(c)); })) {
    network_error(context, "Invalid session token");
    return;
  }
  net::Request request{.method = "GET", .headers = {{"Authorization", fmt::format("Bearer {}", token)}}};
  auto response = net::http_request(server_addresses(base).session, request,
                                    transfer_options(context.options.session_timeout, context.stop));
  if (!response) {
    network_error(context, response.error().full_message());
    return;
  }
  // Any status outside 200 to 299 reports SessionInvalid, a 503 just like a 401. Only a transfer
  // that failed altogether is a NetworkError. The stored sign-in is not touched here in either
  // case.
  if (response->status < 200 || response->status > 299) {
    send(context, AuthEvent{AuthEvent::SessionInvalid{}});
    return;
  }
  // A successful status is not enough: a body without a readable user.email also makes the session
  // invalid.
  auto email = read_session_email(response->body);
  if (!email) {
    send(context, AuthEvent{AuthEvent::SessionInvalid{}});
    return;
  }
  send(context, AuthEvent{AuthEvent::SessionValid{std::move(*email)}});
}

}  // namespace auth::service
