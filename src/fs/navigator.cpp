/*
 * Moves a file browser from folder to folder so that a failed listing changes nothing. An
 * operation that changes folder takes a snapshot with place(), adjusts the history or the
 * selection, then calls show(), which lists the new folder through refresh() and puts the snapshot
 * back on failure. The final row is chosen after that, by position or by name, because the rows it
 * refers to exist only once the listing has succeeded.
 */
#include "fs/navigator.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/path.hpp"
#include "core/utf8.hpp"

namespace fs {
namespace {

constexpr std::string_view kParentName = "..";

// The listing of `folder` with its ".." row in front when it has a parent.
core::Result<std::vector<FsEntry>> rows_of(const std::filesystem::path& folder) {
  core::Result<std::vector<FsEntry>> rows = list_dir(folder);
  if (!rows) return rows;
  if (const std::optional<std::filesystem::path> parent = parent_folder(folder)) {
    rows->insert(rows->begin(), FsEntry{.path = *parent, .name = std::string(kParentName), .kind = EntryKind::Parent});
  }
  return rows;
}

}  // namespace

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  const std::string normal = core::PathKey(path).normal_text();
  if (normal.empty() || normal == "/" || normal == ".") return std::nullopt;
  // Cuts at the last slash: "/a/b" has it at 2 and gives "/a". For "/a" it is at 0, where the cut
  // would leave an empty path, so "/" is returned instead.
  const std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return std::filesystem::path(".");
  if (slash == 0) return std::filesystem::path("/");
  return std::filesystem::path(normal.substr(0, slash));
}

core::Result<FsNavigator> FsNavigator::open(const std::filesystem::path& start) {
  core::Result<std::vector<FsEntry>> rows = rows_of(start);
  if (!rows) return core::fail(std::move(rows).error());
  FsNavigator navigator;
  navigator.current_dir_ = start;
  navigator.entries_ = std::move(*rows);
  navigator.select_first_row();
  return navigator;
}

const FsEntry* FsNavigator::selected_entry() const {
  return selected_ < entries_.size() ? &entries_[selected_] : nullptr;
}

void FsNavigator::select(std::size_t row) { selected_ = entries_.empty() ? 0 : std::min(row, entries_.size() - 1); }

void FsNavigator::select_first_row() {
  const bool has_parent_row = !entries_.empty() && entries_.front().kind == EntryKind::Parent;
  // The rows "..", "a", "b" give row 1; a lone ".." gives row 0.
  selected_ = has_parent_row && entries_.size() > 1 ? 1 : 0;
}

core::Result<void> FsNavigator::refresh() {
  core::Result<std::vector<FsEntry>> rows = rows_of(current_dir_);
  if (!rows) return core::fail(std::move(rows).error());
  entries_ = std::move(*rows);
  // Clamps against the new rows, so it must follow the assignment: row 5 of a listing that shrank
  // to 3 rows becomes row 2.
  select(selected_);
  return {};
}

// Leaves entries_ alone: refresh() replaces them only after a successful listing, so after a
// failure they still belong to the folder restored here.
void FsNavigator::restore(Place place) {
  current_dir_ = std::move(place.current_dir);
  history_ = std::move(place.history);
  selected_ = place.selected;
}

core::Result<void> FsNavigator::show(std::filesystem::path folder, Place before) {
  current_dir_ = std::move(folder);
  if (core::Result<void> listed = refresh(); !listed) {
    restore(std::move(before));
    return listed;
  }
  return {};
}

core::Result<void> FsNavigator::go_up() {
  Place before = place();
  if (!history_.empty()) {
    HistoryEntry back = std::move(history_.back());
    history_.pop_back();
    // Set before show(), whose refresh() clamps it in case the folder has lost rows since it was
    // left.
    selected_ = back.selected;
    return show(std::move(back.folder), std::move(before));
  }

  const std::optional<std::filesystem::path> parent = parent_folder(current_dir_);
  if (!parent) return {};
  // Taken before show() changes current_dir_.
  const std::optional<std::string> left = core::file_name(current_dir_);
  if (core::Result<void> shown = show(*parent, std::move(before)); !shown) return shown;
  const auto row = std::ranges::find_if(
      entries_, [&](const FsEntry& entry) { return entry.kind == EntryKind::Dir && left && entry.name == *left; });
  // Without a match, as when the folder was reached through a link that listings leave out, the
  // clamped old row stays selected.
  if (row != entries_.end()) selected_ = static_cast<std::size_t>(row - entries_.begin());
  return {};
}

core::Result<bool> FsNavigator::navigate_to_path(const std::filesystem::path& path) {
  std::error_code error;
  const bool is_folder = std::filesystem::is_directory(path, error);

  std::filesystem::path folder = path;
  std::optional<std::string> name_to_select;
  // A path that does not exist or cannot be examined also counts as a file here: its parent is
  // shown, without a matching row.
  if (!is_folder) {
    const std::optional<std::filesystem::path> parent = parent_folder(path);
    if (!parent) return false;
    folder = *parent;
    const std::optional<std::string> name = core::file_name(path);
    // Listings show invalid bytes as U+FFFD, so different files can share one shown name. Such a
    // name is not searched for, and the first row is selected instead.
    if (name && core::is_valid_utf8(path.filename().native())) name_to_select = name;
  }

  Place before = place();
  history_.clear();
  if (core::Result<void> shown = show(std::move(folder), std::move(before)); !shown) {
    return core::fail(std::move(shown).error());
  }
  if (!name_to_select) {
    select_first_row();
    return true;
  }
  const auto row = std::ranges::find(entries_, *name_to_select, &FsEntry::name);
  if (row != entries_.end()) selected_ = static_cast<std::size_t>(row - entries_.begin());
  return true;
}

core::Result<bool> FsNavigator::enter_selected() {
  const FsEntry* entry = selected_entry();
  if (entry == nullptr || entry->kind == EntryKind::Audio) return false;
  if (entry->kind == EntryKind::Parent) {
    if (core::Result<void> up = go_up(); !up) return core::fail(std::move(up).error());
    return true;
  }
  Place before = place();
  std::filesystem::path folder = entry->path;
  // Pushed after the snapshot was taken, so a failed listing also drops this entry.
  history_.push_back(HistoryEntry{current_dir_, selected_});
  if (core::Result<void> shown = show(std::move(folder), std::move(before)); !shown) {
    return core::fail(std::move(shown).error());
  }
  select_first_row();
  return true;
}

}  // namespace fs
