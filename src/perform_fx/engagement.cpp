/*
 * Keeps one entry per key name in an ordered map whose transparent comparator lets a string_view
 * be looked up without building a string.
 */
#include "perform_fx/engagement.hpp"

#include <utility>

namespace perform_fx {

const EngagementEntry* EngagementTracker::find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

EngagementEntry* EngagementTracker::find(std::string_view key) {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void EngagementTracker::put(std::string key, EngagementEntry entry) {
  entries_.insert_or_assign(std::move(key), entry);
}

bool EngagementTracker::remove(std::string_view key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // Erasing through the iterator avoids a second search and leaves pointers to other keys' entries
  // valid.
  entries_.erase(it);
  return true;
}

}  // namespace perform_fx
