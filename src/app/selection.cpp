/*
 * Keeps the selected path, the audio shown for it and the cache's pins in step when the highlight
 * moves. A change first stores the path, then shows cached audio or asks for a decode, and then
 * pins again; the pin step reads the stored path, so it has to come after it. The browser and the
 * flattened list share the steps for an audio file, and the caller gets a path back when it should
 * be auditioned. A separate folder walk queues background decodes without touching the selection.
 */
#include "app/selection.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/path.hpp"
#include "core/quoted.hpp"
#include "fs/listing.hpp"
#include "logging/log.hpp"

namespace app::selection {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::selection"};

// How many entries ahead of the one being looked at the folder walk asks for
// a path's text: the listing's paths live in scattered heap blocks, and
// asking early overlaps their cache misses instead of waiting for each.
constexpr std::size_t kPathReadAhead = 8;

// A hint to the processor: it changes no value, and a bad address would not fault.
void start_reading(const std::filesystem::path& path) { __builtin_prefetch(path.native().data()); }

void show_decoded(const std::filesystem::path& path, AppUiState& ui, AppServices& services, playback::DecodeMode mode) {
  if (const audio::decode::DecodedAudio* cached = services.playback->get_decoded(path)) {
    kLog.debug("update_decoded_for_path: cache HIT for {}", core::quoted(path));
    ui.selected_audio = *cached;
    return;
  }
  kLog.debug("update_decoded_for_path: cache MISS for {}, {}", core::quoted(path),
             mode == playback::DecodeMode::Full ? "requesting decode" : "requesting preview decode");
  // Drops the previous file's audio at once, so it is not shown under the new selection while the
  // decode is pending.
  ui.selected_audio.reset();
  services.playback->request_decode_with_mode(path, mode);
}

bool is_selected(const AppUiState& ui, const std::filesystem::path& path) {
  // False when nothing is selected, so a first selection counts as a change.
  return ui.selected_path && core::same_path(*ui.selected_path, path);
}

// A new audio file became the selection.
std::optional<std::filesystem::path> select_audio_file(const std::filesystem::path& path, AppUiState& ui,
                                                       AppServices& services, bool allow_autoplay) {
  ui.selected_path = path;
  services.sample_types.ensure_entry(path);
  update_decoded_for_path_preview(path, ui, services);
  // Needs the new `selected_path` from above; run earlier, it would pin the previous file instead.
  pin_pads_and_selection(ui, services);
  if (allow_autoplay && ui.autoplay) return path;
  return std::nullopt;
}

}  // namespace

void update_decoded_for_path(const std::filesystem::path& path, AppUiState& ui, AppServices& services) {
  show_decoded(path, ui, services, playback::DecodeMode::Full);
}

void update_decoded_for_path_preview(const std::filesystem::path& path, AppUiState& ui, AppServices& services) {
  show_decoded(path, ui, services, playback::DecodeMode::Fast);
}

std::optional<std::filesystem::path> on_browser_selection_changed(AppUiState& ui, AppServices& services,
                                                                  bool allow_autoplay) {
  const fs::FsEntry* entry = services.navigator.selected_entry();
  // With nothing highlighted, pinning again leaves just the pads' files, so the former selection
  // loses its pin.
  if (!entry) {
    ui.selected_path.reset();
    ui.selected_audio.reset();
    pin_pads_and_selection(ui, services);
    return std::nullopt;
  }
  // Returning before any decode request keeps a repeated report of the same entry from auditioning
  // it again.
  if (is_selected(ui, entry->path)) return std::nullopt;
  if (entry->kind == fs::EntryKind::Audio) return select_audio_file(entry->path, ui, services, allow_autoplay);
  // An entry that is not audio still becomes the selected path and is pinned like one, but no
  // decode is requested for it.
  ui.selected_path = entry->path;
  ui.selected_audio.reset();
  pin_pads_and_selection(ui, services);
  return std::nullopt;
}

std::optional<std::filesystem::path> on_flatten_selection_changed(AppUiState& ui, AppServices& services) {
  if (!ui.flatten || ui.flatten->selected >= ui.flatten->entries.size()) return std::nullopt;
  const std::filesystem::path path = ui.flatten->entries[ui.flatten->selected].path;
  if (is_selected(ui, path)) return std::nullopt;
  return select_audio_file(path, ui, services, /*allow_autoplay=*/true);
}

void prefetch_analyze_current_dir(AppUiState& ui, AppServices& services) {
  const std::vector<fs::FsEntry>& entries = services.navigator.entries();
  // Points into the navigator's own list to avoid copying paths, so that list must not change
  // until the second loop is done.
  std::vector<const std::filesystem::path*> kept;
  kept.reserve(entries.size());
  services.sample_types.reserve(entries.size());  // a folder seen first grows the table once
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // With 20 entries, index 11 asks for entry 19 and index 12 asks for nothing, which keeps the
    // look-ahead inside the list.
    if (i + kPathReadAhead < entries.size()) start_reading(entries[i + kPathReadAhead].path);
    const fs::FsEntry& entry = entries[i];
    if (entry.kind != fs::EntryKind::Audio) continue;
    // One lookup per file: a file the user typed keeps its entry unchanged;
    // any other file has one afterwards.
    if (services.sample_types.ensure_entry_and_is_user_typed(entry.path)) continue;
    kept.push_back(&entry.path);
  }

  std::size_t sent = 0;
  for (const std::filesystem::path* path : kept) {
    if (sent == kPrefetchLimit) break;
    // Only accepted requests use up the limit. If the first 30 of 100 kept files are refused, the
    // next 64 are sent and the last 6 are left, so files already dealt with do not block those
    // behind them.
    if (services.playback->request_prefetch_decode(*path)) ++sent;
  }
  // A status line that already has text is left as it is.
  if (sent > 0 && ui.status.empty()) ui.status = fmt::format("analyzing {}", sent);
}

void pin_pads_and_selection(const AppUiState& ui, AppServices& services) {
  // The full list is built each time because the call below replaces the earlier pins; leaving out
  // the pads would unpin them. A selected file that is also on a pad appears twice.
  std::vector<std::filesystem::path> pinned = services.drum_pads.paths();
  if (ui.selected_path) pinned.push_back(*ui.selected_path);
  services.playback->set_pinned_paths(pinned);
}

}  // namespace app::selection
