#pragma once
// Path identity without allocating, for the lookups that run on every
// interface frame (playback progress) and for the decoded-audio cache's
// hashed keys. Gives the same answers as core::same_path and core::PathKey:
// components compared one by one, so "a//b/" and "a/./b" are "a/b".
// Pure; any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/path.hpp"

namespace playback {

// Walks the components of a path's text: "/" first for an absolute path,
// "." first for one that starts with "./" (or is "."), then each non-empty
// name other than ".".
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view text);
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  bool prefix_pending_ = false;
  std::string_view prefix_;
};

bool same_path_text(std::string_view a, std::string_view b);
inline bool same_path_fast(const std::filesystem::path& a, const std::filesystem::path& b) {
  return same_path_text(a.native(), b.native());
}

// A hash over the components; equal paths hash alike.
std::size_t component_hash(std::string_view text);

// Transparent hash and equality for containers keyed by core::PathKey that
// are looked up with a borrowed path.
struct PathKeyHash {
  using is_transparent = void;
  std::size_t operator()(const core::PathKey& key) const { return component_hash(key.normal_text()); }
  std::size_t operator()(const std::filesystem::path& path) const { return component_hash(path.native()); }
};
struct PathKeyEqual {
  using is_transparent = void;
  bool operator()(const core::PathKey& a, const core::PathKey& b) const { return a == b; }
  bool operator()(const core::PathKey& a, const std::filesystem::path& b) const {
    return same_path_text(a.normal_text(), b.native());
  }
  bool operator()(const std::filesystem::path& a, const core::PathKey& b) const {
    return same_path_text(a.native(), b.normal_text());
  }
};

}  // namespace playback
