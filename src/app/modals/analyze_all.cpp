/*
 * Creates a batch analyzer on a shared library handle and stores it in the UI state; the key's
 * entry point adds the library check, the status texts and the route change. The route changes
 * only after the analyzer is stored, so the key never leads to the dialog without one.
 */
#include "app/modals/analyze_all.hpp"

#include <fmt/format.h>

#include "platform/processors.hpp"
#include "playback/service.hpp"

namespace app::modals::analyze_all {

core::Result<void> open_analyze_all_modal(AppState& state, std::shared_ptr<const library::LibraryHandle> library,
                                          const AnalyzeAllSeams& seams) {
  const std::size_t workers =
      seams.workers != 0 ? seams.workers : playback::decode_worker_count(platform::online_processor_count());
  core::Result<library::batch::BatchAnalyzer> analyzer = library::batch::BatchAnalyzer::create(
      std::move(library), {.decode = seams.decode, .workers = workers, .start_thread = seams.start_thread});
  // Returning before the assignment below keeps an earlier analyzer in place when the new one
  // cannot be created.
  if (!analyzer) return core::fail(std::move(analyzer).error());
  state.ui.batch_analyzer = std::move(*analyzer);
  return {};
}

void open_from_key(AppState& state, const AnalyzeAllSeams& seams) {
  if (!state.services.library) {
    state.ui.status = "Library not available";
    return;
  }
  // The analyzer gets its own shared handle, so it does not depend on this function's locals.
  auto library = std::make_shared<const library::LibraryHandle>(state.services.library->handle());
  if (auto opened = open_analyze_all_modal(state, std::move(library), seams); !opened) {
    state.ui.status = fmt::format("Failed to start analysis: {}", opened.error().full_message());
    return;
  }
  const Route route = Route::modal(ModalRoute::AnalyzeAll);
  if (state.location.current().is_modal(ModalRoute::AnalyzeAll)) {
    state.location.replace(route);
  } else {
    state.location.navigate(route);
  }
  state.ui.status = "Analyze All: press Enter to start";
}

}  // namespace app::modals::analyze_all
