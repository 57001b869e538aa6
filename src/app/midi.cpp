/*
 * Turns controller input into program actions along two paths. A control event goes to the learn
 * dialog while that is open, and otherwise through the saved mappings to run_action, which moves
 * the view and then acts through the same pad, loop and scene functions for each mapping. The
 * monitor path empties its channel into the monitor state and boils transport messages down to one
 * request, run after the channel is empty. Mapped actions and transport requests are both dropped
 * on routes that do not allow global keys.
 */
#include "app/midi.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/global.hpp"
#include "app/handlers/util.hpp"
#include "app/loops/transport.hpp"
#include "app/modals/source_selection.hpp"
#include "app/scenes/keys.hpp"

namespace app::midi {
namespace {

using ::midi::MappableAction;
using ::midi::MidiControl;
namespace monitor = ::midi::monitor;

void play_pad(std::uint8_t pad, AppState& state, PlaybackPort& playback) {
  state.services.mixer.selected_channel = pad;
  state.location.replace(Route::Pads{pad, PadView::Root});
  // A pad without a sample has nothing to trigger, so the source selection opens for it instead.
  // Channel and route were set before this test and so follow the pad in both cases.
  if (!state.services.drum_pads.pad(pad).path) {
    app::modals::source_selection::open_source_selection_modal(state, state.services.stars.stars().size(), pad);
    state.location.navigate(Route::modal(ModalRoute::SourceSelection));
    return;
  }
  handlers::util::trigger_pad(pad, state, playback);
}

void play_chop(const ::midi::PadChopAction& action, AppState& state, PlaybackPort& playback) {
  state.services.mixer.selected_channel = action.pad;
  state.location.replace(Route::Pads{action.pad, PadView::Chop});
  state.ui.chop_view = true;
  // Chops 0 to 8 are the digits 1 to 9, chop 9 the digit 0, as the chop
  // view's keys and the "Chop {}" labels number them.
  handlers::util::trigger_chop(action.pad, (action.chop + 1u) % 10u, state, playback);
  // The event carries the zero-based chop, not the digit: chop 9 is reported as 9 although it is
  // triggered as digit 0.
  analytics::service::track(analytics::event::AnalyticsEvent("midi_chop_triggered")
                                .prop("pad", std::uint64_t{action.pad})
                                .prop("chop", std::uint64_t{action.chop}));
}

void run_action(const MappableAction& action, AppState& state, PlaybackPort& playback) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The branches are chosen at compile time because the action types have different fields;
        // a plain if would not compile for a type without a pad.
        if constexpr (std::is_same_v<A, ::midi::PadAction>) {
          play_pad(a.pad, state, playback);
        } else if constexpr (std::is_same_v<A, ::midi::PadChopAction>) {
          play_chop(a, state, playback);
        } else if constexpr (std::is_same_v<A, ::midi::LoopSlotAction>) {
          // Selection and route are set before the key is handled, so the view shows the slot even
          // if the key's action is refused.
          state.ui.selected_loop = a.slot;
          state.location.replace(Route::Loops{a.slot, SlotView::Root});
          app::loops::handle_loop_key(a.slot, state, playback);
        } else if constexpr (std::is_same_v<A, ::midi::SceneSlotAction>) {
          state.ui.selected_scene = a.slot;
          state.location.replace(Route::Scenes{a.slot, SlotView::Root});
          app::scenes::handle_scene_key(a.slot, state, playback);
        } else if (state.location.current().is<Route::Scenes>()) {
          // Actions that name no pad or slot end here, and the current route decides: on the
          // scenes route they cue the selected scene, elsewhere they toggle the loop transport.
          app::scenes::cue_selected_scene(state, playback);
        } else {
          app::loops::toggle_transport(state, playback);
        }
      },
      action);
}

void dispatch(AppState& state, const MidiControl& control, PlaybackPort& playback) {
  // Tested before the lookup, so on a route that blocks global keys a mapped control has no effect
  // at all.
  if (!handlers::route_allows_global_keys(state.location.current())) return;
  const auto& saved = state.ui.settings.midi.mappings.entries();
  const auto found = saved.find(control);
  if (found == saved.end()) return;
  const MappableAction action = found->second;  // the action may change the table
  // Saved mappings can hold indices out of range; stopping here keeps them from being used to look
  // up a pad or slot.
  if (!::midi::names_valid_indices(action)) return;
  run_action(action, state, playback);
  state.check_onboarding_completion();
}

enum class TransportRequest : std::uint8_t { Start, Stop };

