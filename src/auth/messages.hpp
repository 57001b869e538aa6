/*
 * Defines what is sent to the sign-in worker and what it reports back, each as a variant with one
 * struct per kind, together with the fmt output of both. The formatters visit the variant with one
 * overload per kind, so a new kind does not compile until someone has decided what its log text
 * may show. Events can be compared by content, strings included.
 */
#pragma once
// The sign-in worker's requests and events. Their formatters never print a
// token: a request or event is logged as its kind with the e-mail at most.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>

namespace auth {

// Holds exactly one kind of request. A default-constructed request is a `Login` with an empty
// e-mail, because that is the first alternative; reordering the list would change this.
struct AuthRequest {
  struct Login {
    std::string email;  // as typed
  };
  struct GoogleLogin {};
  struct ValidateSession {
    // Replaced by a placeholder when the request is formatted.
    std::string token;
  };
  struct Logout {};
  struct Shutdown {};
  std::variant<Login, GoogleLogin, ValidateSession, Logout, Shutdown> value;
};

// A default-constructed event is `MagicLinkSent`, the first alternative. Each nested struct needs
// its own `==`, since the comparison of the variant, and so of the whole event, is built from
// them.
struct AuthEvent {
  struct MagicLinkSent {
    friend bool operator==(const MagicLinkSent&, const MagicLinkSent&) = default;
  };
  struct OpenBrowser {
    std::string url;  // holds the session id: never logged
    friend bool operator==(const OpenBrowser&, const OpenBrowser&) = default;
  };
  struct LoginSuccess {
    std::string email;
    // Reaches the receiver only through the event's value; the formatter prints the e-mail alone.
    std::string token;
    friend bool operator==(const LoginSuccess&, const LoginSuccess&) = default;
  };
  struct LoginFailed {
    // Formatted in full, so whoever fills it must keep tokens and session ids out of the text.
    std::string message;
    friend bool operator==(const LoginFailed&, const LoginFailed&) = default;
  };
  struct SessionValid {
    // The event does not repeat the token that was checked, so a receiver that still needs it must
    // have kept it.
    std::string email;
    friend bool operator==(const SessionValid&, const SessionValid&) = default;
  };
  struct SessionInvalid {
    friend bool operator==(const SessionInvalid&, const SessionInvalid&) = default;
  };
  struct NetworkError {
    // Formatted in full like the `LoginFailed` message, so the same rule holds for its text.
    std::string message;
    friend bool operator==(const NetworkError&, const NetworkError&) = default;
  };
  struct LoggedOut {
    // Set when the stored sign-in could not be removed: the next start would
    // sign the user back in, so the user is told.
    std::optional<std::string> warning;
    friend bool operator==(const LoggedOut&, const LoggedOut&) = default;
  };
  std::variant<MagicLinkSent, OpenBrowser, LoginSuccess, LoginFailed, SessionValid, SessionInvalid, NetworkError,
               LoggedOut>
      value;

  // Returns null when the event holds another kind. The pointer refers into this event, so it must
  // not outlive it or be used after `value` is reassigned. `V` has to be one of the listed
  // alternatives, or the call does not compile.
  template <typename V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }
  // The kind counts as well as the content: a `LoginFailed` and a `NetworkError` with the same
  // message are not equal.
  friend bool operator==(const AuthEvent&, const AuthEvent&) = default;
};

}  // namespace auth

template <>
struct fmt::formatter<auth::AuthRequest> {
  // Consumes nothing, so only a plain `{}` works; a width or other format specification is an
  // error.
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <typename Context>
  auto format(const auth::AuthRequest& request, Context& ctx) const {
    // Every overload returns `std::string`, also for fixed texts, because `std::visit` needs one
    // common return type.
    struct Text {
      std::string operator()(const auth::AuthRequest::Login& r) const { return fmt::format("Login({})", r.email); }
      std::string operator()(const auth::AuthRequest::GoogleLogin&) const { return "GoogleLogin"; }
      std::string operator()(const auth::AuthRequest::ValidateSession&) const { return "ValidateSession(<redacted>)"; }
      std::string operator()(const auth::AuthRequest::Logout&) const { return "Logout"; }
      std::string operator()(const auth::AuthRequest::Shutdown&) const { return "Shutdown"; }
    };
    return fmt::format_to(ctx.out(), "{}", std::visit(Text{}, request.value));
  }
};

template <>
struct fmt::formatter<auth::AuthEvent> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <typename Context>
  auto format(const auth::AuthEvent& event, Context& ctx) const {
    using E = auth::AuthEvent;
    struct Text {
      std::string operator()(const E::MagicLinkSent&) const { return "MagicLinkSent"; }
      std::string operator()(const E::OpenBrowser&) const { return "OpenBrowser(<redacted>)"; }
      std::string operator()(const E::LoginSuccess& e) const {
        return fmt::format("LoginSuccess({}, <redacted>)", e.email);
      }
      std::string operator()(const E::LoginFailed& e) const { return fmt::format("LoginFailed({})", e.message); }
      std::string operator()(const E::SessionValid& e) const { return fmt::format("SessionValid({})", e.email); }
      std::string operator()(const E::SessionInvalid&) const { return "SessionInvalid"; }
      std::string operator()(const E::NetworkError& e) const { return fmt::format("NetworkError({})", e.message); }
      // The text is the same with or without a warning, so code that wants to show or log the
      // warning must read it from the event.
      std::string operator()(const E::LoggedOut&) const { return "LoggedOut"; }
    };
    return fmt::format_to(ctx.out(), "{}", std::visit(Text{}, event.value));
  }
};
