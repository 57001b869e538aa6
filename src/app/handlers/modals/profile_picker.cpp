/*
 * Turns one key press into a change of the perform-effect profiles in the settings and keeps the
 * picker's rows and selection in step with them. The settings are the source: the picker holds
 * only a copy of the rows, so an action takes the id from the selected row and looks it up in the
 * settings before it changes anything. Switching, creating and deleting share one order: change
 * the settings, save them, then send an analytics event. Switching ends by closing the picker,
 * while creating and deleting rebuild the rows and leave it open.
 */
#include "app/handlers/modals/profile_picker.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/perform_settings.hpp"

namespace app::handlers::modals {
namespace {

using app::modals::profile_picker::ProfilePickerState;
using analytics::event::AnalyticsEvent;
using term::KeyCodeKind;

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals::profile_picker"};

void send(AnalyticsEvent event) { analytics::service::track(std::move(event).with_context()); }

// Destroys the picker's state, so a reference to it taken earlier dangles afterwards; callers do
// nothing more with it once this returns.
void close(AppState& state) {
  state.ui.profile_picker.reset();
  state.location.back();
}

// The rows and active id again from the settings; the selection is left to
// the caller.
void refresh(ProfilePickerState& picker, const perform_fx::PerformFxConfig& config) {
  picker.rows = config.profile_list();
  picker.active_id = config.active_profile_id;
}

// Null when no profile has this id. The pointer leads into `config.profiles`, so it must not be
// kept across a change of that list.
perform_fx::PerformFxProfile* find_profile(perform_fx::PerformFxConfig& config, const std::string& id) {
  const auto it = std::find_if(config.profiles.begin(), config.profiles.end(),
                               [&](const perform_fx::PerformFxProfile& p) { return p.id == id; });
  return it == config.profiles.end() ? nullptr : &*it;
}

void switch_profile(AppState& state, const fs::FileSystem& files) {
  ProfilePickerState& picker = *state.ui.profile_picker;
  // Also covers an empty list, where row 0 is already out of range.
  if (picker.selected_row >= picker.rows.size()) return;
  const std::string id = picker.rows[picker.selected_row].first;
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  // A row can name a profile the settings no longer hold; the picker then closes with nothing
  // changed or saved.
  if (find_profile(config, id) == nullptr) {
    close(state);
    return;
  }
  config.active_profile_id = id;
  // The bank is shared by all profiles; the tab's copy follows the settings.
  state.ui.fx_bank_b = config.active_bank == perform_fx::FxBank::B;
  // The switch stands in memory however the save turns out: the event is sent and the picker
  // closes either way.
  save_perform_fx_settings(state.ui.settings, files, kLog, "Failed to save config after profile switch");
  send(AnalyticsEvent("perform_profile_switched").prop("profile_id", id));
  close(state);
}

void create_profile(AppState& state, const fs::FileSystem& files) {
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  // The counter only grows; it stops at its largest value rather than wrap
  // back to numbers already used.
  const std::uint64_t number =
      config.next_profile_id == std::numeric_limits<std::uint64_t>::max() ? config.next_profile_id
                                                                          : config.next_profile_id + 1;
  // Stored before the save below, so the next creation counts on from here: with 3 stored, this
  // profile becomes "profile_4" and the next "profile_5".
  config.next_profile_id = number;
  perform_fx::PerformFxProfile profile{.id = fmt::format("profile_{}", number),
                                       .name = fmt::format("Profile {}", number),
                                       .bank_a = {},
                                       .bank_b = {},
                                       .custom_presets = {}};
  // Id and name are copied out first, since the move into the list empties the local profile while
  // both are still needed for the event and the row lookup.
  const std::string id = profile.id;
  const std::string name = profile.name;
  config.profiles.push_back(std::move(profile));
  config.active_profile_id = id;
  save_perform_fx_settings(state.ui.settings, files, kLog, "Failed to save config after profile creation");
  send(AnalyticsEvent("perform_profile_created").prop("profile_id", id).prop("profile_name", name));
  ProfilePickerState& picker = *state.ui.profile_picker;
  // The rows must be rebuilt before row_of() can find the new id; the selection then lands on the
  // new profile.
  refresh(picker, config);
  if (const auto row = picker.row_of(id)) picker.selected_row = *row;
}

void delete_profile(AppState& state, const fs::FileSystem& files) {
  ProfilePickerState& picker = *state.ui.profile_picker;
  // The minimum of two is checked here on the picker's rows and again below on the settings' own
  // list, as the rows are only a copy. The second check is what guarantees that front() has an
  // element after the erase.
  if (picker.rows.size() < 2 || picker.selected_row >= picker.rows.size()) return;
  const std::string id = picker.rows[picker.selected_row].first;
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  if (config.profiles.size() < 2) return;
  const auto it = std::find_if(config.profiles.begin(), config.profiles.end(),
                               [&](const perform_fx::PerformFxProfile& p) { return p.id == id; });
  if (it == config.profiles.end()) return;
  config.profiles.erase(it);
  // Without this the active id would still name the erased profile. Deleting the active first of
  // three makes the former second one active.
  if (config.active_profile_id == id) config.active_profile_id = config.profiles.front().id;
  save_perform_fx_settings(state.ui.settings, files, kLog, "Failed to save config after profile deletion");
  send(AnalyticsEvent("perform_profile_deleted").prop("profile_id", id));
  refresh(picker, config);
  // Deleting the last of three rows leaves the selection at 2 with two rows, so it moves to 1; an
  // index still in range stays as it is.
  if (picker.selected_row >= picker.rows.size()) picker.selected_row = picker.rows.empty() ? 0 : picker.rows.size() - 1;
}

// The row is brought into range first and then wraps: of 3 rows, down from 2 gives 0 and up from 0
// gives 2.
void move(ProfilePickerState& picker, bool down) {
  const std::size_t count = picker.rows.size();
  if (count == 0) return;
  const std::size_t row = std::min(picker.selected_row, count - 1);
  picker.selected_row = down ? (row + 1) % count : (row == 0 ? count - 1 : row - 1);
}

}  // namespace

void profile_picker(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  // The actions below dereference the picker's state without a test of their own and rely on this
  // one.
  if (!state.ui.profile_picker) {
    state.location.back();
    return;
  }
  // 'n' and 'd' whatever the modifiers; their capitals do nothing.
  switch (key.code.kind()) {
    case KeyCodeKind::Enter: switch_profile(state, files); return;
    case KeyCodeKind::Up: move(*state.ui.profile_picker, false); return;
    case KeyCodeKind::Down: move(*state.ui.profile_picker, true); return;
    case KeyCodeKind::Backspace:
    case KeyCodeKind::Delete: delete_profile(state, files); return;
    case KeyCodeKind::Esc: close(state); return;
    default: break;
  }
  if (key.code.is_char(U'n')) {
    create_profile(state, files);
  } else if (key.code.is_char(U'd')) {
    delete_profile(state, files);
  }
}

}  // namespace app::handlers::modals
