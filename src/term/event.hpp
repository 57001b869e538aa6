#pragma once
// The terminal events the program reads: key events, and focus changes
// (which it drops). Plain values, safe to send between threads.

#include <variant>

#include "term/key.hpp"

namespace term {

struct FocusEvent {
  bool gained = false;
  friend constexpr bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

using Event = std::variant<KeyEvent, FocusEvent>;

}  // namespace term
