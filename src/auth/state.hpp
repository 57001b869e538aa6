#pragma once
// The login dialog's state: the choice between Google and an e-mail link,
// the e-mail field with its insertion point, and the phase of a running
// sign-in. A plain value on the main thread: the dialog's key handler edits
// it, the interface tick applies the sign-in events to it and advances its
// spinner, and drawing reads it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace auth {

struct LoginPhase {
  struct SelectMethod {
    friend bool operator==(const SelectMethod&, const SelectMethod&) = default;
  };
  struct WaitingForEmail {
    friend bool operator==(const WaitingForEmail&, const WaitingForEmail&) = default;
  };
  struct ConnectingToGoogle {
    friend bool operator==(const ConnectingToGoogle&, const ConnectingToGoogle&) = default;
  };
  struct WaitingForBrowser {
    friend bool operator==(const WaitingForBrowser&, const WaitingForBrowser&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  std::variant<SelectMethod, WaitingForEmail, ConnectingToGoogle, WaitingForBrowser, Error> value = SelectMethod{};

  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  // One of the three phases in which a sign-in runs and Esc cancels it.
  bool is_waiting() const { return is<WaitingForEmail>() || is<ConnectingToGoogle>() || is<WaitingForBrowser>(); }
  // A Google sign-in is under way (the page is asked for or open).
  bool is_google() const { return is<ConnectingToGoogle>() || is<WaitingForBrowser>(); }

  friend bool operator==(const LoginPhase&, const LoginPhase&) = default;
};

// "SelectMethod", "WaitingForEmail", ..., "Error".
std::string_view debug_name(const LoginPhase& phase);

struct LoginModalState {
  std::string email;  // UTF-8
  LoginPhase phase;
  // Byte offset into `email`, always on a character boundary.
  std::size_t cursor = 0;
  std::uint64_t tick = 0;  // interface ticks, for the waiting spinner
  bool email_selected = false;  // false: Google is the chosen method

  friend bool operator==(const LoginModalState&, const LoginModalState&) = default;

  // Inserts the character at the cursor and moves the cursor past it.
  void insert_char(char32_t c);
  // Removes the whole character that ends at the cursor; nothing at 0.
  void backspace();
  // The cursor over one whole character, stopping at either end.
  void move_left();
  void move_right();
  // Longer than 4 bytes with a first "@" that is neither the first nor the
  // last byte. Nothing else is checked: the server decides.
  static bool is_email_valid(std::string_view text);
  void start_waiting();
  void start_connecting_to_google();
  void start_waiting_for_browser();
  void fail(std::string message);
  void back_to_choice() { phase = LoginPhase{}; }
};

}  // namespace auth
