/*
 * Compares and hashes path text component by component without building a normalised string;
 * equality and hash both read the same cursor, so texts that compare equal also hash alike.
 */
#include "playback/path_match.hpp"

namespace playback {

ComponentCursor::ComponentCursor(std::string_view text) : text_(text) {
  if (text.starts_with('/')) {
    prefix_pending_ = true;
    prefix_ = "/";
  } else if (text == "." || text.starts_with("./")) {
    prefix_pending_ = true;
    prefix_ = ".";
  }
}

std::optional<std::string_view> ComponentCursor::next() {
  if (prefix_pending_) {
    prefix_pending_ = false;
    return prefix_;
  }
  // Taking the last part leaves the position one past the size, which ends the loop. "a//b" gives
  // "a", skips the empty part between the slashes, then gives "b".
  while (position_ <= text_.size()) {
    std::size_t end = text_.find('/', position_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view part = text_.substr(position_, end - position_);
    position_ = end + 1;
    if (!part.empty() && part != ".") return part;
  }
  return std::nullopt;
}

bool same_path_text(std::string_view a, std::string_view b) {
  ComponentCursor left(a);
  ComponentCursor right(b);
  while (true) {
    const auto x = left.next();
    const auto y = right.next();
    // Both texts must run out in the same step, so "a" and "a/b" differ.
    if (!x || !y) return !x && !y;
    if (*x != *y) return false;
  }
}

std::size_t component_hash(std::string_view text) {
  // FNV-1a over the components, each followed by a 0 byte (which no
  // component holds).
  std::size_t hash = 1469598103934665603ULL;
  ComponentCursor cursor(text);
  while (const auto part = cursor.next()) {
    for (const char c : *part) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace playback
