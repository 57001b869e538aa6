/*
 * Maps the keys of the pads screen to changes of the selected pad, the mixer, the loops and the
 * route. handle_pads takes the space and the keys that are not characters, and passes the rest to
 * character, where Shift and the chop view decide some cases. A key answered with not_consumed is
 * left to the layers after this one. The selected mixer channel doubles as the selected pad. The
 * chop view is held in ui.chop_view and in the route, while ui.chop_mode remembers it for each
 * pad.
 */
#include "app/handlers/pads.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/modals/copy_swap.hpp"
#include "app/handlers/row_layers.hpp"
#include "app/handlers/util.hpp"
#include "app/loops/transport.hpp"
#include "app/mixer_controls.hpp"
#include "app/modals/source_selection.hpp"
#include "app/playback_port.hpp"
#include "labels/labels.hpp"

namespace app::handlers::pads {
namespace {

using term::KeyCodeKind;

constexpr std::size_t kPadCount = drum_pads::kPadCount;

KeyDisposition consumed() { return KeyDisposition::consumed(); }
KeyDisposition not_consumed() { return KeyDisposition::not_consumed(); }

bool shift_held(const term::KeyEvent& key) { return term::has(key.modifiers, term::KeyModifiers::Shift); }

std::size_t selected_pad(const AppState& state) {
  // The clamp keeps the index usable for the per-pad arrays, whatever the mixer has selected: with
  // ten pads, channel 12 gives pad 9.
  return std::min(state.services.mixer.selected_channel, kPadCount - 1);
}

// This hands out a reference, so callers that change the route or open the trim view afterwards,
// such as rechop, take a copy first.
const std::optional<std::filesystem::path>& pad_sample(const AppState& state, std::size_t pad) {
  return state.services.drum_pads.pad(pad).path;
}

bool any_loop_recording(const AppState& state) { return state.services.loops.recording_slot().has_value(); }

Route pads_route(std::size_t pad, PadView view) { return Route::Pads{static_cast<std::uint8_t>(pad), view}; }

// The digit's pad on the pads layer: '1'..'9' are pads 0..8, '0' the tenth.
std::optional<std::size_t> digit_value(const term::KeyEvent& key) {
  if (key.code.kind() != KeyCodeKind::Char) return std::nullopt;
  const char32_t c = key.code.value();
  if (c < U'0' || c > U'9') return std::nullopt;
  // The digit itself is returned, not a pad: the chop view gives it to trigger_chop unchanged, and
  // only the root view maps it through pad_of_digit.
  return static_cast<std::size_t>(c - U'0');
}
std::size_t pad_of_digit(std::size_t digit) { return digit == 0 ? kPadCount - 1 : digit - 1; }

// An empty pad asks where its sound comes from: the source list opens over
// the pads screen.
void open_source_list(std::size_t pad, AppState& state) {
  app::modals::source_selection::open_source_selection_modal(state, state.services.stars.stars().size(),
                                                             static_cast<std::uint8_t>(std::min(pad, kPadCount - 1)));
  state.location.navigate(Route::modal(ModalRoute::SourceSelection));
}

void open_channel_editor(std::size_t channel, AppState& state) {
  state.ui.channel_detail = mixer::ChannelDetailState::open(channel);
  state.location.navigate(Route::Channel{static_cast<std::uint8_t>(std::min(channel, kPadCount - 1))});
}

// Clearing the pad's chop_mode as well keeps the chop view from coming back when the pad is next
// selected. The route is left to the caller, which replaces it with the root view.
void leave_chop_view(std::size_t pad, AppState& state) {
  state.ui.chop_view = false;
  state.ui.chop_mode[pad] = false;
  state.ui.playing_chop.reset();
}

KeyDisposition reset_channel(AppState& state) {
  const std::size_t pad = selected_pad(state);
  // Nothing is reset here: the dialog holds the pending action with its pad. An empty pad has
  // nothing to reset, but the key is still consumed.
  if (pad_sample(state, pad)) open_confirm_dialog(state, PendingAction::ResetChannel{pad});
  return consumed();
}

KeyDisposition enter(AppState& state) {
  // A running recording takes Enter first, whichever pad is selected; the source list and the
  // channel editor are reached only when no loop records.
  if (any_loop_recording(state)) {
    const std::uint64_t now = playback_port(state).session_position();
    const std::optional<std::size_t> stopped = state.services.loops.stop_recording(now);
    // If no slot was stopped, the transition is NoChange and slot 0 is a mere filler.
    util::apply_transition(state, stopped ? loops::LoopTransition::PlaybackResumed : loops::LoopTransition::NoChange,
                           stopped.value_or(0));
    return consumed();
  }
  const std::size_t pad = selected_pad(state);
  if (!pad_sample(state, pad)) {
    open_source_list(pad, state);
  } else {
    open_channel_editor(pad, state);
  }
  return consumed();
}

KeyDisposition move_pad(AppState& state, bool forward) {
  const std::size_t from = selected_pad(state);
  // Going back adds kPadCount before subtracting, so the unsigned value cannot wrap: with ten
  // pads, pad 0 gives (0 + 10 - 1) % 10 = 9, and forward from pad 9 gives 0.
  const std::size_t to = forward ? (from + 1) % kPadCount : (from + kPadCount - 1) % kPadCount;
  state.services.mixer.selected_channel = to;
  state.ui.playing_chop.reset();
  // The chop view follows only to a pad that is in chop mode and still has
  // markers to play, the same way as coming back from the loops and scenes.
  rows::go_to_pads_layer(state);
  return consumed();
}

KeyDisposition digit(std::size_t value, AppState& state, bool chop_view) {
  // In the chop view a digit plays a chop of the selected pad; otherwise it names a pad of its
  // own.
  if (chop_view) {
    util::trigger_chop(selected_pad(state), value, state);
    return consumed();
  }
  const std::size_t pad = pad_of_digit(value);
  if (!pad_sample(state, pad)) {
    open_source_list(pad, state);
  } else {
    util::trigger_pad(pad, state);
  }
  return consumed();
}

// The flag is the name of the event's property that carries the new value, "muted" or "soloed".
void track_channel_toggle(std::string_view event, std::string_view flag, std::size_t channel, bool value) {
  analytics::service::track(
      analytics::event::AnalyticsEvent(event).prop("channel", static_cast<std::uint64_t>(channel)).prop(flag, value));
}

KeyDisposition toggle_channel_flag(AppState& state, bool mute) {
  const std::size_t channel = selected_pad(state);
  mixer::MixerState& mixer = state.services.mixer;
  // The reference lets one path flip either flag; it is read again below, after the flip, for the
  // event.
  bool& flag = mute ? mixer.mutes[channel] : mixer.solos[channel];
  flag = !flag;
  // The effective mutes of all channels are worked out again, because a solo on one channel bears
  // on whether the others are heard.
  mixer_controls::update_all_effective_mutes(mixer, state.services.playback->player());
  if (mute) {
    track_channel_toggle("channel_mute_toggled", "muted", channel, flag);
  } else {
    track_channel_toggle("channel_solo_toggled", "soloed", channel, flag);
  }
  state.ui.unsaved_changes = true;
  return consumed();
}

// The trim view of `pad`'s sample, to place its chop markers; when it opens
// (the sample is decoded) its Enter returns to this pad's chop view.
void open_trim_for_chops(std::size_t pad, const std::filesystem::path& sample, AppState& state) {
  // If the view does not open, neither the return pad nor the route is set, so no later trim view
  // inherits a stale return.
  if (util::open_trim_view(sample, state)) {
    state.ui.chop_return_pad = pad;
    state.location.navigate(Route::Trim{sample});
  }
}

// `t`: the trim view of the browser's selected audio file, in either view;
// the route goes there even when the file is not decoded yet.
KeyDisposition open_selected_trim(AppState& state) {
  const fs::FsEntry* entry = state.services.navigator.selected_entry();
  if (entry == nullptr || entry->kind != fs::EntryKind::Audio) return consumed();
  // The path is copied because entry points into the navigator, and the calls below change the
  // state.
  const std::filesystem::path path = entry->path;
  util::open_trim_view(path, state);
  state.location.navigate(Route::Trim{path});
  return consumed();
}

KeyDisposition toggle_chop_view(AppState& state, bool chop_view) {
  const std::size_t pad = selected_pad(state);
  const std::optional<std::filesystem::path> sample = pad_sample(state, pad);
  if (!sample) return consumed();
  // Without markers there is nothing to play in a chop view, so the key leads to placing some
  // instead. This test comes before the toggle, so it also holds when the chop view is already
  // showing.
  if (!rows::has_chop_markers(state, pad)) {
    open_trim_for_chops(pad, *sample, state);
    return consumed();
  }
  const bool entering = !chop_view;
  state.ui.chop_mode[pad] = entering;
  state.ui.chop_view = entering;
  state.ui.status = entering ? "chop mode: ON" : "chop mode: OFF";
  // Replacing the route keeps repeated toggles from piling up entries to go back through.
  state.location.replace(pads_route(pad, entering ? PadView::Chop : PadView::Root));
  return consumed();
}

KeyDisposition toggle_chop_gate(AppState& state) {
  const std::size_t pad = selected_pad(state);
  const std::optional<std::filesystem::path>& sample = pad_sample(state, pad);
  if (!sample) return consumed();
  sample_type::SampleTypeManager& types = state.services.sample_types;
  // A sample with no stored gate counts as off, so the first press turns it on. The setting
  // belongs to the sample's path, not to the pad.
  const bool enabled = !types.get_chop_gate(*sample).value_or(false);
  types.set_chop_gate(*sample, enabled);
  state.ui.status = enabled ? "chop gate: ON" : "chop gate: OFF";
  analytics::service::track(analytics::event::AnalyticsEvent("chop_gate_toggled")
                                .prop("channel", static_cast<std::uint64_t>(pad))
                                .prop("enabled", enabled));
  return consumed();
}

KeyDisposition toggle_pad_jump(AppState& state) {
  state.ui.pad_jump = !state.ui.pad_jump;
  state.ui.status = fmt::format("Pad jump: {}", state.ui.pad_jump ? "ON" : "OFF");
  return consumed();
}

KeyDisposition cancel_arm(AppState& state) {
  const std::size_t slot = std::min(state.ui.selected_loop, loops::kSlotCount - 1);
  // Only an armed slot is cancelled; in other states the key is consumed without effect or status.
  if (state.services.loops.slots()[slot].state.is_armed()) {
    state.services.loops.cancel_arm(slot);
    state.ui.status = fmt::format("loop {}: cancelled", labels::slot_label(slot));
  }
  return consumed();
}

// Esc undoes one thing per press, in a fixed order: a recording loop, then the chop view, then
// whatever else the loops have to end, and last the return to a channel editor.
KeyDisposition escape(AppState& state, bool chop_view) {
  if (any_loop_recording(state)) {
    const auto [transition, slot] = state.services.loops.handle_esc();
    util::apply_transition(state, transition, slot);
    return consumed();
  }
  const std::size_t pad = selected_pad(state);
  if (chop_view) {
    leave_chop_view(pad, state);
    state.location.replace(pads_route(pad, PadView::Root));
    state.ui.status = "chop mode: OFF";
    return consumed();
  }
  const auto [transition, slot] = state.services.loops.handle_esc();
  // The return is taken only when the loops had nothing to do. The exchange empties
  // channel_return, so it works once and the next Esc does not reopen the editor.
  if (transition == loops::LoopTransition::NoChange && state.ui.channel_return) {
    const std::size_t channel = *std::exchange(state.ui.channel_return, std::nullopt);
    open_channel_editor(channel, state);
    return consumed();
  }
  util::apply_transition(state, transition, slot);
  return consumed();
}

KeyDisposition character(const term::KeyEvent& key, AppState& state, bool chop_view) {
  const bool shift = shift_held(key);
  if (const std::optional<std::size_t> value = digit_value(key)) {
    // A digit with Shift is left to the later layers in both views.
    return shift ? not_consumed() : digit(*value, state, chop_view);
  }
  switch (key.code.value()) {
    case U'm': return toggle_channel_flag(state, /*mute=*/true);
    case U's': return shift ? not_consumed() : toggle_channel_flag(state, /*mute=*/false);
    // Shift+c and C re-chop from the chop view; the root view leaves them
    // to the layers after this one.
    case U'c':
      if (shift) return chop_view ? rechop(state) : not_consumed();
      return toggle_chop_view(state, chop_view);
    case U'C': return chop_view ? rechop(state) : not_consumed();
    case U't': return open_selected_trim(state);
    case U'g': return chop_view ? toggle_chop_gate(state) : not_consumed();
    case U'j': return toggle_pad_jump(state);
    case U'r': return cancel_arm(state);
    case U'w':
      modals::open_swap(state, selected_pad(state));
      return consumed();
    default: return not_consumed();
  }
}

}  // namespace

KeyDisposition handle_pads(const term::KeyEvent& key, AppState& state, bool chop_view) {
  switch (key.code.kind()) {
    case KeyCodeKind::Backspace:
    case KeyCodeKind::Delete: return reset_channel(state);
    case KeyCodeKind::Enter: return enter(state);
    case KeyCodeKind::Left: return move_pad(state, /*forward=*/false);
    case KeyCodeKind::Right: return move_pad(state, /*forward=*/true);
    case KeyCodeKind::Esc: return escape(state, chop_view);
    case KeyCodeKind::Char:
      if (key.code.value() == U' ') {
        app::loops::toggle_transport(state);
        return consumed();
      }
      return character(key, state, chop_view);
    // Up and Down lead to the scenes and loops rows, leaving the chop view.
    case KeyCodeKind::Up:
    case KeyCodeKind::Down: {
      state.ui.playing_chop.reset();
      // The pad's chop_mode stays set, unlike on Esc, so coming back to the pads can show the chop
      // view again.
      state.ui.chop_view = false;
      if (key.code.kind() == KeyCodeKind::Up) {
        state.location.replace(Route::Scenes{static_cast<std::uint8_t>(state.ui.selected_scene), SlotView::Root});
      } else {
        state.location.replace(Route::Loops{static_cast<std::uint8_t>(state.ui.selected_loop), SlotView::Root});
      }
      return consumed();
    }
    default: return not_consumed();
  }
}

// Leaves the chop view before opening the trim view, so the root view is what lies beneath the
// trim route. If the sample cannot be opened, the pad simply stays on its root view. The markers
// are not touched here.
KeyDisposition rechop(AppState& state) {
  const std::size_t pad = selected_pad(state);
  const std::optional<std::filesystem::path> sample = pad_sample(state, pad);
  if (!sample) return consumed();
  leave_chop_view(pad, state);
  state.location.replace(pads_route(pad, PadView::Root));
  open_trim_for_chops(pad, *sample, state);
  return consumed();
}

}  // namespace app::handlers::pads
