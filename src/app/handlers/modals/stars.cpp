#include "app/handlers/modals/stars.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "app/handlers/util.hpp"
#include "app/modals/search.hpp"
#include "app/modals/stars.hpp"
#include "app/pads.hpp"
#include "labels/labels.hpp"

namespace app::handlers::modals {
namespace {

// What a character key does in the dialog.
struct CharAction {
  enum class Kind { None, Pad, Clear, Close } kind = Kind::None;
  std::size_t pad = 0;
};

// '1' to '9' are pads 0 to 8, '0' pad 9.
std::optional<std::size_t> pad_of_digit(char32_t c) {
  if (c < U'0' || c > U'9') return std::nullopt;
  return c == U'0' ? std::size_t{9} : static_cast<std::size_t>(c - U'1');
}

// The characters Shift gives with 1 to 9 and 0 on a US keyboard, in that
// order. '*' (Shift+8) closes the dialog; char_action takes it first.
std::optional<std::size_t> pad_of_shifted_symbol(char32_t c) {
  constexpr std::array<char32_t, 10> kShifted{U'!', U'@', U'#', U'$', U'%', U'^', U'&', U'*', U'(', U')'};
  const auto at = std::ranges::find(kShifted, c);
  if (at == kShifted.end()) return std::nullopt;
  return static_cast<std::size_t>(at - kShifted.begin());
}

CharAction char_action(const term::KeyEvent& key) {
  using Kind = CharAction::Kind;
  const char32_t c = key.code.value();
  const bool shift = term::has(key.modifiers, term::KeyModifiers::Shift);
  if (c == U'*' || (c == U'8' && shift)) return {Kind::Close};
  if (const std::optional<std::size_t> pad = pad_of_shifted_symbol(c)) return {Kind::Clear, *pad};
  if (const std::optional<std::size_t> pad = pad_of_digit(c)) return {shift ? Kind::Clear : Kind::Pad, *pad};
  return {};
}

void preview(AppState& state) {
  const StarsModalState& modal = *state.ui.stars_modal;
  if (!modal.selected || !state.ui.autoplay) return;
  const StarEntry& entry = modal.entries[*modal.selected];
  if (entry.kind != fs::EntryKind::Audio) return;
  const std::filesystem::path path = entry.path;
  util::play_path_internal(path, state.ui, state.services, true);
}

// Up and Down run through the entries and the "nothing selected" place
// between the last entry and the first.
void move_selection(AppState& state, bool down) {
  StarsModalState& modal = *state.ui.stars_modal;
  const std::size_t count = modal.entries.size();
  if (count == 0) return;
  const std::size_t last = count - 1;
  if (!modal.selected || *modal.selected > last) {
    modal.selected = down ? 0 : last;
  } else if (*modal.selected == (down ? last : 0)) {
    modal.selected.reset();
  } else {
    modal.selected = down ? *modal.selected + 1 : *modal.selected - 1;
  }
  preview(state);
}

void open_in_browser(AppState& state) {
  const StarsModalState& modal = *state.ui.stars_modal;
  if (!modal.selected || *modal.selected >= modal.entries.size()) return;
  const std::filesystem::path path = modal.entries[*modal.selected].path;
  state.ui.stars_modal.reset();
  // A folder removed since the dialog opened shows "Could not navigate to
  // file" there, and the program runs on.
  app::modals::search::reveal_in_browser(state, path);
}

void pad_action(std::size_t pad, AppState& state) {
  if (state.services.drum_pads.pad(pad).path) {
    util::trigger_pad(pad, state);
    return;
  }
  if (std::optional<app::modals::stars::StarredSample> sample = app::modals::stars::handle_stars_action(*state.ui.stars_modal)) {
    pads::assign_sample_to_channel(pad, sample->path, std::move(sample->name), state);
  }
}

// Only the pad's sample goes: its channel settings, its voice and the
// session's saved mark stay as they are.
void clear_pad(std::size_t pad, AppState& state) {
  state.services.drum_pads.pad(pad) = drum_pads::DrumPad{};
  state.ui.status = fmt::format("Cleared pad {}", labels::slot_label(pad));
}

void close(AppState& state) {
  state.ui.stars_modal.reset();
  state.ui.remote_load_channel.reset();
  state.ui.status.clear();
  state.services.playback->stop_preview();
  state.location.back();
}

}  // namespace

KeyDisposition stars(const term::KeyEvent& key, AppState& state) {
  if (!state.ui.stars_modal) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  switch (key.code.kind()) {
    case term::KeyCodeKind::Up: move_selection(state, false); break;
    case term::KeyCodeKind::Down: move_selection(state, true); break;
    case term::KeyCodeKind::Enter:
    case term::KeyCodeKind::Right: open_in_browser(state); break;
    case term::KeyCodeKind::Esc: close(state); break;
    case term::KeyCodeKind::Char: {
      const CharAction action = char_action(key);
      switch (action.kind) {
        case CharAction::Kind::Pad: pad_action(action.pad, state); break;
        case CharAction::Kind::Clear: clear_pad(action.pad, state); break;
        case CharAction::Kind::Close: close(state); break;
        case CharAction::Kind::None: break;
      }
      break;
    }
    default: break;
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
