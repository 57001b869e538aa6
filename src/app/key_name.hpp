#pragma once
// The names of keys as performance-effect bindings store them, shared by the
// PERFORM key layer (presses) and the main loop's key-release rule: a
// character key is named by the lower-case form of its character (so Shift
// does not change the name: "A" and "a" are both "a"); a function key by "F"
// and its number. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "term/key.hpp"

namespace app {

// The full Unicode lower-case mapping of `c` as UTF-8 (one to three
// characters: "İ" gives "i̇"). An invalid code point gives U+FFFD.
std::string lower_case_name(char32_t c);

// The name of a key for the release rule: characters as above, function keys
// from F3 up as "F3", "F12"; none for every other key (F1 and F2 included).
std::optional<std::string> release_key_name(const term::KeyCode& code);

// "F" and the function key's number in decimal ("F4").
std::string function_key_name(std::uint8_t number);

}  // namespace app
