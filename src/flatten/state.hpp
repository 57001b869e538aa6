#pragma once
// Flatten mode's list: every audio file below one folder, shown as one flat
// list in the browser pane instead of the folder's own listing. The
// application state holds one while flatten mode is on (AppUiState::flatten);
// the opener (app::modals::flatten) builds it, the flatten view's keys move
// its selection, and the browser pane draws it. A plain value; main thread.
//
// Invariant: `selected` < entries.size(), or 0 for an empty list.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "fs/listing.hpp"

namespace flatten {

struct FlattenState {
  std::filesystem::path root;  // the folder the files were collected below
  // The audio files (kind Audio), sorted by path component by component.
  std::vector<fs::FsEntry> entries;
  std::size_t selected = 0;

  // The selected file; none for an empty list.
  const fs::FsEntry* selected_entry() const { return selected < entries.size() ? &entries[selected] : nullptr; }

  friend bool operator==(const FlattenState&, const FlattenState&) = default;
};

}  // namespace flatten
