/*
 * Edits a project name in place and saves the project under it. The cursor counts code points
 * while the name is stored as UTF-8 bytes, so inserting and erasing first turn the index into a
 * byte offset. Enter trims the name, closes the dialog, and then either asks about another
 * project's file in the way or goes straight to the save. The save reports its own outcome, as a
 * notice or as a status line.
 */
#include "app/handlers/modals/project_save.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/project.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "state/project.hpp"

namespace app::handlers::modals {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals"};
constexpr NotificationDuration kSavedNotice = NotificationDuration::of_seconds(2);

// Another project's file would be replaced: one that exists and is not the
// open project's own (two names can map to one file).
bool replaces_another_project(const AppState& state, const std::filesystem::path& target) {
  // symlink_status() looks at the name itself and not at a link's target, so a dangling link
  // counts as existing too. With the error code passed in, a failed lookup does not throw and
  // reads as "does not exist".
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) return false;
  return !state.ui.project_path || !core::same_path(target, std::filesystem::path(*state.ui.project_path));
}

void save(AppState& state, const fs::FileSystem& files) {
  // An owned string, since the reset below destroys the text it is trimmed from.
  const std::string name(state::trim_unicode_whitespace(state.ui.project_save_modal->name));
  // A name of nothing but whitespace leaves the dialog open and unchanged.
  if (name.empty()) return;
  state.ui.project_save_modal.reset();
  const core::Result<std::filesystem::path> target = state::project_path_for_name(name, files);
  state.location.back();
  if (target && replaces_another_project(state, *target)) {
    open_confirm_dialog(state, PendingAction::OverwriteProject{name});
    return;
  }
  // A name that gives no path goes on to the save, which reports why.
  save_project_named(state, name, files);
}

void insert(ProjectSaveModalState& modal, char32_t c) {
  // The offset comes from the cursor before it moves: in "né" with the cursor at 2 it is 3, as é
  // takes two bytes. The cursor then advances by one, however many bytes went in.
  const std::size_t at = byte_offset_of(modal.name, modal.cursor);
  std::string encoded;
  core::append_utf8(encoded, c);
  modal.name.insert(at, encoded);
  ++modal.cursor;
}

// Removes the character that starts at code point `index`.
void erase(ProjectSaveModalState& modal, std::size_t index) {
  // Both offsets are taken before the name changes. In "né", index 1 gives 1 and 3, so both bytes
  // of é go. Callers make sure that `index` is below the length.
  const std::size_t from = byte_offset_of(modal.name, index);
  const std::size_t to = byte_offset_of(modal.name, index + 1);
  modal.name.erase(from, to - from);
}

}  // namespace

void open_project_save(AppState& state, std::string name, bool save_as) {
  state.ui.project_save_modal.emplace(std::move(name), save_as);
  state.location.navigate(Route::modal(ModalRoute::ProjectSave));
}

void save_project_named(AppState& state, std::string_view name, const fs::FileSystem& files) {
  if (auto saved = project::save_project_as(state, name, files); !saved) {
    kLog.warn("Failed to save project: {}", saved.error().full_message());
    state.ui.status = fmt::format("Save failed: {}", saved.error().full_message());
    return;
  }
  state.ui.set_notification(fmt::format("Saved: {}", name), state.now(), kSavedNotice);
}

void project_save(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  if (!state.ui.project_save_modal) {
    state.location.back();
    return;
  }
  ProjectSaveModalState& modal = *state.ui.project_save_modal;
  // Counted in code points like the cursor, whose range is 0 to `length` inclusive; `length` is
  // the place after the last character.
  const std::size_t length = code_point_count(modal.name);
  switch (key.code.kind()) {
    case term::KeyCodeKind::Backspace:
      if (modal.cursor > 0) {
        // Stepping back first makes erase() remove the character left of the cursor; Delete
        // removes the one at the cursor and leaves the cursor alone.
        --modal.cursor;
        erase(modal, modal.cursor);
      }
      return;
    case term::KeyCodeKind::Delete:
      if (modal.cursor < length) erase(modal, modal.cursor);
      return;
    case term::KeyCodeKind::Left:
      if (modal.cursor > 0) --modal.cursor;
      return;
    case term::KeyCodeKind::Right:
      if (modal.cursor < length) ++modal.cursor;
      return;
    case term::KeyCodeKind::Home: modal.cursor = 0; return;
    case term::KeyCodeKind::End: modal.cursor = length; return;
    case term::KeyCodeKind::Char:
      // Only Control is tested, so a character typed with Shift or Alt still goes in.
      if (!term::has(key.modifiers, term::KeyModifiers::Control)) insert(modal, key.code.value());
      return;
    // save() can destroy the state that `modal` refers to, so nothing may use it after this call.
    case term::KeyCodeKind::Enter: save(state, files); return;
    case term::KeyCodeKind::Esc:
      state.ui.project_save_modal.reset();
      state.location.back();
      return;
    default: return;
  }
}

}  // namespace app::handlers::modals
