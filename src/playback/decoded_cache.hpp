#pragma once
// The decoded-audio cache of the playback service: every successfully
// decoded file by path, with the mode of the decode that made it, bounded in
// bytes. When an insertion takes it over its budget, the least recently used
// entries that are not pinned go first; pinned entries (files on the pads,
// the selection, pending plays and stretches) are never evicted, and the
// newest entry stays even when it alone is over budget.
//
// Main thread only. A pointer from find() stays valid until the next
// non-const call.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <unordered_map>

#include "audio/decode/decoded_audio.hpp"
#include "core/path.hpp"
#include "playback/messages.hpp"
#include "playback/path_match.hpp"

namespace playback {

// A quarter of physical memory, clamped to 256 MiB–2 GiB (256 MiB when the
// size cannot be read).
std::size_t default_cache_budget();

struct CachedDecode {
  audio::decode::DecodedAudio audio;
  DecodeMode mode = DecodeMode::Full;
};

class DecodedCache {
 public:
  using PinTest = std::function<bool(const core::PathKey&)>;

  explicit DecodedCache(std::size_t budget_bytes);

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

  // No hashing on an empty cache; no allocation; recency untouched.
  const CachedDecode* find(const std::filesystem::path& path) const;
  // Marks the entry as just used.
  void touch(const std::filesystem::path& path);

  // Stores or replaces the entry of `key` as the most recent one, then
  // evicts unpinned entries, oldest first, while over budget.
  void insert(core::PathKey key, CachedDecode entry, const PinTest& pinned);

  // What an entry costs: its sample and peak buffers.
  static std::size_t entry_bytes(const audio::decode::DecodedAudio& audio);

 private:
  struct Node {
    core::PathKey key;
    CachedDecode value;
    std::size_t bytes = 0;
  };
  using Order = std::list<Node>;  // oldest first

  void evict(const PinTest& pinned);

  std::size_t budget_;
  std::size_t bytes_ = 0;
  Order order_;
  std::unordered_map<core::PathKey, Order::iterator, PathKeyHash, PathKeyEqual> entries_;
};

}  // namespace playback
