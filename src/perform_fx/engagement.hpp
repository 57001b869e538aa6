#pragma once
// Which performance-effect keys are held or latched: for each key name the
// instant the key went down, whether a tap latched the effect on, and the
// binding's engagement mode at press time. The perform key layer records a
// press here; the main loop's key-release rule decides from the entry
// whether the release ends the effect; the kill-all key clears it. A key has
// at most one entry. Kept in the interface state, never saved. Main thread.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "perform_fx/config.hpp"

namespace perform_fx {

struct EngagementEntry {
  std::chrono::steady_clock::time_point pressed_at{};
  bool latched = false;
  FxEngagement mode = FxEngagement::Intelligent;

  friend bool operator==(const EngagementEntry&, const EngagementEntry&) = default;
};

class EngagementTracker {
 public:
  // The key's entry, or null when it has none. Valid until the next change.
  const EngagementEntry* find(std::string_view key) const;
  EngagementEntry* find(std::string_view key);

  // Puts `entry` for `key`, replacing an earlier one.
  void put(std::string key, EngagementEntry entry);
  // Forgets the key's entry; false when it had none.
  bool remove(std::string_view key);
  // Forgets every entry.
  void clear() { entries_.clear(); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  friend bool operator==(const EngagementTracker&, const EngagementTracker&) = default;

 private:
  std::map<std::string, EngagementEntry, std::less<>> entries_;
};

}  // namespace perform_fx
