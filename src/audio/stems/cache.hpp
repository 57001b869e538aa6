#pragma once
// The finished stems kept in memory: at most 20, the least recently used out
// first. A key is (source path as the caller named it, selection); paths
// compare component by component. Entries share their samples with whoever
// plays them, so an evicted stem lives on while a voice holds it.
// Main thread only; nothing is locked.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "audio/stems/types.hpp"
#include "core/path.hpp"
#include "playback/stem_side.hpp"

namespace audio::stems {

struct StemKey {
  core::PathKey path;
  StemType stem = StemType::All;

  StemKey(const std::filesystem::path& source, StemType selection) : path(source), stem(selection) {}
  friend bool operator==(const StemKey&, const StemKey&) = default;
  friend auto operator<=>(const StemKey&, const StemKey&) = default;
};

class StemMemoryCache {
 public:
  static constexpr std::size_t kMaxEntries = 20;

  explicit StemMemoryCache(std::size_t max_entries = kMaxEntries) : max_entries_(max_entries) {}

  // A hit counts as a use: the key becomes the most recent.
  std::optional<playback::StemAudio> get(const StemKey& key);
  // No use is counted.
  bool contains(const StemKey& key) const { return entries_.contains(key); }
  // Evicts the least recently used stems while the cache is full (also when
  // `key` is already there), then stores `audio` as the most recent.
  void insert(const StemKey& key, playback::StemAudio audio);
  std::size_t size() const { return entries_.size(); }

 private:
  void forget_order(const StemKey& key);

  std::size_t max_entries_;
  std::deque<StemKey> order_;  // least to most recently used
  std::map<StemKey, playback::StemAudio> entries_;
};

}  // namespace audio::stems
