#pragma once
// PathTable: values keyed by path, for tables that the main thread consults
// for every entry of a folder listing (the sample-type entries). Paths that
// are equal component by component share one value, as with PathKey.
//
// A lookup by path allocates nothing (PathKeyText) and reads a compact array
// of slots, each holding a key's hash, before it touches the one element
// whose hash matches: with large values a node-based map would chase cold
// nodes instead. Iteration follows creation order.
//
// Values keep their address for the table's life: values are replaced, never
// removed. Copying copies every element (new addresses); moving keeps them.
// V must be default-constructible and movable. Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path.hpp"

namespace core {

template <typename V>
class PathTable {
 public:
  using Element = std::pair<PathKey, V>;

  PathTable() = default;
  PathTable(const PathTable& other) {
    for (const Element& element : other) insert_or_assign(element.first, element.second);
  }
  PathTable& operator=(const PathTable& other) {
    if (this != &other) *this = PathTable(other);
    return *this;
  }
  PathTable(PathTable&& other) noexcept
      : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)), slots_(std::move(other.slots_)) {
    other.chunks_.clear();
    other.slots_.clear();
  }
  PathTable& operator=(PathTable&& other) noexcept {
    chunks_ = std::exchange(other.chunks_, {});
    size_ = std::exchange(other.size_, 0);
    slots_ = std::exchange(other.slots_, {});
    return *this;
  }

  // The value of `path`, or none.
  V* find(const std::filesystem::path& path) { return find_text(PathKeyText(path).text()); }
  const V* find(const std::filesystem::path& path) const { return find_text(PathKeyText(path).text()); }

  // The value of `path`; when it has none, first the value `make()` returns.
  template <typename Make>
  V& find_or_insert(const std::filesystem::path& path, Make&& make) {
    const PathKeyText key(path);
    const Probe probe = probe_for_insert(key.text());
    if (probe.found) return probe.found->second;
    return add(probe, PathKey(key), std::forward<Make>(make)());
  }

  // Sets the value of `path`, replacing any value it had.
  V& insert_or_assign(const PathKey& key, V value) {
    const Probe probe = probe_for_insert(key.normal_text());
    if (probe.found) return probe.found->second = std::move(value);
    return add(probe, key, std::move(value));
  }
  V& insert_or_assign(const std::filesystem::path& path, V value) {
    return insert_or_assign(PathKey(path), std::move(value));
  }

  void prefetch(const std::filesystem::path& path) const {
    if (slots_.empty()) return;
    const std::size_t hash = hash_of(PathKeyText(path).text());
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The elements in creation order; keys in their reduced spelling.
  class const_iterator {
   public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const Element& operator*() const { return table_->element(index_); }
    const Element* operator->() const { return &table_->element(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(table_, index_++); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

   private:
    friend class PathTable;
    const_iterator(const PathTable* table, std::size_t index) : table_(table), index_(index) {}
    const PathTable* table_ = nullptr;
    std::size_t index_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  // The same paths with equal values, whatever the order they were made in.
  friend bool operator==(const PathTable& a, const PathTable& b) {
    if (a.size() != b.size()) return false;
    for (const Element& element : a) {
      const V* other = b.find_text(element.first.normal_text());
      if (!other || !(*other == element.second)) return false;
    }
    return true;
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    Element* element = nullptr;  // none: the slot is free
  };
  struct Probe {
    Element* found = nullptr;
    std::size_t hash = 0;
    std::size_t slot = 0;  // where `found` is, else the free slot for a new element
  };

  static std::size_t hash_of(std::string_view reduced_text) { return PathKeyTextHash{}(reduced_text); }

  // Linear probing from the hash's own slot; the table is at most half full,
  // so a free slot ends every search.
  Probe probe(std::string_view reduced_text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.element) return {nullptr, hash, i};
      if (slot.hash == hash && slot.element->first.normal_text() == reduced_text) return {slot.element, hash, i};
    }
  }

  V* find_text(std::string_view reduced_text) const {
    if (slots_.empty()) return nullptr;
    Element* found = probe(reduced_text, hash_of(reduced_text)).found;
    return found ? &found->second : nullptr;
  }

  // A probe after which one more element fits.
  Probe probe_for_insert(std::string_view reduced_text) {
    const std::size_t hash = hash_of(reduced_text);
    if (slots_.empty()) grow();
    Probe found = probe(reduced_text, hash);
    if (found.found || (size_ + 1) * 2 <= slots_.size()) return found;
    grow();
    return probe(reduced_text, hash);
  }

  Element& element(std::size_t index) const { return chunks_[index / kChunkSize][index % kChunkSize]; }

  V& add(const Probe& probe, PathKey key, V value) {
    if (size_ % kChunkSize == 0) chunks_.push_back(std::make_unique<Element[]>(kChunkSize));
    Element& added = element(size_++);
    added.first = std::move(key);
    added.second = std::move(value);
    slots_[probe.slot] = Slot{probe.hash, &added};
    return added.second;
  }

  // Doubles the slots (16 at first), placing every element by its stored hash.
  void grow() {
    std::vector<Slot> slots(slots_.empty() ? 16 : slots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
      if (!slot.element) continue;
      std::size_t i = slot.hash & mask;
      while (slots[i].element) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_ = std::move(slots);
  }

  // Elements are made a chunk at a time, which spares an allocation per
  // element and keeps neighbours in creation order side by side.
  static constexpr std::size_t kChunkSize = 64;

  std::vector<std::unique_ptr<Element[]>> chunks_;  // elements in creation order; the first size_ are in use
  std::size_t size_ = 0;
  std::vector<Slot> slots_;  // empty, or a power of two at least twice size_
};

}  // namespace core
