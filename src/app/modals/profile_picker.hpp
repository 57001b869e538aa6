#pragma once
// The profile picker's state: the dialog on "/profile-picker" that switches
// the active performance-effect profile, creates profiles and deletes them.
// It shows a copy of the settings' profile list and refreshes the copy after
// each change it makes. The PERFORM key `p` builds the state; the dialog's
// key handler (app/handlers/modals/profile_picker.hpp) changes it; the frame
// draws it. Main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app::modals::profile_picker {

struct ProfilePickerState {
  std::vector<std::pair<std::string, std::string>> rows;  // (id, name) in the settings' order
  std::optional<std::string> active_id;                   // a copy of active_profile_id
  std::size_t selected_row = 0;

  // The selection starts on the first row whose id is the active id, else
  // on row 0.
  static ProfilePickerState create(std::vector<std::pair<std::string, std::string>> rows,
                                   std::optional<std::string> active_id);

  // The position of the first row with `id`.
  std::optional<std::size_t> row_of(const std::string& id) const;

  friend bool operator==(const ProfilePickerState&, const ProfilePickerState&) = default;
};

}  // namespace app::modals::profile_picker
