/*
 * Keeps decoded audio in a list ordered by use, with a hash map from path to list position.
 * Inserting appends at the back and then evicts from the front; touch moves an entry to the back,
 * while find leaves the order alone. The list, the map and the byte total must change together.
 */
#include "playback/decoded_cache.hpp"

#include <algorithm>

#include <unistd.h>

namespace playback {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMinBudget = 256 * kMiB;
constexpr std::size_t kMaxBudget = 2048 * kMiB;

}  // namespace

std::size_t default_cache_budget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kMinBudget;
  const unsigned long long total = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
  // 4 GiB of memory gives 1 GiB; 16 GiB would give 4 GiB and is cut to 2 GiB.
  return static_cast<std::size_t>(std::clamp<unsigned long long>(total / 4, kMinBudget, kMaxBudget));
}

DecodedCache::DecodedCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

const CachedDecode* DecodedCache::find(const std::filesystem::path& path) const {
  if (entries_.empty()) return nullptr;
  const auto found = entries_.find(path);
  return found == entries_.end() ? nullptr : &found->second->value;
}

void DecodedCache::touch(const std::filesystem::path& path) {
  if (entries_.empty()) return;
  const auto found = entries_.find(path);
  // Splicing relinks the node without copying it, so the iterator held in the map stays valid.
  if (found != entries_.end()) order_.splice(order_.end(), order_, found->second);
}

std::size_t DecodedCache::entry_bytes(const audio::decode::DecodedAudio& audio) {
  std::size_t bytes = 0;
  if (audio.samples) bytes += audio.samples->size() * sizeof(float);
  if (audio.peaks) bytes += audio.peaks->size() * sizeof(float);
  return bytes;
}

void DecodedCache::insert(core::PathKey key, CachedDecode entry, const PinTest& pinned) {
  const std::size_t cost = entry_bytes(entry.audio);
  // The old entry's bytes come off first, or a replaced path would be counted twice.
  if (const auto found = entries_.find(key); found != entries_.end()) {
    bytes_ -= found->second->bytes;
    order_.erase(found->second);
    entries_.erase(found);
  }
  order_.push_back(Node{key, std::move(entry), cost});
  entries_.emplace(std::move(key), std::prev(order_.end()));
  bytes_ += cost;
  evict(pinned);
}

void DecodedCache::evict(const PinTest& pinned) {
  if (order_.empty()) return;
  const auto newest = std::prev(order_.end());
  // With a budget of 100 and three unpinned entries of 40, dropping the oldest leaves 80 and ends
  // the loop. If the older entries are pinned, the total stays over budget.
  for (auto it = order_.begin(); bytes_ > budget_ && it != newest;) {
    if (pinned && pinned(it->key)) {
      ++it;
      continue;
    }
    bytes_ -= it->bytes;
    // The key is read from the list node, so the map entry has to go before the node does.
    entries_.erase(it->key);
    it = order_.erase(it);
  }
}

}  // namespace playback
