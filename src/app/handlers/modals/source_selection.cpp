#include "app/handlers/modals/source_selection.hpp"

#include <algorithm>
#include <optional>

namespace app::handlers::modals {
namespace {

namespace opener = app::modals::source_selection;
using opener::SourceFolderEnv;

// The hotkey a character key stands for: Shift turns r, s and 8 into R, S
// and *, as terminals that report the modifier apart send them.
char32_t hotkey_of(const term::KeyEvent& key) {
  const char32_t c = key.code.value();
  if (!term::has(key.modifiers, term::KeyModifiers::Shift)) return c;
  switch (c) {
    case U'r': return U'R';
    case U's': return U'S';
    case U'8': return U'*';
    default: return c;
  }
}

void close(AppState& state) {
  state.ui.source_selection.reset();
  state.ui.status.clear();
  state.location.back();
}

void move_cursor(SourceSelectionState& list, bool down) {
  const std::size_t count = list.entries.size();
  if (count == 0) {
    list.cursor = 0;
  } else if (down) {
    list.cursor = list.cursor + 1 >= count ? 0 : list.cursor + 1;
  } else {
    list.cursor = list.cursor == 0 || list.cursor > count ? count - 1 : list.cursor - 1;
  }
}

void choose_under_cursor(AppState& state, const SourceFolderEnv& env) {
  const SourceSelectionState& list = *state.ui.source_selection;
  if (list.cursor >= list.entries.size()) return;
  const SourceEntry entry = list.entries[list.cursor];
  if (entry.availability == SourceAvailability::Available) opener::choose_source(state, entry.source, env);
}

void hotkey(char32_t key, AppState& state, const SourceFolderEnv& env) {
  SourceSelectionState& list = *state.ui.source_selection;
  const auto listed =
      std::ranges::find_if(list.entries, [key](const SourceEntry& e) { return source_hotkey(e.source) == key; });
  if (listed == list.entries.end()) {
    // The online catalogue answers its key even while its flag keeps it off
    // the list: the flag decides what is shown, not what may be opened.
    if (key == source_hotkey(SampleSource::SpliceBrowse)) opener::choose_source(state, SampleSource::SpliceBrowse, env);
    return;
  }
  list.cursor = static_cast<std::size_t>(listed - list.entries.begin());
  choose_under_cursor(state, env);
}

}  // namespace

KeyDisposition source_selection(const term::KeyEvent& key, AppState& state, const SourceFolderEnv& env) {
  if (!state.ui.source_selection) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  switch (key.code.kind()) {
    case term::KeyCodeKind::Esc: close(state); break;
    case term::KeyCodeKind::Up: move_cursor(*state.ui.source_selection, false); break;
    case term::KeyCodeKind::Down: move_cursor(*state.ui.source_selection, true); break;
    case term::KeyCodeKind::Enter: choose_under_cursor(state, env); break;
    case term::KeyCodeKind::Char:
      if (!term::has(key.modifiers, term::KeyModifiers::Control)) hotkey(hotkey_of(key), state, env);
      break;
    default: break;
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
