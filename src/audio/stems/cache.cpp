/*
 * Pairs a map of stems with a queue of their keys; hits and inserts move a key to the back, and
 * eviction takes the front.
 */
#include "audio/stems/cache.hpp"

#include <algorithm>

namespace audio::stems {

void StemMemoryCache::forget_order(const StemKey& key) {
  if (auto found = std::ranges::find(order_, key); found != order_.end()) order_.erase(found);
}

std::optional<playback::StemAudio> StemMemoryCache::get(const StemKey& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  forget_order(key);
  order_.push_back(key);
  return found->second;
}

void StemMemoryCache::insert(const StemKey& key, playback::StemAudio audio) {
  if (entries_.contains(key)) forget_order(key);
  // The empty-queue test ends the loop when a limit of 1 is reached by the very key being
  // replaced.
  while (entries_.size() >= max_entries_ && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_.insert_or_assign(key, std::move(audio));
  order_.push_back(key);
}

}  // namespace audio::stems
