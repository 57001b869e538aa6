/*
 * Turns one key press into a change of the monitor state held in the UI state. Pausing, clearing
 * and filtering also send an analytics event, while scrolling sends none. The scroll limit follows
 * the listed events, so each Up that scrolls counts the log again under the current filter.
 */
#include "app/handlers/midi_monitor.hpp"

#include <algorithm>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"

namespace app::handlers::midi_monitor {
namespace {

namespace monitor = ::midi::monitor;

void track(analytics::event::AnalyticsEvent event) { analytics::service::track(std::move(event)); }

std::ptrdiff_t listed_count(const monitor::MidiMonitorState& state) {
  std::ptrdiff_t count = 0;
  for (std::size_t i = 0; i < state.log.size(); ++i) {
    if (monitor::filter_shows(state.filter, state.log[i].kind)) ++count;
  }
  return count;
}

}  // namespace

void handle_key(const term::KeyCode& code, AppState& state) {
  monitor::MidiMonitorState& monitor = state.ui.midi_monitor;
  if (code.is_char(U' ')) {
    monitor.paused = !monitor.paused;
    // Resuming drops the offset, since Up and Down do nothing until the next pause.
    if (!monitor.paused) monitor.scroll = 0;
    track(analytics::event::AnalyticsEvent(monitor.paused ? "midi_monitor_paused" : "midi_monitor_resumed"));
  } else if (code.is_char(U'c')) {
    monitor.clear();
    track(analytics::event::AnalyticsEvent("midi_monitor_cleared"));
  } else if (code.is_char(U'f')) {
    monitor.filter = monitor::next_filter(monitor.filter);
    track(analytics::event::AnalyticsEvent("midi_monitor_filter_changed").prop("filter", monitor::filter_name(monitor.filter)));
  } else if (code.kind() == term::KeyCodeKind::Up && monitor.paused) {
    // Signed: fewer than 20 listed events give a cap of 0, not a wrap.
    const std::ptrdiff_t cap = std::max<std::ptrdiff_t>(listed_count(monitor) - kScrollRows, 0);
    // With 25 listed events the cap is 5, so Up at 5 stays at 5; if another filter then lists 22,
    // the next Up lands on 2.
    monitor.scroll = static_cast<std::size_t>(std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(monitor.scroll) + 1, cap));
  } else if (code.kind() == term::KeyCodeKind::Down && monitor.paused) {
    if (monitor.scroll > 0) --monitor.scroll;
  }
}

}  // namespace app::handlers::midi_monitor
