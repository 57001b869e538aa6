/*
 * Handles the keys of the pack list and of the license text, two routes that each rest on their
 * own optional state and go back when it is missing. In the list, keys move a cursor or change a
 * set of selected positions, and Enter acts on the selection first and on the highlighted pack
 * otherwise. Downloads, uninstalling and opening a pack are handed to the controller in
 * app::modals. In the license view, keys just change the scroll offset or close it.
 */
#include "app/handlers/modals/pack_browser.hpp"

#include <algorithm>

#include "app/modals/pack_browser.hpp"

namespace app::handlers::modals {
namespace {

namespace controller = app::modals::pack_browser;
using packs::state::PackBrowserState;

// The upper case form is found by shifting from 'a' to 'A', so 'l' also matches 'L'. This holds
// for the letters a to z, which is what callers must pass.
bool is_char(const term::KeyEvent& key, char32_t lower) {
  if (key.code.kind() != term::KeyCodeKind::Char) return false;
  const char32_t c = key.code.value();
  return c == lower || c == lower - U'a' + U'A';
}

// Also forgets the channel a remote load was meant for and stops a preview, so neither outlives
// the browser. The browser state is destroyed here, so callers must not touch it afterwards.
void close_browser(AppState& state) {
  state.ui.pack_browser.reset();
  state.ui.remote_load_channel.reset();
  state.ui.status.clear();
  state.services.playback->stop_preview();
  state.location.back();
}

void move_cursor(PackBrowserState& browser, int direction) {
  const std::size_t count = browser.entries.size();
  if (count == 0) return;
  // A cursor past the end is pulled back to the last entry before the step. With 3 entries, a
  // cursor of 7 counts as 2, so down gives 0 and up gives 1.
  const std::size_t cursor = std::min(browser.cursor, count - 1);
  browser.cursor = direction < 0 ? (cursor == 0 ? count - 1 : cursor - 1) : (cursor + 1) % count;
}

void toggle_all(PackBrowserState& browser) {
  // With all packs installed, or none listed, the key leaves the selection unchanged.
  const bool some_not_installed =
      std::ranges::any_of(browser.entries, [](const packs::state::PackEntry& e) { return !e.is_installed(); });
  if (!some_not_installed) return;
  std::set<std::size_t> downloadable;
  for (std::size_t i = 0; i < browser.entries.size(); ++i) {
    if (browser.entries[i].downloadable()) downloadable.insert(i);
  }
  // Both sets are ordered, as includes requires. With entries 1 and 2 downloadable and 1 selected,
  // the first press selects both, and the second finds them all selected and clears the set.
  const bool all_selected = !browser.selected.empty() &&
                            std::ranges::includes(browser.selected, downloadable);
  if (all_selected || downloadable.empty()) {
    browser.selected.clear();
  } else {
    browser.selected.insert(downloadable.begin(), downloadable.end());
  }
}

void enter(AppState& state) {
  PackBrowserState& browser = *state.ui.pack_browser;
  if (browser.cursor >= browser.entries.size()) return;
  if (!browser.selected.empty()) {
    std::vector<packs::PackInfo> chosen;
    for (const std::size_t position : browser.selected) {
      // Positions are checked again, since the entries may have changed after they were selected.
      // The test also comes before info is read.
      if (position < browser.entries.size() && browser.entries[position].downloadable()) {
        chosen.push_back(*browser.entries[position].info);
      }
    }
    if (!chosen.empty()) controller::start_download(state, std::move(chosen));
    // Returns even if nothing in the selection could be downloaded, so a selection never falls
    // through to the highlighted pack.
    return;
  }
  const packs::state::PackEntry& entry = browser.entries[browser.cursor];
  if (entry.downloadable()) {
    controller::start_download(state, {*entry.info});
  } else if (entry.is_installed() && !browser.from_settings) {
    controller::open_in_file_browser(state);
  }
}

void right(AppState& state) {
  const PackBrowserState& browser = *state.ui.pack_browser;
  if (browser.from_settings || browser.cursor >= browser.entries.size()) return;
  if (browser.entries[browser.cursor].is_installed()) controller::open_in_file_browser(state);
}

}  // namespace

KeyDisposition pack_browser(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.pack_browser) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  PackBrowserState& browser = *state.ui.pack_browser;
  if (key.code.kind() == term::KeyCodeKind::Esc) {
    close_browser(state);
    return KeyDisposition::consumed();
  }
  // Esc is handled above this test, so the browser can be left during a download while its other
  // keys are ignored.
  if (browser.download_progress) return KeyDisposition::consumed();
  switch (key.code.kind()) {
    case term::KeyCodeKind::Up: move_cursor(browser, -1); break;
    case term::KeyCodeKind::Down: move_cursor(browser, +1); break;
    case term::KeyCodeKind::Enter: enter(state); break;
    case term::KeyCodeKind::Right: right(state); break;
    default:
      if (key.code.kind() == term::KeyCodeKind::Char && key.code.value() == U' ') {
        browser.toggle_selected(browser.cursor);
      } else if (is_char(key, U'a')) {
        toggle_all(browser);
      } else if (is_char(key, U'l')) {
        controller::open_license(state);
      } else if (is_char(key, U'u')) {
        controller::uninstall_highlighted(state);
      }
      break;
  }
  return KeyDisposition::consumed();
}

KeyDisposition pack_license(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.pack_license) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  PackLicenseState& license = *state.ui.pack_license;
  // The largest scroll offset, which puts the last line at the foot of the view: 50 lines in a
  // view of 20 give 30. Text that fits gives 0, and the comparison keeps the unsigned subtraction
  // from wrapping.
  const std::size_t bottom = license.line_count > license.view_height ? license.line_count - license.view_height : 0;
  // At least 1, so that the page keys still move when the view height is 0.
  const std::size_t page = std::max<std::size_t>(license.view_height, 1);
  const auto kind = key.code.kind();
  const bool is_plain_char = kind == term::KeyCodeKind::Char;
  // Zero for keys that are not characters, because their value could otherwise be mistaken for a
  // letter in the tests below.
  const char32_t c = is_plain_char ? key.code.value() : 0;
  if (kind == term::KeyCodeKind::Esc || c == U'q' || c == U'l' || c == U'L') {
    state.ui.pack_license.reset();
    state.location.back();
  } else if (kind == term::KeyCodeKind::Up || c == U'k') {
    license.scroll = license.scroll > 0 ? license.scroll - 1 : 0;
  } else if (kind == term::KeyCodeKind::Down || c == U'j') {
    license.scroll = std::min(license.scroll + 1, bottom);
  } else if (kind == term::KeyCodeKind::Home) {
    license.scroll = 0;
  } else if (kind == term::KeyCodeKind::End) {
    license.scroll = bottom;
  } else if (kind == term::KeyCodeKind::PageUp) {
    // Compared before subtracting, as the offset is unsigned: with a page of 20, an offset of 15
    // becomes 0 and 35 becomes 15.
    license.scroll = license.scroll > page ? license.scroll - page : 0;
  } else if (kind == term::KeyCodeKind::PageDown) {
    license.scroll = std::min(license.scroll + page, bottom);
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
