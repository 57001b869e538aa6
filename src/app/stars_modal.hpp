#pragma once
// The stars dialog's record: the starred files and folders that the
// sample-source list found when it opened the dialog, and the selection.
// The source list fills it, the dialog's keys read and change it, drawing
// reads it. Plain values; main thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/listing.hpp"

namespace app {

// One starred sound: its path, the name shown (the last path component, or
// "unknown") and its kind, EntryKind::Dir or EntryKind::Audio.
struct StarEntry {
  std::filesystem::path path;
  std::string name;
  fs::EntryKind kind = fs::EntryKind::Audio;
  friend bool operator==(const StarEntry&, const StarEntry&) = default;
};

// The open dialog ("/stars"); `selected` indexes `entries`, none while
// nothing is selected.
struct StarsModalState {
  std::optional<std::size_t> selected;
  std::vector<StarEntry> entries;
  friend bool operator==(const StarsModalState&, const StarsModalState&) = default;
};

}  // namespace app
