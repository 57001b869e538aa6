/*
 * Edits the e-mail field of the sign-in dialog and switches the dialog's phase. The cursor is a
 * byte offset into UTF-8 text, and every edit or move steps over a whole character so that it
 * stays on a character boundary. The waiting phases restart `tick` from zero.
 */
#include "auth/state.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace auth {
namespace {

// UTF-8 continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3
// gives 0xC0.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The start of the character that ends at `offset` (> 0).
std::size_t previous_boundary(std::string_view text, std::size_t offset) {
  // In "aé" (61 C3 A9), offset 3 first gives 2, a continuation byte, then 1, where "é" starts.
  std::size_t start = offset - 1;
  while (start > 0 && is_continuation(text[start])) --start;
  return start;
}

// The end of the character that starts at `offset` (< size).
std::size_t next_boundary(std::string_view text, std::size_t offset) {
  std::size_t end = offset + 1;
  while (end < text.size() && is_continuation(text[end])) ++end;
  return end;
}

}  // namespace

std::string_view debug_name(const LoginPhase& phase) {
  struct Name {
    std::string_view operator()(const LoginPhase::SelectMethod&) const { return "SelectMethod"; }
    std::string_view operator()(const LoginPhase::WaitingForEmail&) const { return "WaitingForEmail"; }
    std::string_view operator()(const LoginPhase::ConnectingToGoogle&) const { return "ConnectingToGoogle"; }
    std::string_view operator()(const LoginPhase::WaitingForBrowser&) const { return "WaitingForBrowser"; }
    std::string_view operator()(const LoginPhase::Error&) const { return "Error"; }
  };
  // A phase added to the variant needs its own overload in Name, or this does not compile.
  return std::visit(Name{}, phase.value);
}

void LoginModalState::insert_char(char32_t c) {
  std::string encoded;
  core::append_utf8(encoded, c);
  email.insert(cursor, encoded);
  // Advances by bytes, not characters: "é" moves the cursor by 2.
  cursor += encoded.size();
}

void LoginModalState::backspace() {
  if (cursor == 0) return;
  const std::size_t start = previous_boundary(email, cursor);
  email.erase(start, cursor - start);
  cursor = start;
}

void LoginModalState::move_left() {
  if (cursor > 0) cursor = previous_boundary(email, cursor);
}

void LoginModalState::move_right() {
  if (cursor < email.size()) cursor = next_boundary(email, cursor);
}

bool LoginModalState::is_email_valid(std::string_view text) {
  if (text.size() <= 4) return false;
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && at != 0 && at != text.size() - 1;
}

void LoginModalState::start_waiting() {
  phase.value = LoginPhase::WaitingForEmail{};
  tick = 0;
}

void LoginModalState::start_connecting_to_google() {
  phase.value = LoginPhase::ConnectingToGoogle{};
  tick = 0;
}

void LoginModalState::start_waiting_for_browser() {
  phase.value = LoginPhase::WaitingForBrowser{};
  tick = 0;
}

// Leaves the typed address, the cursor and `tick` as they were.
void LoginModalState::fail(std::string message) { phase.value = LoginPhase::Error{std::move(message)}; }

}  // namespace auth
