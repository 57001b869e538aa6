/*
 * Builds the picker's starting state from copied rows and finds rows by id with a linear search.
 */
#include "app/modals/profile_picker.hpp"

namespace app::modals::profile_picker {

ProfilePickerState ProfilePickerState::create(std::vector<std::pair<std::string, std::string>> rows,
                                              std::optional<std::string> active_id) {
  ProfilePickerState state;
  state.rows = std::move(rows);
  state.active_id = std::move(active_id);
  // row_of searches state.rows, so the rows have to be moved in before this lookup.
  if (state.active_id) state.selected_row = state.row_of(*state.active_id).value_or(0);
  return state;
}

std::optional<std::size_t> ProfilePickerState::row_of(const std::string& id) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first == id) return i;
  }
  return std::nullopt;
}

}  // namespace app::modals::profile_picker
