#pragma once
// The file browser's navigator: the folder shown, its listing with a ".."
// row in front when the folder has a parent, the selected row and a stack of
// the folders entered from above. The application state owns one; the
// browser's keys move the selection, enter folders and go up; other screens
// jump it to a path chosen elsewhere; the browser view draws entries() and
// selected(). Main thread.
//
// Invariants after every operation: selected() < entries().size(), or 0 for
// an empty listing; the ".." row, when present, is row 0 and the only one;
// Dir rows come before Audio rows. Parents are found component by component
// ("/a/b/" has the parent "/a", "/" has none); a relative name without a
// folder part has the parent ".".
//
// Every operation that fails to list the new folder leaves the navigator as
// it was (folder, listing, history and selection), so the rows on screen
// always belong to current_dir().

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "fs/listing.hpp"

namespace fs {

// The parent folder by components; none for "/" and ".", "." for a single
// relative name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

class FsNavigator {
 public:
  struct HistoryEntry {
    std::filesystem::path folder;  // the folder that was left
    std::size_t selected = 0;      // the row that was selected there

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
  };

  // Lists `start`; selects row 1 when there is a ".." row and another row,
  // else row 0. Fails with list_dir's error.
  [[nodiscard]] static core::Result<FsNavigator> open(const std::filesystem::path& start);

  const std::filesystem::path& current_dir() const { return current_dir_; }
  const std::vector<FsEntry>& entries() const { return entries_; }
  const std::vector<HistoryEntry>& history() const { return history_; }
  std::size_t selected() const { return selected_; }
  // The selected row; none for an empty listing.
  const FsEntry* selected_entry() const;

  // Moves the selection, clamped to the last row.
  void select(std::size_t row);

  // Lists current_dir() again and clamps the selection; the history stays.
  [[nodiscard]] core::Result<void> refresh();

  // Back to where the last entered folder was entered from (that folder and
  // row), else to the parent folder with the folder just left selected. At
  // the root nothing changes.
  [[nodiscard]] core::Result<void> go_up();

  // Jumps to `path`: a folder (following links) is shown with the first
  // row after ".." selected; a file's parent folder is shown with the file's
  // row selected when it is listed. The history is cleared. Returns false,
  // changing nothing, for a path without a parent.
  [[nodiscard]] core::Result<bool> navigate_to_path(const std::filesystem::path& path);

  // The browser's Enter: a folder row is entered (the current folder and row
  // go on the history), the ".." row goes up; returns false for an audio
  // row or an empty listing, which change nothing.
  [[nodiscard]] core::Result<bool> enter_selected();

 private:
  struct Place {
    std::filesystem::path current_dir;
    std::vector<HistoryEntry> history;
    std::size_t selected;
  };

  FsNavigator() = default;

  Place place() const { return {current_dir_, history_, selected_}; }
  void restore(Place place);
  // Shows `folder` after a successful listing; on failure restores `before`.
  core::Result<void> show(std::filesystem::path folder, Place before);
  void select_first_row();

  std::filesystem::path current_dir_;
  std::vector<FsEntry> entries_;
  std::vector<HistoryEntry> history_;
  std::size_t selected_ = 0;
};

}  // namespace fs
