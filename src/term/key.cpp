/*
 * Turns key events into short text: describe() joins the three to_string() results for kind, code
 * and modifiers with spaces. Names come from constexpr tables indexed by enum value, so each of
 * those tables must keep the order of its enum in key.hpp. The event's state (keypad and locks) is
 * left out of the text.
 */
#include "term/key.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "core/utf8.hpp"

namespace term {
namespace {

// Indexed by KeyCodeKind without a bounds check in to_string(), so a new kind needs its entry here
// at the same position. The entries "F", "Char", "Media" and "Modifier" only hold their places, as
// those kinds have cases of their own.
constexpr std::array<std::string_view, 27> kKindNames{
    "Backspace", "Enter", "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
    "Tab", "BackTab", "Delete", "Insert", "F", "Char", "Null", "Esc", "CapsLock", "ScrollLock",
    "NumLock", "PrintScreen", "Pause", "Menu", "KeypadBegin", "Media", "Modifier",
};

constexpr std::array<std::string_view, 13> kMediaNames{
    "Play", "Pause", "PlayPause", "Reverse", "Stop", "FastForward", "Rewind",
    "TrackNext", "TrackPrevious", "Record", "LowerVolume", "RaiseVolume", "MuteVolume",
};

constexpr std::array<std::string_view, 14> kModifierKeyNames{
    "LeftShift", "LeftControl", "LeftAlt", "LeftSuper", "LeftHyper", "LeftMeta",
    "RightShift", "RightControl", "RightAlt", "RightSuper", "RightHyper", "RightMeta",
    "IsoLevel3Shift", "IsoLevel5Shift",
};

// The order here is the order of the output: Control | Shift gives "Shift+Ctrl" whichever was set
// first.
constexpr std::array<std::pair<KeyModifiers, std::string_view>, 6> kModifierNames{{
    {KeyModifiers::Shift, "Shift"},
    {KeyModifiers::Control, "Ctrl"},
    {KeyModifiers::Alt, "Alt"},
    {KeyModifiers::Super, "Super"},
    {KeyModifiers::Hyper, "Hyper"},
    {KeyModifiers::Meta, "Meta"},
}};

// An index past the table gives "?" instead of reading beyond it: with the 13 media names, 12 is
// "MuteVolume" and 13 is "?".
template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, char32_t index) {
  return index < N ? names[index] : std::string_view("?");
}

}  // namespace

std::string to_string(const KeyCode& code) {
  switch (code.kind()) {
    case KeyCodeKind::Char: {
      std::string out = "Char(";
      // A character the decoder produced is a valid scalar value.
      if (code.value() <= 0x10FFFF && (code.value() < 0xD800 || code.value() > 0xDFFF)) {
        // Surrogates and values above 0x10FFFF have no UTF-8 form; they skip this and print as
        // "Char()".
        core::append_utf8(out, code.value());
      }
      return out + ")";
    }
    // The value is a char32_t; the cast makes it format as a plain number.
    case KeyCodeKind::F: return fmt::format("F({})", static_cast<unsigned>(code.value()));
    case KeyCodeKind::Media: return fmt::format("Media({})", name_at(kMediaNames, code.value()));
    case KeyCodeKind::Modifier: return fmt::format("Modifier({})", name_at(kModifierKeyNames, code.value()));
    default: return std::string(kKindNames[static_cast<std::size_t>(code.kind())]);
  }
}

std::string to_string(KeyModifiers modifiers) {
  std::string out;
  for (const auto& [m, name] : kModifierNames) {
    if (!has(modifiers, m)) continue;
    if (!out.empty()) out += '+';
    out.append(name);
  }
  return out.empty() ? "-" : out;
}

std::string to_string(KeyEventKind kind) {
  switch (kind) {
    case KeyEventKind::Repeat: return "repeat";
    case KeyEventKind::Release: return "release";
    case KeyEventKind::Press: break;
  }
  // Press ends up here, as would a value outside the enum.
  return "press";
}

std::string describe(const KeyEvent& event) {
  return fmt::format("{} {} {}", to_string(event.kind), to_string(event.code), to_string(event.modifiers));
}

}  // namespace term
