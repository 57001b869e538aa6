#pragma once
// The debug-quoted forms that log lines and some error texts use for paths,
// names and optional values:
//
//   quoted("a \"b\"\n")           "a \"b\"\n"       (quotes included)
//   quoted(path with byte 0xFF)   "bad\xFF"
//   debug_option(optional path)   Some("kick.wav")  or  None
//
// Inside the quotes `"` and `\` get a backslash, line feed, carriage return,
// tab and NUL are written \n \r \t \0, every other control character as
// \u{..} (lower-case hex, no leading zeros: \u{1b}), and each byte that is not
// part of well-formed UTF-8 as \x.. (upper-case hex). Everything else, non-ASCII
// letters included, is written as it is.
//
// The results are plain strings, so they go straight into fmt::format and the
// logging macros. Pure; callable from any thread but the audio callback.

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace core {

std::string quoted(std::string_view text);
// Quotes the path's native bytes, which need not be UTF-8.
std::string quoted(const std::filesystem::path& path);

// Literals and std::string go to the text form, never through a path.
template <typename S>
  requires std::convertible_to<const S&, std::string_view> &&
           (!std::same_as<std::remove_cvref_t<S>, std::string_view>)
std::string quoted(const S& text) {
  return quoted(std::string_view(text));
}

// The debug form of one value: quoted text for strings and paths, the number
// for integers, true/false for booleans.
inline std::string debug_form(std::string_view text) { return quoted(text); }
inline std::string debug_form(const std::filesystem::path& path) { return quoted(path); }
template <typename S>
  requires std::convertible_to<const S&, std::string_view> &&
           (!std::same_as<std::remove_cvref_t<S>, std::string_view>)
std::string debug_form(const S& text) {
  return quoted(std::string_view(text));
}
inline std::string debug_form(bool value) { return value ? "true" : "false"; }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string debug_form(T value) {
  return fmt::to_string(value);
}

// "Some(<debug form of the value>)" or "None".
template <typename T>
std::string debug_option(const std::optional<T>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", debug_form(*value));
}

}  // namespace core
