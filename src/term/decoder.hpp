#pragma once
// Turns the bytes a terminal sends into key events, fed with the bytes and
// the time they arrived. Knows the legacy encodings (control bytes, ESC as
// Alt, CSI and SS3 cursor and function keys) and the keyboard-enhancement
// form CSI code;mods:event u with its functional-key variants, plus the
// replies to the start-up queries (CSI ? flags u and device attributes).
//
// Reading rules:
// - CR and LF give Enter, 0x09 Tab, 0x7F and 0x08 Backspace, 0x01..0x1A
//   Ctrl+letter (so without keyboard enhancement Ctrl+I is Tab, Ctrl+M Enter
//   and Ctrl+[ Esc), 0x00 Ctrl+Space, 0x1C..0x1F Ctrl+4..7.
// - ESC followed by a key gives that key with Alt.
// - An upper-case character is delivered with Shift, and a letter reported
//   with Shift comes upper-case, in both encodings.
// - A lone ESC becomes Esc once kQuietPeriod has passed with no further byte
//   (expire()); so do ESC [ (Alt+[) and ESC O (Alt+Shift+O). Any other
//   sequence still incomplete then is dropped.
// - A malformed sequence is dropped up to the byte that broke it, which is
//   then read afresh; a CSI sequence longer than kMaxSequenceBytes is dropped
//   up to its final byte; invalid UTF-8 is dropped. Nothing waits for input
//   that may never come.
//
// Not thread-safe; the one reader of the terminal owns it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "term/event.hpp"
#include "term/key.hpp"

namespace term {

// The reply to CSI ? u: the keyboard-enhancement flags in effect.
struct KeyboardFlagsReply {
  std::uint32_t flags = 0;
  friend constexpr bool operator==(const KeyboardFlagsReply&, const KeyboardFlagsReply&) = default;
};
// The reply to the primary device-attributes request CSI c.
struct DeviceAttributesReply {
  friend constexpr bool operator==(const DeviceAttributesReply&, const DeviceAttributesReply&) = default;
};

using Decoded = std::variant<KeyEvent, FocusEvent, KeyboardFlagsReply, DeviceAttributesReply>;

class InputDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long an incomplete sequence waits for its next byte.
  static constexpr std::chrono::milliseconds kQuietPeriod{50};
  static constexpr std::size_t kMaxSequenceBytes = 64;

  // Decodes `bytes`, which arrived at `now`, as far as they go.
  void feed(std::string_view bytes, TimePoint now);
  // Finishes an incomplete sequence whose quiet period has passed at `now`.
  void expire(TimePoint now);
  // When the bytes still waiting will be finished by expire(); none when
  // nothing waits.
  std::optional<TimePoint> deadline() const { return deadline_; }

  // The oldest decoded item, if any.
  std::optional<Decoded> pop();
  bool has_decoded() const { return !decoded_.empty(); }

 private:
  void decode_pending();
  std::string_view skip_discarded(std::string_view bytes);

  std::string pending_;     // bytes of a sequence not complete yet
  bool discarding_ = false; // inside an over-long CSI sequence
  std::optional<TimePoint> deadline_;
  std::deque<Decoded> decoded_;
};

}  // namespace term
