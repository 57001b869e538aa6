#pragma once
// The search overlay: the search dialog's box over the dimmed screen, with
// the query field and the ranked results, each with its kind tag and the
// matched characters of its display emphasised. The frame draws it in its
// Search slot while the application state holds a search
// (AppUiState::search). Only the rows the results box shows are built.
// File names reach the cells through the toolkit's control-character
// stripping, span by span, so an escape sequence in a name is never sent.
// Draws only; main thread.

#include <cstddef>

#include "app/state.hpp"
#include "search/state.hpp"
#include "sample_type/state.hpp"
#include "tui/frame.hpp"

namespace ui::search_overlay {

// The first result the results box shows for `rows` visible rows: the
// selection stays in the middle where it can, and the list starts at its
// first result when everything fits.
std::size_t first_visible(std::size_t results, std::size_t rows, std::size_t selected);

// Draws the overlay of `search`; `types` gives the audio files' kinds.
void draw_search_overlay(tui::Frame& frame, const search::SearchState& search,
                         const sample_type::SampleTypeManager& types);

}  // namespace ui::search_overlay
