#pragma once
// PathTable: values keyed by path, for tables that the main thread consults
// for every entry of a folder listing (the sample-type entries). Paths that
// are equal component by component share one value, as with PathKey.
//
// Built for many small lookups over large tables: a lookup by path allocates
// nothing (PathKeyText), probes a compact array of slots that each hold a
// key's hash, and touches only the element whose hash matches. Elements and
// their key texts are stored in blocks, in creation order, so one new path
// costs no allocation of its own most of the time, and walking a listing in
// the order that made its entries reads memory in order.
//
// Values keep their address for the table's life: values are replaced, never
// removed. Copying copies every element (new addresses); moving keeps them.
// V must be default-constructible and movable. Not thread-safe.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path.hpp"

namespace core {

template <typename V>
class PathTable {
 public:
  struct Element {
    std::string_view key;  // the path in its reduced spelling, held by the table
    V value;

    std::filesystem::path path() const { return std::filesystem::path(key); }
  };

  PathTable() = default;
  PathTable(const PathTable& other) {
    for (const Element& element : other) add_text(element.key, element.value);
  }
  PathTable& operator=(const PathTable& other) {
    if (this != &other) *this = PathTable(other);
    return *this;
  }
  PathTable(PathTable&& other) noexcept { *this = std::move(other); }
  PathTable& operator=(PathTable&& other) noexcept {
    chunks_ = std::exchange(other.chunks_, {});
    size_ = std::exchange(other.size_, 0);
    texts_ = std::exchange(other.texts_, {});
    text_room_ = std::exchange(other.text_room_, {});
    slots_ = std::exchange(other.slots_, {});
    next_ = std::exchange(other.next_, 0);
    return *this;
  }

  // The value of `path`, or none.
  V* find(const std::filesystem::path& path) {
    const PathKeyText key(path);
    const Probe probe = locate(key.text());
    return probe.found ? &element(probe.index).value : nullptr;
  }
  const V* find(const std::filesystem::path& path) const { return find_text(PathKeyText(path).text()); }

  // The value of `path`; when it has none, first the value `make()` returns.
  template <typename Make>
  V& find_or_insert(const std::filesystem::path& path, Make&& make) {
    const PathKeyText key(path);
    const Probe probe = locate_for_insert(key.text());
    if (probe.found) return element(probe.index).value;
    return add(probe, key.text(), std::forward<Make>(make)());
  }

  // Sets the value of `path`, replacing any value it had.
  V& insert_or_assign(const std::filesystem::path& path, V value) {
    const PathKeyText key(path);
    const Probe probe = locate_for_insert(key.text());
    if (probe.found) return element(probe.index).value = std::move(value);
    return add(probe, key.text(), std::move(value));
  }

  // Calls fn(key, value) for every element in creation order; the values
  // may be changed there.
  template <typename Fn>
  void for_each(Fn&& fn) {
    for (std::size_t i = 0; i < size_; ++i) fn(element(i).key, element(i).value);
  }

  // Room for `count` elements in all, so that adding up to that many grows
  // nothing on the way (a table larger already is left as it is).
  void reserve(std::size_t count) {
    if (count * 2 > slots_.size()) grow(std::bit_ceil(count * 2));
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The elements in creation order.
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
    return std::ranges::all_of(a, [&b](const Element& element) {
      const V* other = b.find_text(element.key);
      return other && *other == element.value;
    });
  }

 private:
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  struct Slot {
    std::size_t hash = 0;
    std::size_t index = kFree;  // of the element, or kFree
  };
  struct Probe {
    bool found = false;
    std::size_t index = 0;  // of the element found
    std::size_t hash = 0;
    std::size_t slot = 0;  // where a new element goes when none was found
  };

  static constexpr std::size_t kChunkSize = 64;          // elements per block
  static constexpr std::size_t kTextBlockSize = 16'384;  // bytes of key text per block, at least

  static std::size_t hash_of(std::string_view reduced_text) { return std::hash<std::string_view>{}(reduced_text); }

  Element& element(std::size_t index) const { return chunks_[index / kChunkSize][index % kChunkSize]; }

  // Linear probing from the hash's own slot; the table is at most half full,
  // so a free slot ends every search.
  Probe probe(std::string_view reduced_text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.index == kFree) return {false, 0, hash, i};
      if (slot.hash == hash && element(slot.index).key == reduced_text) return {true, slot.index, hash, i};
    }
  }

  V* find_text(std::string_view reduced_text) const {
    if (slots_.empty()) return nullptr;
    const Probe found = probe(reduced_text, hash_of(reduced_text));
    return found.found ? &element(found.index).value : nullptr;
  }

  // Walks over a folder listing look its files up in the order their
  // elements were made, so the element after the last one found is tried
  // before any hashing: on a folder seen before, that saves a probe of the
  // slots per file. Any other order just falls back to probing.
  Probe locate(std::string_view reduced_text) {
    if (next_ < size_ && element(next_).key == reduced_text) return {true, next_++, 0, 0};
    if (slots_.empty()) return {};
    const Probe found = probe(reduced_text, hash_of(reduced_text));
    if (found.found) next_ = found.index + 1;
    return found;
  }

  // A lookup after which, when nothing was found, one more element fits.
  Probe locate_for_insert(std::string_view reduced_text) {
    if (next_ < size_ && element(next_).key == reduced_text) return {true, next_++, 0, 0};
    const std::size_t hash = hash_of(reduced_text);
    if (slots_.empty()) grow();
    Probe found = probe(reduced_text, hash);
    if (!found.found && (size_ + 1) * 2 > slots_.size()) {
      grow();
      found = probe(reduced_text, hash);
    }
    if (found.found) next_ = found.index + 1;
    return found;
  }

  void add_text(std::string_view reduced_text, V value) {
    add(locate_for_insert(reduced_text), reduced_text, std::move(value));
  }

  V& add(const Probe& probe, std::string_view reduced_text, V value) {
    if (size_ % kChunkSize == 0) chunks_.push_back(std::make_unique<Element[]>(kChunkSize));
    const std::size_t index = size_++;
    Element& added = element(index);
    added.key = keep_text(reduced_text);
    added.value = std::move(value);
    slots_[probe.slot] = Slot{probe.hash, index};
    next_ = size_;
    return added.value;
  }

  // A copy of `text` that lives as long as the table.
  std::string_view keep_text(std::string_view text) {
    if (text.size() > text_room_.size()) {
      const std::size_t size = std::max(kTextBlockSize, text.size());
      texts_.push_back(std::make_unique_for_overwrite<char[]>(size));
      text_room_ = {texts_.back().get(), size};
    }
    std::ranges::copy(text, text_room_.begin());
    const std::string_view kept(text_room_.data(), text.size());
    text_room_ = text_room_.subspan(text.size());
    return kept;
  }

  // Doubles the slots (16 at first), placing every element by its stored hash.
  void grow() { grow(slots_.empty() ? 16 : slots_.size() * 2); }
  // `count` slots, a power of two larger than the slots now.
  void grow(std::size_t count) {
    std::vector<Slot> slots(count);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.index == kFree) continue;
      std::size_t i = slot.hash & mask;
      while (slots[i].index != kFree) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::unique_ptr<Element[]>> chunks_;  // elements in creation order; the first size_ are in use
  std::size_t size_ = 0;
  std::vector<std::unique_ptr<char[]>> texts_;  // the key texts, packed
  std::span<char> text_room_;                   // the unused end of the last text block
  std::vector<Slot> slots_;                     // empty, or a power of two at least twice size_
  std::size_t next_ = 0;                        // the element after the last one found or made
};

}  // namespace core
