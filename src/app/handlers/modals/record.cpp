/*
 * Decides what a key does on the recording screen from the state the recording service is in. An
 * open input-device picker takes the key first; otherwise the idle, recording and recorded states
 * each have their handler, and the remaining ones share the armed handler. The handlers arm, stop
 * or disarm the service and keep the meters, the preview fields and the status text in step with
 * it. No phase is stored here: what a handler does to the service decides which handler the next
 * key reaches.
 */
#include "app/handlers/modals/record.hpp"

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/modals/input_device.hpp"
#include "app/modals/record.hpp"

namespace app::handlers::modals {
namespace {

using analytics::event::AnalyticsEvent;
using app::modals::record::RecordingViewState;
using app::modals::record::TriggerChoice;
using term::KeyCodeKind;
namespace recorder = app::modals::record;
namespace states = audio::recording::states;

KeyDisposition consumed() { return KeyDisposition::consumed(); }

// The kind is checked first, so a named key such as Enter or Tab cannot match a character in the
// list.
bool is_any_char(const term::KeyCode& code, std::u32string_view chars) {
  return code.kind() == KeyCodeKind::Char && chars.find(code.value()) != std::u32string_view::npos;
}

// The analytics name of a trigger: lower case, '-' as '_'.
std::string analytics_trigger_name(TriggerChoice choice) {
  // Works on a copy, so the name shown to the user keeps its form. A name "A-b" would be sent as
  // "a_b".
  std::string name(recorder::trigger_name(choice));
  for (char& c : name) {
    if (c == '-') c = '_';
    // tolower() is undefined for a negative char value, hence the step through unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// Clears the level history and the drawn waveform together, so that nothing of an earlier take
// shows beside a new one.
void empty_meters(RecordingViewState& view) {
  view.meters.meter_history.clear();
  view.meters.take_waveform.clear();
}

// The selected pad's voice, and its play that still waits for a decode.
void stop_selected_pad(AppState& state, PlaybackPort& playback) {
  playback.stop_pad(state.services.mixer.selected_channel);
}

// `phase` tells where the take was given up: "recording" while it was still running, "review" once
// it was finished.
void track_discard(AppState& state, std::string_view phase) {
  analytics::service::track(AnalyticsEvent("audio_recording_discarded")
                                .prop("phase", phase)
                                .prop("channel", static_cast<std::uint64_t>(state.services.mixer.selected_channel)));
}

void step_trigger(RecordingViewState& view, AppState& state, int direction) {
  const int count = app::modals::record::kTriggerChoiceCount;
  // Adding `count` keeps the left side of % from going negative. With 4 choices, one step back
  // from 0 would give (0 - 1 + 4) % 4 = 3, and one step on from 3 gives 0.
  const int next = (static_cast<int>(view.trigger_mode) + direction + count) % count;
  view.trigger_mode = static_cast<TriggerChoice>(next);
  state.ui.status = fmt::format("Trigger: {}", recorder::trigger_name(view.trigger_mode));
}

void toggle_monitor(RecordingViewState& view, AppState& state) {
  view.monitor = !view.monitor;
  state.ui.status = view.monitor ? "Monitor: ON" : "Monitor: OFF";
}

// Up, ] and Down, [ in the states that have a threshold.
bool threshold_key(const term::KeyCode& code, AppState& state) {
  // The result tells the caller's else-if chain whether the key was used. The branches that test
  // it have empty bodies, because the threshold has already been stepped here.
  if (code.kind() == KeyCodeKind::Up || code.is_char(U']')) {
    recorder::step_threshold(state, +1);
    return true;
  }
  if (code.kind() == KeyCodeKind::Down || code.is_char(U'[')) {
    recorder::step_threshold(state, -1);
    return true;
  }
  return false;
}

void arm(RecordingViewState& view, AppState& state) {
  // A refusal puts its reason in the status line and sends no event, so only successful arming is
  // counted.
  if (auto armed = state.services.recording->arm(recorder::trigger_mode(view), state.now()); !armed) {
    state.ui.status = fmt::format("Arm failed: {}", armed.error().message());
    return;
  }
  state.ui.status = fmt::format("Armed: {}", recorder::trigger_name(view.trigger_mode));
  analytics::service::track(
      AnalyticsEvent("audio_recording_armed").prop("trigger_mode", analytics_trigger_name(view.trigger_mode)));
}

void idle_key(const term::KeyEvent& key, RecordingViewState& view, AppState& state) {
  const term::KeyCode code = key.code;
  const KeyCodeKind kind = code.kind();
  // A shifted T may arrive as 'T' or as 't' with the Shift modifier; both step back, while a plain
  // 't' steps forward.
  const bool shift = term::has(key.modifiers, term::KeyModifiers::Shift);
  if (kind == KeyCodeKind::Esc || kind == KeyCodeKind::Backspace) {
    recorder::leave_audio_recording(state);
  } else if (kind == KeyCodeKind::Enter) {
    // The first Enter only shows which input is in use. Once `input_shown` is set, a further Enter
    // opens the picker.
    if (!view.input_shown) {
      view.input_shown = true;
      state.ui.status = fmt::format("Input: {} | {}  [Enter] Change", view.device_name, view.channel_label);
    } else {
      app::modals::input_device::open_input_device_modal(state);
    }
  } else if (kind == KeyCodeKind::Right || (code.is_char(U't') && !shift)) {
    step_trigger(view, state, +1);
  } else if (kind == KeyCodeKind::Left || code.is_char(U'T') || (code.is_char(U't') && shift)) {
    step_trigger(view, state, -1);
  } else if (threshold_key(code, state)) {
  } else if (code.is_char(U' ') || code.is_char(U'r')) {
    arm(view, state);
  } else if (is_any_char(code, U"mM")) {
    toggle_monitor(view, state);
  } else if (code.is_char(U'q')) {
    // Only the idle state takes 'q'; while armed, recording or reviewing it does nothing, so it
    // cannot end the program over a take.
    state.ui.should_quit = true;
  }
}

void armed_key(const term::KeyEvent& key, RecordingViewState& view, AppState& state) {
  const term::KeyCode code = key.code;
  if (code.kind() == KeyCodeKind::Enter || code.is_char(U' ')) {
    // Arming again with the manual trigger is what starts the take by hand. The trigger chosen in
    // the view is not changed, so the next arming uses it again.
    if (auto started = state.services.recording->arm(audio::recording::trigger::Manual{}, state.now()); !started) {
      state.ui.status = fmt::format("Start failed: {}", started.error().message());
      return;
    }
    state.ui.status = "Recording...";
    // Done only after a successful start; a refused one leaves the meters as they were.
    empty_meters(view);
  } else if (threshold_key(code, state)) {
  } else if (is_any_char(code, U"mM")) {
    toggle_monitor(view, state);
  } else if (code.kind() == KeyCodeKind::Esc) {
    state.services.recording->disarm();
    state.ui.status = "Disarmed";
  }
}

void recording_key(const term::KeyEvent& key, RecordingViewState& view, AppState& state, PlaybackPort& playback) {
  const term::KeyCode code = key.code;
  if (code.kind() == KeyCodeKind::Enter || code.is_char(U' ')) {
    // Stopping returns an event. An error goes to the common event handler, and the early return
    // keeps the review prompt from appearing for a take that failed.
    audio::recording::RecordingEvent stopped = state.services.recording->stop_recording(state.now());
    if (std::holds_alternative<audio::recording::events::Error>(stopped)) {
      recorder::handle_recording_event(std::move(stopped), state);
      return;
    }
    state.ui.status = "Review: [SPACE] Replay  [U] Undo  [ENTER] Keep";
  } else if (code.kind() == KeyCodeKind::Esc) {
    // Esc throws the running take away instead of stopping it for review, so it skips
    // stop_recording() and disarms the service directly.
    track_discard(state, "recording");
    state.services.recording->disarm();
    stop_selected_pad(state, playback);
    empty_meters(view);
    state.ui.status = "Recording discarded";
  }
}

void recorded_key(const term::KeyEvent& key, RecordingViewState& view, AppState& state, PlaybackPort& playback) {
  const term::KeyCode code = key.code;
  const KeyCodeKind kind = code.kind();
  if (code.is_char(U' ')) {
    recorder::preview_take(state);
  } else if (kind == KeyCodeKind::Enter || is_any_char(code, U"kK")) {
    recorder::keep_take(state);
  } else if (is_any_char(code, U"uU") || kind == KeyCodeKind::Esc || kind == KeyCodeKind::Backspace) {
    track_discard(state, "review");
    // The preview plays under its own path and not as the pad's voice, so each needs its own stop.
    state.services.playback->stop_path(std::filesystem::path(recorder::kPreviewPath));
    stop_selected_pad(state, playback);
    // With the playback stopped, the preview fields return to their resting values, or the view
    // would go on showing a preview in progress.
    view.previewing = false;
    view.preview_progress = 0.0f;
    // The same call that ends armed waiting also gives up a finished take; after it the next key
    // is judged by the service's new state.
    state.services.recording->disarm();
    empty_meters(view);
    state.ui.status = "Recording discarded - press [SPACE] to record again";
  }
}

// Moves a selection up or down a list of `size`, wrapping around.
void move_selection(std::size_t& selected, std::size_t size, int direction) {
  // With a size of 0, size - 1 would wrap to the largest unsigned value.
  if (size == 0) return;
  // Of 3 entries, up from 0 gives 2 and down from 2 gives 0. A selection past the end also returns
  // to 0 on the way down.
  selected = direction < 0 ? (selected == 0 ? size - 1 : selected - 1) : (selected + 1 >= size ? 0 : selected + 1);
}

void picker_key(const term::KeyEvent& key, AppState& state) {
  // Valid only while the picker is open, which record() checks before it calls this.
  app::modals::input_device::InputDeviceModalState& picker = *state.ui.input_device_modal;
  const KeyCodeKind kind = key.code.kind();
  if (kind == KeyCodeKind::Left) {
    // Left and Right name a side outright, devices or channels, so repeating them changes nothing;
    // Tab flips between the two.
    picker.channel_focus = false;
  } else if (kind == KeyCodeKind::Right) {
    picker.channel_focus = true;
  } else if (kind == KeyCodeKind::Tab) {
    picker.channel_focus = !picker.channel_focus;
  } else if (kind == KeyCodeKind::Up || kind == KeyCodeKind::Down) {
    const int direction = kind == KeyCodeKind::Up ? -1 : +1;
    if (picker.channel_focus) {
      move_selection(picker.selected_channel, picker.channel_options.size(), direction);
    } else if (!picker.devices.empty()) {
      move_selection(picker.selected_device, picker.devices.size(), direction);
      // The channel choices belong to the selected device, so they are rebuilt each time that
      // selection has been moved.
      picker.update_channel_options();
    }
  } else if (kind == KeyCodeKind::Esc) {
    app::modals::input_device::close_input_device_modal(state);
  } else if (kind == KeyCodeKind::Enter) {
    app::modals::input_device::apply_input_device(state);
  }
}

}  // namespace

KeyDisposition record(const term::KeyEvent& key, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  return record(key, state, playback);
}

KeyDisposition record(const term::KeyEvent& key, AppState& state, PlaybackPort& playback) {
  // Asked before the recorder's own checks, so that keys meant for the picker, such as Esc or
  // Enter, cannot also leave the screen or start a take.
  if (state.ui.input_device_modal) {
    picker_key(key, state);
    return consumed();
  }
  // The handlers dereference both the view and the service without checking, so a lack of either
  // ends here with a step back.
  if (!state.ui.recording_view || !state.services.recording) {
    state.location.back();
    return consumed();
  }
  RecordingViewState& view = *state.ui.recording_view;
  // A reference into the service, which a handler may change; it is read only to choose the
  // handler and not used after that.
  const audio::recording::RecordingState& service_state = state.services.recording->state();
  if (std::holds_alternative<states::Idle>(service_state)) {
    idle_key(key, view, state);
  } else if (std::holds_alternative<states::Recording>(service_state)) {
    recording_key(key, view, state, playback);
  } else if (std::holds_alternative<states::Recorded>(service_state)) {
    recorded_key(key, view, state, playback);
  } else {
    // Reached by elimination: a state that is not idle, recording or recorded gets the armed keys,
    // so a new state would land here too unless it is given its own branch.
    armed_key(key, view, state);
  }
  return consumed();
}

}  // namespace app::handlers::modals
