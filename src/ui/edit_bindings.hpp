#pragma once
// The two dialogs of the performance effects: the bindings editor (waiting
// for a key, then three columns: presets, division, options) and the
// profile picker. Both are drawn over the frame while their state exists;
// the editor dims the screen beneath, the picker alone does not. Long lists
// keep their selected row in view without remembering anything between
// frames. Drawing only reads the state. Main thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/modals/edit_bindings.hpp"
#include "app/modals/profile_picker.hpp"
#include "app/state.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui::edit_bindings {

void draw_edit_bindings(tui::Frame& frame, tui::Rect area, const app::AppState& state);
void draw_profile_picker(tui::Frame& frame, tui::Rect area, const app::AppState& state);

// The first item shown of a list with `visible_rows` rows whose selection
// is `cursor`: just far enough down that the cursor's row is drawn.
std::size_t first_shown_row(std::size_t cursor, std::size_t visible_rows);

// The rows of the editor's three columns, each with its "▶ " or blank
// marker; `focused` is whether the column has the focus.
std::vector<tui::Line> preset_rows(const app::modals::edit_bindings::EditBindingsState& editor, bool focused);
std::vector<tui::Line> division_rows(const app::modals::edit_bindings::EditBindingsState& editor, bool focused);
std::vector<tui::Line> option_rows(const app::modals::edit_bindings::EditBindingsState& editor, bool focused);

// The picker's box height: a row per profile, the empty line and the hint
// line inside the border, at most 20 rows.
std::uint16_t picker_height(std::size_t profile_count);

}  // namespace ui::edit_bindings
