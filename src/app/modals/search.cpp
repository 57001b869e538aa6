#include "app/modals/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/util.hpp"
#include "app/modals/trim.hpp"
#include "app/selection.hpp"
#include "core/path.hpp"
#include "core/quoted.hpp"
#include "logging/log.hpp"
#include "search/state.hpp"

namespace app::modals::search {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::modals::search"};
constexpr std::string_view kNotFound = "Could not navigate to file";

// After navigate_to_path: whether the browser shows `path` itself, as the
// folder it entered or as its selected row. A file removed since the search
// opened leaves its folder listed without it.
bool browser_shows(const fs::FsNavigator& navigator, const std::filesystem::path& path) {
  if (core::same_path(navigator.current_dir(), path)) return true;
  const fs::FsEntry* selected = navigator.selected_entry();
  return selected != nullptr && core::same_path(selected->path, path);
}

// `path` is the selection now; its details follow (a fast decode when it is
// not cached yet), and the cache keeps it.
void select_audio(const std::filesystem::path& path, AppUiState& ui, AppServices& services) {
  ui.selected_path = path;
  selection::update_decoded_for_path_preview(path, ui, services);
  selection::pin_pads_and_selection(ui, services);
}

}  // namespace

std::optional<std::filesystem::path> open_search(AppState& state, const std::filesystem::path& root,
                                                 const ::search::collector::ListingGate& may_list) {
  AppUiState& ui = state.ui;
  ui.search = ::search::SearchState::open(root, may_list);

  std::optional<std::filesystem::path> first_audio;
  if (const auto first = ui.search->selected_result(); first && first->kind() == fs::EntryKind::Audio) {
    first_audio = first->path();
    // The details follow the new selection here as after every key, so they
    // never show another file's audio under this path.
    select_audio(*first_audio, ui, state.services);
  }

  const std::size_t entries = ui.search->candidate_count();
  ui.status = fmt::format("search: {} entries", entries);
  analytics::service::track(
      analytics::event::AnalyticsEvent("search_opened").prop("entry_count", std::uint64_t{entries}));
  return first_audio;
}

void preview_selected(AppState& state) {
  AppUiState& ui = state.ui;
  AppServices& services = state.services;
  const std::optional<::search::ResultView> result = ui.search ? ui.search->selected_result() : std::nullopt;
  if (!result) {
    ui.selected_audio.reset();
    return;
  }
  const std::filesystem::path path = result->path();
  if (result->kind() != fs::EntryKind::Audio) {
    ui.selected_path = path;
    ui.selected_audio.reset();
    selection::pin_pads_and_selection(ui, services);
    return;
  }
  select_audio(path, ui, services);
  if (ui.autoplay) handlers::util::play_path_internal(path, ui, services, true);
}

void reveal_in_browser(AppState& state, const std::filesystem::path& path) {
  AppUiState& ui = state.ui;
  AppServices& services = state.services;
  ui.flatten.reset();
  ui.status.clear();
  services.playback->stop_preview();

  const core::Result<bool> navigated = services.navigator.navigate_to_path(path);
  if (!navigated) {
    // The result's folder cannot be listed (removed or emptied of rights
    // since the search opened). The navigator has kept the folder it showed;
    // this is a result that cannot be found, not a reason to end the program.
    kLog.warn("Could not navigate to {}: {}", core::quoted(path), navigated.error().full_message());
    ui.status = kNotFound;
    return;
  }
  if (!*navigated || !browser_shows(services.navigator, path)) {
    ui.status = kNotFound;
    return;
  }
  // The browser replaces an open trim view, which would otherwise keep
  // being drawn over it.
  if (ui.trim_view) trim::close_trim_view(state);

  if (const auto to_play = selection::on_browser_selection_changed(ui, services, true)) {
    handlers::util::play_path_internal(*to_play, ui, services, true);
  }
  selection::prefetch_analyze_current_dir(ui, services);
  const auto pad = static_cast<std::uint8_t>(std::min<std::size_t>(services.mixer.selected_channel, 9));
  state.location.replace(Route::Pads{pad, PadView::Browser});
}

}  // namespace app::modals::search
