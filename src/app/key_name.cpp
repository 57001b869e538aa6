#include "app/key_name.hpp"

#include <utf8proc.h>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace app {
namespace {

constexpr std::uint8_t kFirstReleasedFunctionKey = 3;

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

std::string lower_case_name(char32_t c) {
  std::string name;
  if (!is_scalar_value(c)) {
    core::append_utf8(name, core::kReplacementCharacter);
    return name;
  }
  // utf8proc gives the simple one-character mapping. The only character
  // whose full (unconditional) mapping is longer is U+0130, LATIN CAPITAL
  // LETTER I WITH DOT ABOVE: "i" followed by U+0307 COMBINING DOT ABOVE.
  if (c == U'\u0130') {
    core::append_utf8(name, U'i');
    core::append_utf8(name, U'\u0307');
    return name;
  }
  core::append_utf8(name, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  return name;
}

std::string function_key_name(std::uint8_t number) { return fmt::format("F{}", number); }

std::optional<std::string> release_key_name(const term::KeyCode& code) {
  switch (code.kind()) {
    case term::KeyCodeKind::Char:
      return lower_case_name(code.value());
    case term::KeyCodeKind::F:
      if (code.value() >= kFirstReleasedFunctionKey) return function_key_name(static_cast<std::uint8_t>(code.value()));
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace app
