/*
 * Edits the query and selection held in state.ui.search, one key at a time. A changed query is
 * ranked again before the preview runs, so the preview follows the new results; a moved selection
 * only previews. Esc drops the state and goes back, while Enter drops it only if a result is
 * selected and hands that path to the browser.
 */
#include "app/handlers/modals/search.hpp"

#include <string>

#include "app/modals/flatten.hpp"
#include "app/modals/search.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "search/state.hpp"

namespace app::handlers::modals {
namespace {

namespace opener = app::modals::search;

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Removes the query's last code point, not its last byte.
void drop_last_character(std::string& query) {
  // The query must not be empty, or size() - 1 would wrap. Bytes of the form 10xxxxxx continue a
  // character: for 61 C3 A9, end starts at 2, steps to 1, and the resize keeps only 61.
  std::size_t end = query.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(query[end]) & 0xC0) == 0x80) --end;
  query.resize(end);
}

void rank_again_and_preview(AppState& state) {
  state.ui.search->update_results();
  opener::preview_selected(state);
}

void close(AppState& state) {
  AppUiState& ui = state.ui;
  ui.search.reset();
  // A flattened listing gets its entry count back in the status.
  if (ui.flatten) {
    ui.status = app::modals::flatten::flatten_status(ui.flatten->entries.size());
  } else {
    ui.status.clear();
  }
  state.services.playback->stop_preview();
  state.location.back();
}

void open_selected(AppState& state) {
  const std::optional<::search::ResultView> selected = state.ui.search->selected_result();
  if (!selected) return;
  // The path is taken out before the reset destroys the search state it came from.
  const std::filesystem::path path = selected->path();
  state.ui.search.reset();
  opener::reveal_in_browser(state, path);
}

}  // namespace

KeyDisposition search(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.search) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  ::search::SearchState& search = *state.ui.search;
  const bool control = term::has(key.modifiers, term::KeyModifiers::Control);
  switch (key.code.kind()) {
    case term::KeyCodeKind::Char:
      if (control || !is_scalar_value(key.code.value())) break;
      core::append_utf8(search.query, key.code.value());
      rank_again_and_preview(state);
      break;
    case term::KeyCodeKind::Backspace:
      if (search.query.empty()) break;
      drop_last_character(search.query);
      rank_again_and_preview(state);
      break;
    case term::KeyCodeKind::Up:
      search.select(core::saturating_sub(search.selected(), std::size_t{1}));
      opener::preview_selected(state);
      break;
    case term::KeyCodeKind::Down:
      search.select(search.selected() + 1);
      opener::preview_selected(state);
      break;
    case term::KeyCodeKind::Enter: open_selected(state); break;
    case term::KeyCodeKind::Esc: close(state); break;
    default: break;
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
