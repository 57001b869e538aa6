#pragma once
// The list that the browser and details panes show: the navigator's folder
// listing, or in flatten mode every audio file below the flatten root. An
// index at or past the entry count selects nothing, so a stale selection is
// never used to index the entries. Views into the application state, valid
// until it changes. Main thread (drawing).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/state.hpp"
#include "fs/listing.hpp"

namespace ui::browser_entries {

// The flatten list's type, as the interface state holds it.
using FlattenState = decltype(app::AppUiState::flatten)::value_type;

struct EntryView {
  const std::filesystem::path* path = nullptr;
  std::string_view name;  // as listed; strip control characters before drawing
  fs::EntryKind kind = fs::EntryKind::Audio;
};

class BrowserList {
 public:
  // The flatten list while flatten mode is on, else the folder listing.
  static BrowserList of(const app::AppState& state);

  bool flatten() const { return flat_ != nullptr; }
  // The flatten root; REQUIRES: flatten().
  const std::filesystem::path& root() const { return flat_->root; }
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The index as its owner keeps it; it may be past the end.
  std::size_t selected_index() const { return selected_; }
  // REQUIRES: i < size().
  EntryView at(std::size_t i) const;
  // The selected entry; none when the index is not below size().
  std::optional<EntryView> selected() const;

 private:
  const std::vector<fs::FsEntry>* folder_ = nullptr;
  const FlattenState* flat_ = nullptr;
  std::size_t selected_ = 0;
};

}  // namespace ui::browser_entries
