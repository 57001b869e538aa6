/*
 * Builds or reuses the flat list of audio files for a folder, then makes its selected entry the
 * browser's selection. The list must be in place before the status, selection and decoding steps,
 * which all work from it.
 */
#include "app/modals/flatten.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/selection.hpp"
#include "core/path.hpp"
#include "fs/listing.hpp"

namespace app::modals::flatten {

std::string flatten_status(std::size_t file_count) {
  return file_count == 0 ? std::string("No audio files found") : fmt::format("flatten: {} files", file_count);
}

std::optional<std::filesystem::path> enter_flatten_mode_at(AppUiState& ui, AppServices& services,
                                                           const std::filesystem::path& folder) {
  // Reusing the list for the same folder avoids another recursive scan and keeps the user's
  // position.
  const bool same_folder = ui.flatten && core::same_path(ui.flatten->root, folder);
  if (!same_folder) {
    ui.flatten = FlattenState{.root = folder, .entries = fs::collect_audio_recursive(folder), .selected = 0};
  }
  const std::size_t file_count = ui.flatten->entries.size();
  ui.status = flatten_status(file_count);
  if (!same_folder && file_count > 0) {
    analytics::service::track(
        analytics::event::AnalyticsEvent("flatten_mode_entered").prop("file_count", std::uint64_t{file_count}));
  }

  const fs::FsEntry* selected = ui.flatten->selected_entry();
  // An empty list ends here: the status is already set, while the previous selected path stays.
  if (selected == nullptr) return std::nullopt;
  // A copy, because `selected` points into the list held by `ui`, which the calls below receive as
  // mutable.
  std::filesystem::path path = selected->path;
  ui.selected_path = path;
  selection::update_decoded_for_path(path, ui, services);
  selection::pin_pads_and_selection(ui, services);
  if (!ui.autoplay) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> enter_flatten_mode(AppUiState& ui, AppServices& services) {
  const std::filesystem::path folder = services.navigator.current_dir();
  return enter_flatten_mode_at(ui, services, folder);
}

}  // namespace app::modals::flatten
