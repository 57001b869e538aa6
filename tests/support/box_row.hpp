#pragma once
// Reading a captured screen row made of ten equal boxes side by side (the
// pads, loops and scenes rows, the mixer strips), by characters rather than
// bytes, since the borders are multi-byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace test_support {

inline std::vector<std::string> characters_of(std::string_view text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    const core::Utf8Step step = core::decode_utf8_step(text.substr(i));
    characters.emplace_back(text.substr(i, step.length));
    i += step.length;
  }
  return characters;
}

// The ten boxes of a row whose boxes are `width` characters wide (12 on a
// 120-column screen).
inline std::vector<std::string> boxes_of(std::string_view row, std::size_t width = 12) {
  std::vector<std::string> boxes(10);
  const std::vector<std::string> characters = characters_of(row);
  for (std::size_t i = 0; i < characters.size() && i / width < boxes.size(); ++i) boxes[i / width] += characters[i];
  return boxes;
}

// A box row's text inside its two borders, trailing blanks dropped and
// leading ones kept, so that alignment shows: "║Kick A    ║" → "Kick A",
// "│   [1]    │" → "   [1]".
inline std::string inner(std::string_view box) {
  const std::vector<std::string> characters = characters_of(box);
  std::string text;
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) text += characters[i];
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The same without the leading blanks either.
inline std::string inner_trimmed(std::string_view box) {
  const std::string text = inner(box);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

}  // namespace test_support
