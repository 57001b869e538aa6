#pragma once
// The insertion-ordered caches of remote work (downloaded samples, fetched
// previews): at most `limit` keys, the oldest inserted key leaving first.
// Evicting only forgets an entry: a downloaded file may still be on a pad
// or in the session, so nothing is deleted. Main thread only.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace playback {

template <typename V>
class RemoteCache {
 public:
  static constexpr std::size_t kLimit = 50;

  // Evicts from the front while the order list is full, drops older
  // occurrences of `key` from it, stores `value` and appends `key`.
  void insert(const std::string& key, V value) {
    while (order_.size() >= kLimit) {
      map_.erase(order_.front());
      order_.pop_front();
    }
    if (map_.contains(key)) std::erase(order_, key);
    map_.insert_or_assign(key, std::move(value));
    order_.push_back(key);
  }

  const V* find(const std::string& key) const {
    const auto found = map_.find(key);
    return found == map_.end() ? nullptr : &found->second;
  }

  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  const std::deque<std::string>& order() const noexcept { return order_; }

 private:
  std::deque<std::string> order_;  // oldest first
  std::unordered_map<std::string, V> map_;
};

}  // namespace playback
