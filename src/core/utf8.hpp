#pragma once
// UTF-8 decoding for text the program did not make itself: file names, device
// and port names, server messages, environment values. Invalid input is never
// an error here; it is either reported (is_valid_utf8) or replaced by U+FFFD
// the way the rest of the program's text handling expects.
//
// Decoding follows the Unicode "maximal subpart" rule: an ill-formed sequence
// is consumed up to the first byte that cannot continue it, so a truncated
// four-byte sequence followed by 'a' yields one replacement and then 'a'.
//
// Pure functions, callable from any thread (not from the audio callback: some
// allocate).

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of decoding: either a Unicode scalar value of `length` bytes, or an
// ill-formed subpart of `length` bytes (at least 1) that is not a character.
struct Utf8Step {
  bool valid;
  char32_t code_point;  // meaningful only when valid
  std::size_t length;
};

// Decodes the sequence at the start of `bytes`.
// REQUIRES: !bytes.empty()
Utf8Step decode_utf8_step(std::string_view bytes) noexcept;

// Appends the UTF-8 encoding of a Unicode scalar value.
// REQUIRES: code_point is at most U+10FFFF and not a surrogate.
void append_utf8(std::string& out, char32_t code_point);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// The text with every ill-formed subpart replaced by U+FFFD; valid input comes
// back unchanged.
std::string from_utf8_lossy(std::string_view bytes);

// A control character in the Unicode sense (general category Cc): U+0000 to
// U+001F and U+007F to U+009F.
constexpr bool is_control_char(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Outside text made safe to draw: decoded as from_utf8_lossy does, with every
// control character (tabs and line breaks included) removed.
std::string strip_control_chars(std::string_view text);

}  // namespace core
