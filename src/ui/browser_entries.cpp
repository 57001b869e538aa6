/*
 * Chooses between the flatten list and the folder listing once, in BrowserList::of, which sets
 * just one of the two pointers. size and at then branch on it, so a list built in another way has
 * nothing to read.
 */
#include "ui/browser_entries.hpp"

namespace ui::browser_entries {
namespace {

// Flatten entries are audio files; an entry type that carries its kind
// says so itself.
template <typename Entry>
fs::EntryKind kind_of(const Entry& entry) {
  // Tested at compile time, so an Entry without a kind member still compiles.
  if constexpr (requires { entry.kind; }) {
    return entry.kind;
  } else {
    return fs::EntryKind::Audio;
  }
}

}  // namespace

BrowserList BrowserList::of(const app::AppState& state) {
  BrowserList list;
  if (state.ui.flatten) {
    list.flat_ = &*state.ui.flatten;
    list.selected_ = state.ui.flatten->selected;
  } else {
    list.folder_ = &state.services.navigator.entries();
    list.selected_ = state.services.navigator.selected();
  }
  return list;
}

std::size_t BrowserList::size() const { return flat_ != nullptr ? flat_->entries.size() : folder_->size(); }

EntryView BrowserList::at(std::size_t i) const {
  if (flat_ != nullptr) {
    const auto& entry = flat_->entries[i];
    return EntryView{&entry.path, entry.name, kind_of(entry)};
  }
  const fs::FsEntry& entry = (*folder_)[i];
  return EntryView{&entry.path, entry.name, entry.kind};
}

std::optional<EntryView> BrowserList::selected() const {
  // at does not check its index, so this test must come first; an empty list fails it at index 0.
  if (selected_ >= size()) return std::nullopt;
  return at(selected_);
}

}  // namespace ui::browser_entries
