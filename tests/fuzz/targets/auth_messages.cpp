// What the sign-in server sends, on any text: the session-id message, a
// verdict and the session check's reply are each read or refused. A session
// id becomes one percent-encoded query value of the sign-in page and the
// same string in the link request's JSON body; a verdict's log line never
// holds its token.
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/protocol.hpp"
#include "auth/replies.hpp"
#include "json/document.hpp"

namespace {

bool is_query_value(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) continue;
    if (c != '%' || i + 2 >= text.size()) return false;
    i += 2;
  }
  return true;
}

void check_session_id(const std::string& id) {
  constexpr std::string_view kBase = "http://127.0.0.1:9";
  const std::string page = auth::service::google_page_url(kBase, id, true);
  const std::string prefix = std::string(kBase) + "/auth/google?session_id=";
  constexpr std::string_view kSuffix = "&origin=app";
  if (!page.starts_with(prefix) || !page.ends_with(kSuffix)) std::abort();
  if (!is_query_value(std::string_view(page).substr(prefix.size(), page.size() - prefix.size() - kSuffix.size()))) {
    std::abort();
  }
  auto body = json::parse(auth::service::magic_link_body("user@example.invalid", id, false));
  if (!body || body->value().at("session_id").get<std::string>() != id) std::abort();
}

void check_verdict(const auth::AuthEvent& verdict) {
  const auto* success = verdict.get_if<auth::AuthEvent::LoginSuccess>();
  if (!success) {
    if (!verdict.get_if<auth::AuthEvent::LoginFailed>()) std::abort();
    return;
  }
  // The line may not depend on the token at all.
  auth::AuthEvent other = verdict;
  std::get<auth::AuthEvent::LoginSuccess>(other.value).token += "x";
  if (fmt::format("{}", verdict) != fmt::format("{}", other)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto id = auth::service::read_session_id(text)) check_session_id(*id);
  if (auto verdict = auth::service::read_verdict(text)) check_verdict(*verdict);
  if (auto email = auth::service::read_session_email(text); !email && email.error().message().empty()) std::abort();
  return 0;
}
