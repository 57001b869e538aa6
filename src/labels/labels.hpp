#pragma once
// The texts that name the ten slots (pads, channels, loop slots, scenes) on
// screen, and the shortening of names for narrow places. Slots are numbered
// 0 to 9 inside the program but shown as the keyboard's number row, where the
// tenth key is 0. Pure; callable from any thread but the audio callback.

#include <cstddef>
#include <string>
#include <string_view>

namespace labels {

// "1" to "9" for slots 0 to 8, "0" for slot 9; any larger index gives its
// successor in decimal ("11" for 10).
std::string slot_label(std::size_t index);

// `name` when it has at most `max_chars` characters (Unicode scalar values,
// not bytes or columns); otherwise its first `max_chars` - 1 characters and
// "…", so that the result has exactly `max_chars` characters. Below 4 there is
// no room for the mark: the first `max_chars` characters are returned.
// REQUIRES: `name` is UTF-8.
std::string truncate_name(std::string_view name, std::size_t max_chars);

}  // namespace labels
