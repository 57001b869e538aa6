#include "labels/labels.hpp"

#include <optional>
#include <string>

namespace labels {
namespace {

constexpr std::size_t kSmallestWidthWithMark = 4;
constexpr std::string_view kEllipsis = "…";

constexpr bool is_continuation_byte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte length of the first `count` characters of `text`, or nothing when
// `text` has no more than `count` characters.
std::optional<std::size_t> prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (is_continuation_byte(text[at])) continue;
    if (seen == count) return at;
    ++seen;
  }
  return std::nullopt;
}

}  // namespace

std::string slot_label(std::size_t index) {
  if (index == 9) return "0";
  return std::to_string(index + 1);
}

std::string truncate_name(std::string_view name, std::size_t max_chars) {
  const auto cut = prefix_bytes(name, max_chars);
  if (!cut) return std::string(name);
  if (max_chars < kSmallestWidthWithMark) return std::string(name.substr(0, *cut));
  std::string shortened(name.substr(0, *prefix_bytes(name, max_chars - 1)));
  shortened += kEllipsis;
  return shortened;
}

}  // namespace labels
