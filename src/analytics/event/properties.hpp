#pragma once
// Properties: the named JSON values an analytics event carries, in the order
// their keys were first set, so that whatever shows or sends an event lists
// them as the code set them. Setting a key again through operator[] keeps its
// position and takes the new value; emplace leaves an existing key alone.
// Equality compares the keys in order. Lookups are linear, which suits the
// handful of keys an event carries.
//
// The insertion-ordered map underneath stores its keys as const, which rules
// out element-wise copy assignment; this type assigns by copy and swap so an
// event stays a plain value that can be assigned like any other.

#include <nlohmann/json.hpp>
#include <nlohmann/ordered_map.hpp>

#include <string>
#include <string_view>

namespace analytics::event {

class Properties : public nlohmann::ordered_map<std::string, nlohmann::json> {
 public:
  using Map = nlohmann::ordered_map<std::string, nlohmann::json>;
  using Map::Map;

  Properties() = default;
  Properties(const Properties&) = default;
  Properties(Properties&&) noexcept = default;
  Properties& operator=(Properties&&) noexcept = default;
  Properties& operator=(const Properties& other) {
    Properties copy(other);
    swap(copy);
    return *this;
  }
  ~Properties() = default;

  bool contains(std::string_view key) const { return count(key) != 0; }
};

}  // namespace analytics::event
