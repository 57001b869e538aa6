/*
 * Runs the dialog of saved projects, from listing them to loading or deleting the chosen one. Its
 * state is an optional in the UI state: opening fills it and navigates there, and leaving clears
 * it and goes back. A flag in that state splits the key handling: while the delete question
 * stands, a key only answers it; otherwise keys move the selection, open a project or ask the
 * question. Loading is a separate function that returns whether it worked, so the caller decides
 * on the route.
 */
#include "app/handlers/modals/project_load.hpp"

#include <fmt/format.h>

#include <string>

#include "app/project.hpp"
#include "logging/log.hpp"
#include "state/project.hpp"

namespace app::handlers::modals {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals"};
constexpr NotificationDuration kLoadedNotice = NotificationDuration::of_seconds(2);

void load_selected(AppState& state, const fs::FileSystem& files) {
  ProjectLoadModalState& modal = *state.ui.project_load_modal;
  if (modal.selected >= modal.projects.size()) return;
  // A copy, because the reset on the next line destroys the list that holds the path.
  const std::filesystem::path path = modal.projects[modal.selected].path;
  // The dialog closes before the outcome is known; a load that fails later does not bring it back
  // and shows only as a status line.
  state.ui.project_load_modal.reset();
  state.location.back();
  if (state.ui.unsaved_changes) {
    // Nothing is loaded yet: the path travels inside the pending action until the user has
    // answered.
    open_confirm_dialog(state, PendingAction::LoadProject{path.string()});
    return;
  }
  // The route moves to the pads only after a successful load; otherwise the user stays where going
  // back has led.
  if (load_project_at(state, path, files)) state.location.navigate(Route::Pads{0, PadView::Root});
}

void delete_selected(AppState& state, const fs::FileSystem& files) {
  ProjectLoadModalState& modal = *state.ui.project_load_modal;
  if (modal.selected >= modal.projects.size()) return;
  // A copy, so that it does not depend on the list that remove_project() is about to change.
  const std::filesystem::path path = modal.projects[modal.selected].path;
  // The file goes first and the list entry after it, so a failed deletion leaves the project
  // listed.
  if (auto deleted = state::delete_project(path, files); !deleted) {
    const core::Error error = std::move(deleted).error().context(fmt::format("Failed to delete project: {}", path.string()));
    kLog.warn("{}", error.full_message());
    // The question stays, so the user sees what failed and may try again.
    state.ui.status = fmt::format("Delete failed: {}", error.full_message());
    return;
  }
  // A true result ends the dialog, as no project is left to choose; otherwise it stays open on the
  // remaining ones.
  if (modal.remove_project(path)) {
    state.ui.project_load_modal.reset();
    state.location.back();
    state.ui.status = "No projects remaining";
  }
}

}  // namespace

void open_project_load(AppState& state) {
  core::Result<std::vector<state::ProjectListEntry>> projects = state::list_projects();
  if (!projects) {
    kLog.warn("Failed to list projects: {}", projects.error().full_message());
    state.ui.status = fmt::format("Failed to list projects: {}", projects.error().full_message());
    return;
  }
  if (projects->empty()) {
    state.ui.status = "No projects found";
    return;
  }
  // An empty list has returned above, so index 0 is a valid selection from the start, and no
  // delete question is pending.
  state.ui.project_load_modal = ProjectLoadModalState{std::move(*projects), 0, false};
  state.location.navigate(Route::modal(ModalRoute::ProjectLoad));
}

bool load_project_at(AppState& state, const std::filesystem::path& path, const fs::FileSystem& files) {
  core::Result<project::LoadReport> loaded = project::load_project(state, path, files);
  if (!loaded) {
    kLog.warn("Failed to load project: {}", loaded.error().full_message());
    state.ui.status = fmt::format("Load failed: {}", loaded.error().full_message());
    return false;
  }
  // The missing-sample notice of the load stays; a notice from before the
  // load ("Saved: x", "New project") gives way.
  if (loaded->missing_samples == 0) {
    state.ui.set_notification(fmt::format("Loaded: {}", state.ui.project_name.value_or("")), state.now(),
                              kLoadedNotice);
  }
  return true;
}

void project_load(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  if (!state.ui.project_load_modal) {
    state.location.back();
    return;
  }
  ProjectLoadModalState& modal = *state.ui.project_load_modal;
  const term::KeyCode code = key.code;
  // Tested ahead of the other keys, so that Enter, Esc and the arrows withdraw the question here
  // instead of loading, closing or moving.
  if (modal.confirm_delete) {
    if (code.is_char(U'y') || code.is_char(U'Y')) {
      delete_selected(state, files);
    } else {
      modal.confirm_delete = false;
    }
    return;
  }
  const std::size_t count = modal.projects.size();
  switch (code.kind()) {
    case term::KeyCodeKind::Up:
      // Of 3 projects, up from 0 gives 2. The test on `count` matters because count - 1 on an
      // empty list would be a huge unsigned number.
      if (count > 0) modal.selected = modal.selected == 0 ? count - 1 : modal.selected - 1;
      return;
    case term::KeyCodeKind::Down:
      if (count > 0) modal.selected = modal.selected + 1 >= count ? 0 : modal.selected + 1;
      return;
    case term::KeyCodeKind::Enter: load_selected(state, files); return;
    case term::KeyCodeKind::Esc:
      state.ui.project_load_modal.reset();
      state.location.back();
      return;
    default: break;
  }
  // The question is asked only about a project that exists, so an empty list cannot raise it.
  if ((code.is_char(U'd') || code.is_char(U'D')) && modal.selected < count) modal.confirm_delete = true;
}

}  // namespace app::handlers::modals