std::optional<TransportRequest> transport_request(monitor::MonitorKind kind) {
  switch (kind) {
    case monitor::MonitorKind::Start:
    // Continue counts as Start, so it starts cued loops rather than resuming from a stored
    // position.
    case monitor::MonitorKind::Continue: return TransportRequest::Start;
    case monitor::MonitorKind::Stop: return TransportRequest::Stop;
    default: return std::nullopt;
  }
}

void record(monitor::MidiMonitorState& monitor, monitor::MonitorEvent event, std::chrono::steady_clock::time_point now) {
  if (!monitor.first_timestamp) monitor.first_timestamp = event.timestamp;
  // The channel indexes a fixed number of entries, so a value outside them is left out of the
  // activity but still logged.
  if (event.channel && *event.channel < monitor::MidiMonitorState::kChannelCount) {
    monitor.channel_activity[*event.channel] = now;
  }
  // By MIDI convention a note-on with velocity 0 is a note-off, so it must not replace the last
  // note shown.
  if (event.kind == monitor::MonitorKind::NoteOn && event.data2 != 0) {
    if (const auto name = monitor::note_name(event.data1)) monitor.last_note = monitor::LastNote{std::string(*name), event.data2};
  }
  monitor.message_times.push_back(now);
  // The event is moved away here, so whatever reads its fields has to stay above.
  monitor.log.push(std::move(event));
  // While the monitor is paused the scroll position is kept; otherwise each message sets it back
  // to 0.
  if (!monitor.paused) monitor.scroll = 0;
}

void run_transport_request(TransportRequest request, AppState& state, PlaybackPort& playback) {
  if (!handlers::route_allows_global_keys(state.location.current())) return;
  // The event is sent whatever the transport did: a Start while loops play
  // changes nothing but is still reported.
  if (request == TransportRequest::Start) {
    (void)app::loops::start_transport(state, playback);
  } else {
    app::loops::stop_transport(state, playback);
  }
  analytics::service::track(analytics::event::AnalyticsEvent("midi_transport_received")
                                .prop("command", request == TransportRequest::Start ? "start" : "stop"));
}

}  // namespace

// Takes a control while the dialog is listening and returns whether it did. A control already
// bound leads to the Assigned phase with its action, a free one to Choosing with the cursor placed
// from the last learned action.
bool capture_control(AppState& state, const MidiControl& control) {
  auto& learn = state.ui.midi_learn;
  if (!learn || !std::holds_alternative<::midi::learn::Listening>(learn->phase)) return false;
  // This is the dialog's working table, not the saved one that dispatch reads, so bindings made in
  // the open dialog count.
  const auto& working = learn->working.entries();
  if (const auto bound = working.find(control); bound != working.end()) {
    learn->phase = ::midi::learn::Assigned{bound->second, control};
  } else {
    learn->phase = ::midi::learn::Choosing{control, ::midi::cursor_for(state.ui.last_learned_action)};
  }
  return true;
}

void handle_midi_event(AppState& state, const ::midi::MidiEvent& event) {
  ServicePlaybackPort playback(*state.services.playback);
  handle_midi_event(state, event, playback);
}

void handle_midi_event(AppState& state, const ::midi::MidiEvent& event, PlaybackPort& playback) {
  // An open dialog swallows the control even when capture_control declines it, so nothing plays
  // while mappings are being edited.
  if (state.ui.midi_learn) {
    (void)capture_control(state, event.control());
    return;
  }
  dispatch(state, event.control(), playback);
}

void drain_midi_monitor(AppState& state) {
  ServicePlaybackPort playback(*state.services.playback);
  drain_midi_monitor(state, playback);
}

void drain_midi_monitor(AppState& state, PlaybackPort& playback) {
  auto& receiver = state.services.midi_monitor_rx;
  if (!receiver) return;
  monitor::MidiMonitorState& monitor = state.ui.midi_monitor;
  // One time for the whole batch. Entries are appended in time order, which is why removing old
  // ones from the front is enough.
  const auto now = state.now();
  const bool transport_enabled = state.ui.settings.midi.transport_enabled;
  // The last request in a batch wins: Start, Stop, Start runs a single start. With the transport
  // setting off, messages are still recorded but ask for nothing.
  std::optional<TransportRequest> request;
  while (auto event = receiver->try_recv()) {
    if (transport_enabled) {
      // Read before record, which takes the event over.
      if (const auto asked = transport_request(event->kind)) request = asked;
    }
    record(monitor, std::move(*event), now);
  }
  // Runs even when no message arrived, so the rate falls again in silence. An entry exactly as old
  // as the window still counts.
  while (!monitor.message_times.empty() && now - monitor.message_times.front() > kRateWindow) {
    monitor.message_times.pop_front();
  }
  monitor.message_rate = static_cast<std::uint32_t>(monitor.message_times.size());
  if (request) run_transport_request(*request, state, playback);
}

}  // namespace app::midi
