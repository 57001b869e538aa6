#pragma once
// The pack browser's list: the installed packs merged with the storage
// server's offer, in display order, with the selection, the cursor and the
// receiving ends of the background work. Owned by the application state
// while the browser is open; main thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "packs/detect.hpp"
#include "packs/download/download.hpp"
#include "packs/index.hpp"

namespace packs::state {

inline constexpr std::uint32_t kNoSortOrder = 4'294'967'295u;

struct PackEntry {
  std::optional<PackInfo> info;
  std::optional<Pack> installed;

  bool is_installed() const { return installed.has_value(); }
  bool downloadable() const { return !installed && info; }
  // The manifest's name when installed, else the index's, else "Unknown".
  std::string display_name() const;
  // The manifest's sort order when installed and set, else the index's,
  // else the largest u32.
  std::uint32_t sort_value() const;

  friend bool operator==(const PackEntry&, const PackEntry&) = default;
};

// Stable: sort value ascending, then the display name lower-cased (per code
// point) compared byte by byte.
void sort_pack_entries(std::vector<PackEntry>& entries);

// The last component of a pack folder as text: empty when it is not a plain
// name in valid UTF-8.
std::string folder_name_text(const std::filesystem::path& dir);

struct PackBrowserState {
  std::optional<core::Receiver<download::IndexMessage>> index_rx;
  std::optional<core::Receiver<download::DownloadProgress>> progress_rx;
  std::optional<core::Receiver<download::DownloadResult>> result_rx;
  std::vector<PackEntry> entries;
  // Present from a run's start until its result is handled.
  std::optional<download::DownloadProgress> download_progress;
  std::set<std::size_t> selected;
  std::size_t cursor = 0;
  bool from_settings = false;
  bool index_loaded = false;
  // Why the index did not come; the browser shows it instead of waiting.
  std::optional<std::string> index_error;

  // Adds or removes a downloadable entry's position; anything else is left.
  void toggle_selected(std::size_t position);
  // Re-reads the installed packs (a failed scan counts as none) and brings
  // every entry up to date; see refresh_installed_from.
  void refresh_installed();
  // Entries follow the scan: an index entry takes the pack whose folder is
  // its sanitized name, an installed-only entry the pack in its old folder;
  // entries with neither go. The selection clears, the list is sorted, and
  // the cursor stays on the same display name where it can.
  void refresh_installed_from(const std::vector<Pack>& scanned);
  // Merges an arrived index: installed entries pair with the index pack of
  // their folder's name, the other index packs follow; sorted, selection
  // cleared, `index_loaded` set, the cursor on the same display name, else
  // the first entry not installed, else 0.
  void merge_index(const PacksIndex& index);
};

}  // namespace packs::state
