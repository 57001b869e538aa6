/*
 * Keeps the pack browser's list, which joins installed packs with those the index offers.
 * merge_index rebuilds the list from a new index, and refresh_installed_from updates it after a
 * new scan; both match a pack to its folder through the sanitized index name. Both then sort,
 * clear the selection and put the cursor back by display name, since selection and cursor are
 * positions that a sort makes stale.
 */
#include "packs/state.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "core/utf8.hpp"

namespace packs::state {
namespace {

// Lower-cases one code point at a time, for comparison only. Invalid bytes are copied unchanged,
// so a badly encoded name still sorts.
std::string lower_cased(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const core::Utf8Step step = core::decode_utf8_step(rest);
    if (step.valid) {
      core::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.code_point))));
    } else {
      out.append(rest.substr(0, step.length));
    }
    rest.remove_prefix(step.length);
  }
  return out;
}

std::optional<std::string> name_at(const std::vector<PackEntry>& entries, std::size_t cursor) {
  if (cursor >= entries.size()) return std::nullopt;
  return entries[cursor].display_name();
}

// With equal display names the first in list order wins.
std::optional<std::size_t> first_named(const std::vector<PackEntry>& entries, const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const auto found = std::ranges::find_if(entries, [&](const PackEntry& e) { return e.display_name() == *name; });
  if (found == entries.end()) return std::nullopt;
  return static_cast<std::size_t>(found - entries.begin());
}

}  // namespace

// The installed manifest's name wins over the index's, so an installed pack may show a different
// name from the one on offer.
std::string PackEntry::display_name() const {
  if (installed) return installed->manifest.name;
  if (info) return info->name;
  return "Unknown";
}

std::uint32_t PackEntry::sort_value() const {
  // A manifest without a sort order falls through to the index's value; one that has it wins even
  // when the index differs.
  if (installed && installed->manifest.sort_order) return *installed->manifest.sort_order;
  if (info && info->sort_order) return *info->sort_order;
  return kNoSortOrder;
}

void sort_pack_entries(std::vector<PackEntry>& entries) {
  // Orders by number, then by name ignoring case: (1, "Zap") comes before (2, "amp"), and (2,
  // "amp") before (2, "Bass"). Stable, so entries equal in both keep their previous order.
  std::ranges::stable_sort(entries, [](const PackEntry& a, const PackEntry& b) {
    if (a.sort_value() != b.sort_value()) return a.sort_value() < b.sort_value();
    return lower_cased(a.display_name()) < lower_cased(b.display_name());
  });
}

std::string folder_name_text(const std::filesystem::path& dir) {
  const std::filesystem::path last = dir.filename();
  const std::string& text = last.native();
  // Empty means "no usable name", and callers must not match on it. A path ending in a slash has
  // an empty filename and lands here too.
  if (text.empty() || text == "." || text == ".." || !core::is_valid_utf8(text)) return {};
  return text;
}

void PackBrowserState::toggle_selected(std::size_t position) {
  if (position >= entries.size() || !entries[position].downloadable()) return;
  // erase returns how many it removed, so 0 means the position was not selected and is added now.
  if (!selected.erase(position)) selected.insert(position);
}

void PackBrowserState::refresh_installed() { refresh_installed_from(detect_packs_or_none()); }

void PackBrowserState::refresh_installed_from(const std::vector<Pack>& scanned) {
  const auto in_folder = [&scanned](const std::string& folder) -> std::optional<Pack> {
    // Without this, an unusable name would equal every scanned folder whose own name came out
    // empty.
    if (folder.empty()) return std::nullopt;
    const auto found = std::ranges::find_if(scanned, [&](const Pack& p) { return folder_name_text(p.dir) == folder; });
    if (found == scanned.end()) return std::nullopt;
    return *found;
  };
  for (PackEntry& entry : entries) {
    if (entry.info) {
      // Looked up by the index name even when nothing was installed before, so a freshly
      // downloaded pack turns installed here and a deleted one turns not installed.
      entry.installed = in_folder(download::sanitize_pack_name(entry.info->name));
    } else if (entry.installed) {
      entry.installed = in_folder(folder_name_text(entry.installed->dir));
    }
  }
  // An entry known only from disk goes once its folder is gone; one with index data stays.
  std::erase_if(entries, [](const PackEntry& e) { return !e.info && !e.installed; });
  selected.clear();
  const std::optional<std::string> noted = name_at(entries, cursor);
  sort_pack_entries(entries);
  if (const std::optional<std::size_t> same = first_named(entries, noted)) {
    cursor = *same;
  } else if (cursor >= entries.size()) {
    // Reached when the cursor was past the end, so no name was noted: cursor 4 with 3 entries left
    // becomes 2. The empty case is apart because size() - 1 would wrap.
    cursor = entries.empty() ? 0 : entries.size() - 1;
  }
}

void PackBrowserState::merge_index(const PacksIndex& index) {
  std::vector<PackEntry> merged;
  std::set<std::string> matched;
  for (const PackEntry& entry : entries) {
    // Entries that are not installed are dropped here; the loop over the new index adds them again
    // if they are still on offer.
    if (!entry.installed) continue;
    const std::string folder = folder_name_text(entry.installed->dir);
    const auto found = std::ranges::find_if(
        index.packs, [&](const PackInfo& pack) { return !folder.empty() && download::sanitize_pack_name(pack.name) == folder; });
    if (found != index.packs.end()) {
      merged.push_back(PackEntry{*found, entry.installed});
      matched.insert(found->id);
    } else {
      // An installed pack that the new index does not match keeps whatever index data it had.
      merged.push_back(PackEntry{entry.info, entry.installed});
    }
  }
  for (const PackInfo& pack : index.packs) {
    if (!matched.contains(pack.id)) merged.push_back(PackEntry{pack, std::nullopt});
  }
  sort_pack_entries(merged);
  // Noted before entries is replaced, while the cursor still points into the old list.
  const std::optional<std::string> noted = name_at(entries, cursor);
  entries = std::move(merged);
  selected.clear();
  index_loaded = true;
  index_error.reset();
  if (const std::optional<std::size_t> same = first_named(entries, noted)) {
    cursor = *same;
    return;
  }
  // When the old name is gone, the cursor goes to the first pack not installed: with two installed
  // packs sorted ahead of it, that is position 2. If all are installed, or the list is empty, it
  // is 0.
  const auto not_installed = std::ranges::find_if(entries, [](const PackEntry& e) { return !e.is_installed(); });
  cursor = not_installed == entries.end() ? 0 : static_cast<std::size_t>(not_installed - entries.begin());
}

}  // namespace packs::state
