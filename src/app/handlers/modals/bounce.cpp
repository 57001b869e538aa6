/*
 * Applies one key to the bounce dialog's state: moves and toggles change it in place, while Enter
 * passes two checks before the bounce starts. Unusable options leave the dialog open with a
 * message so that they can be changed, whereas a plan with nothing to render closes it. The
 * shorter overload only supplies the playback port and leaves the file system at its default.
 */
#include "app/handlers/modals/bounce.hpp"

#include <string>

#include "app/modals/bounce.hpp"

namespace app::handlers::modals {
namespace {

constexpr std::size_t kLastRow = 4;

// Returns a reference so that Space can flip the option in place; row 4, the last, falls to the
// default case.
bool& option_of_row(BounceModalState& modal) {
  switch (modal.selected_row) {
    case 0: return modal.export_master;
    case 1: return modal.export_channels;
    case 2: return modal.export_wav;
    case 3: return modal.generate_video;
    default: return modal.open_folder_after;
  }
}

// Why Enter cannot start; none when it can.
std::optional<std::string> refusal(const BounceModalState& modal) {
  // With all four of these options off, only the source message is shown, as this check comes
  // first.
  if (!modal.export_master && !modal.export_channels) return "Select at least one source";
  if (!modal.export_wav && !modal.generate_video) return "Select at least one output format";
  return std::nullopt;
}

void enter(AppState& state, PlaybackPort& playback, const fs::FileSystem& files) {
  BounceModalState& modal = *state.ui.bounce_modal;
  if (std::optional<std::string> refused = refusal(modal)) {
    state.ui.status = std::move(*refused);
    return;
  }
  const char* empty = modal.plan.empty() ? "No scenes to bounce"
                      : total_frames(modal.plan) == 0 ? "No audio duration to bounce"
                                                      : nullptr;
  if (empty != nullptr) {
    state.ui.status = empty;
    state.ui.close_bounce_modal();
    state.location.back();
    return;
  }
  ::app::modals::bounce::start_bounce(state, playback, files);
}

}  // namespace

KeyDisposition bounce(const term::KeyEvent& key, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  return bounce(key, state, playback);
}

KeyDisposition bounce(const term::KeyEvent& key, AppState& state, PlaybackPort& playback, const fs::FileSystem& files) {
  if (!state.ui.bounce_modal) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  BounceModalState& modal = *state.ui.bounce_modal;
  switch (key.code.kind()) {
    case term::KeyCodeKind::Up:
      // The selection stops at both ends instead of wrapping: Up on row 0 and Down on row 4 change
      // nothing.
      if (modal.selected_row > 0) --modal.selected_row;
      break;
    case term::KeyCodeKind::Down:
      if (modal.selected_row < kLastRow) ++modal.selected_row;
      break;
    case term::KeyCodeKind::Esc:
      ::app::modals::bounce::cleanup_bounce(state, playback);
      state.location.back();
      break;
    case term::KeyCodeKind::Enter:
      enter(state, playback, files);
      break;
    default:
      if (key.code.is_char(U' ')) option_of_row(modal) = !option_of_row(modal);
      break;
  }
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
