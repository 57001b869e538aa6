#pragma once
// Key events as the terminal reports them: a key code, the modifier keys
// held, the kind (press, repeat, release) and the lock/keypad state. Repeats
// and releases arrive only from terminals that speak the keyboard-enhancement
// protocol; everything else reports presses. Plain values, safe to send
// between threads.

#include <cstdint>
#include <string>

namespace term {

enum class KeyCodeKind : std::uint8_t {
  Backspace, Enter, Left, Right, Up, Down, Home, End, PageUp, PageDown, Tab, BackTab, Delete, Insert,
  F,     // a function key; value() is its number, F1 = 1
  Char,  // a character; value() is its code point
  Null, Esc, CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu, KeypadBegin,
  Media,     // value() is a MediaKey
  Modifier,  // a modifier key on its own; value() is a ModifierKey
};

enum class MediaKey : std::uint8_t {
  Play, Pause, PlayPause, Reverse, Stop, FastForward, Rewind, TrackNext, TrackPrevious, Record,
  LowerVolume, RaiseVolume, MuteVolume,
};

enum class ModifierKey : std::uint8_t {
  LeftShift, LeftControl, LeftAlt, LeftSuper, LeftHyper, LeftMeta,
  RightShift, RightControl, RightAlt, RightSuper, RightHyper, RightMeta,
  IsoLevel3Shift, IsoLevel5Shift,
};

class KeyCode {
 public:
  constexpr KeyCode() = default;  // Null
  static constexpr KeyCode of(KeyCodeKind kind) { return KeyCode(kind, 0); }
  static constexpr KeyCode character(char32_t c) { return KeyCode(KeyCodeKind::Char, c); }
  static constexpr KeyCode function(std::uint8_t number) { return KeyCode(KeyCodeKind::F, number); }
  static constexpr KeyCode media(MediaKey key) { return KeyCode(KeyCodeKind::Media, static_cast<char32_t>(key)); }
  static constexpr KeyCode modifier(ModifierKey key) {
    return KeyCode(KeyCodeKind::Modifier, static_cast<char32_t>(key));
  }

  constexpr KeyCodeKind kind() const { return kind_; }
  constexpr char32_t value() const { return value_; }
  constexpr bool is_char(char32_t c) const { return kind_ == KeyCodeKind::Char && value_ == c; }
  constexpr bool is_function(std::uint8_t n) const { return kind_ == KeyCodeKind::F && value_ == n; }

  friend constexpr bool operator==(const KeyCode&, const KeyCode&) = default;

 private:
  constexpr KeyCode(KeyCodeKind kind, char32_t value) : kind_(kind), value_(value) {}
  KeyCodeKind kind_ = KeyCodeKind::Null;
  char32_t value_ = 0;
};

enum class KeyModifiers : std::uint8_t {
  None = 0,
  Shift = 1 << 0,
  Control = 1 << 1,
  Alt = 1 << 2,
  Super = 1 << 3,
  Hyper = 1 << 4,
  Meta = 1 << 5,
};
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers& operator|=(KeyModifiers& a, KeyModifiers b) { return a = a | b; }
constexpr bool has(KeyModifiers set, KeyModifiers m) { return (set & m) == m && m != KeyModifiers::None; }

enum class KeyEventKind : std::uint8_t { Press, Repeat, Release };

enum class KeyEventState : std::uint8_t {
  None = 0,
  Keypad = 1 << 0,
  CapsLock = 1 << 1,
  NumLock = 1 << 2,
};
constexpr KeyEventState operator|(KeyEventState a, KeyEventState b) {
  return static_cast<KeyEventState>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyEventState& operator|=(KeyEventState& a, KeyEventState b) { return a = a | b; }

struct KeyEvent {
  KeyCode code{};
  KeyModifiers modifiers = KeyModifiers::None;
  KeyEventKind kind = KeyEventKind::Press;
  KeyEventState state = KeyEventState::None;

  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// "Char(c)", "Up", "F(5)", "Media(Play)", "Modifier(LeftShift)".
std::string to_string(const KeyCode& code);
// "-" for none, else the held modifiers joined by "+": "Shift+Ctrl".
std::string to_string(KeyModifiers modifiers);
// "press", "repeat" or "release".
std::string to_string(KeyEventKind kind);
// "<kind> <code> <modifiers>", for example "press Char(c) Ctrl".
std::string describe(const KeyEvent& event);

}  // namespace term
