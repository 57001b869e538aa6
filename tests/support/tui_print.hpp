/*
 * Writes each value as short text, mostly through the describe() overload for its type, and builds
 * larger values from smaller ones: a Span prints its Style through the overload above it. The
 * overloads must stay in the namespaces of their types, or the lookup would not find them.
 */
#pragma once
// Readable test failure messages for toolkit and key values: GoogleTest
// finds these PrintTo overloads by argument-dependent lookup.

#include <ostream>

#include "term/decoder.hpp"
#include "term/key.hpp"
#include "tui/color.hpp"
#include "tui/dump.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"

namespace tui {

inline void PrintTo(const Color& color, std::ostream* os) { *os << describe(color); }

// An unset colour prints as "-", so a style with nothing but a foreground reads "bg=- ul=-".
inline void PrintTo(const Style& style, std::ostream* os) {
  *os << "Style{fg=" << (style.fg ? describe(*style.fg) : "-") << " bg=" << (style.bg ? describe(*style.bg) : "-")
      << " ul=" << (style.underline_color ? describe(*style.underline_color) : "-")
      << " add=" << describe(style.add_modifier) << " sub=" << describe(style.sub_modifier) << "}";
}

inline void PrintTo(const Span& span, std::ostream* os) {
  *os << "Span{\"" << span.content << "\", ";
  PrintTo(span.style, os);
  *os << "}";
}

}  // namespace tui

namespace term {

inline void PrintTo(const KeyEvent& event, std::ostream* os) { *os << describe(event); }

// The last branch takes whatever the three tests before it did not match, so a new alternative of
// Decoded needs its own branch ahead of it.
inline void PrintTo(const Decoded& item, std::ostream* os) {
  if (const auto* key = std::get_if<KeyEvent>(&item)) {
    *os << describe(*key);
  } else if (const auto* focus = std::get_if<FocusEvent>(&item)) {
    *os << (focus->gained ? "focus gained" : "focus lost");
  } else if (const auto* flags = std::get_if<KeyboardFlagsReply>(&item)) {
    *os << "keyboard flags " << flags->flags;
  } else {
    *os << "device attributes";
  }
}

}  // namespace term
