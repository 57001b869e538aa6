/*
 * Drives the rebinding of MIDI controls to actions as a state machine whose phase lives in
 * `state.ui.midi_learn`. `handle_key` picks a handler by phase: browsing the list leads to an
 * action menu, and choosing an action there either binds it or asks for confirmation when another
 * control holds it. Edits go to the saved table in the settings first, are then written out, and
 * `refresh` copies the table back into the flow's working copy, which the list is read from. The
 * helpers that edit bindings dereference the flow unchecked, so it must exist before they run.
 */
#include "app/handlers/midi_learn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "logging/log.hpp"
#include "midi/learn.hpp"

namespace app::handlers::midi_learn {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::modals"};

using ::midi::LearnCursor;
using ::midi::MappableAction;
using ::midi::MidiControl;
using ::midi::MidiLearnState;
namespace learn = ::midi::learn;
using term::KeyCodeKind;

// The highest menu index of each level: the top menu, the transport entry,
// ten slots, a pad and its ten chops.
constexpr std::array<std::uint8_t, 4> kLastIndex{3, 0, 9, 10};

void track(analytics::event::AnalyticsEvent event) { analytics::service::track(std::move(event)); }

// The working copy taken afresh from the saved table, the selection kept
// inside the list.
void refresh(AppState& state) {
  MidiLearnState& flow = *state.ui.midi_learn;
  flow.working = state.ui.settings.midi.mappings;
  const std::size_t count = flow.working.size();
  // The empty case comes first because `count - 1` would wrap around at zero. With five entries
  // and the last selected (4), removing one leaves a count of 4, so the selection drops to 3.
  flow.selected = count == 0 ? 0 : std::min(flow.selected, count - 1);
}

// What a failed save is logged as: a new binding, or a removal.
enum class Change : std::uint8_t { Mapping, Config };

// The table must be edited before this call, since it writes the settings as they stand. It
// returns nothing, so callers carry on in the same way after a failure.
void save(AppState& state, const fs::FileSystem& files, Change change) {
  auto saved = state.ui.settings.save(files);
  if (saved) return;
  if (change == Change::Mapping) {
    kLog.warn("Failed to save MIDI mapping: {}", saved.error().full_message());
  } else {
    kLog.warn("Failed to save MIDI config: {}", saved.error().full_message());
  }
}

void create_binding(AppState& state, const MidiControl& control, const MappableAction& action,
                    const fs::FileSystem& files) {
  state.ui.settings.midi.mappings.set(control, action);
  save(state, files, Change::Mapping);
  state.ui.last_learned_action = action;
  const std::string label = ::midi::action_label(action);
  // The channel is stored counting from zero and reported counting from one: 0 is sent as 1.
  track(analytics::event::AnalyticsEvent("midi_mapping_created")
            .prop("target", label)
            .prop("control_type", ::midi::message_type_text(control.message_type))
            .prop("channel", static_cast<std::uint64_t>(static_cast<int>(control.channel) + 1)));
  state.ui.status = fmt::format("{} → {}", ::midi::control_text(control), label);
  refresh(state);
  state.ui.midi_learn->phase = learn::Listening{};
}

// Removes the binding of `control`, reporting the cleared action when there
// was one; the status names the control either way.
void clear_binding(AppState& state, const MidiControl& control, const fs::FileSystem& files) {
  // `control` is read again after the removal for the status text, so it must not refer to a key
  // inside the saved table.
  auto& saved = state.ui.settings.midi.mappings;
  const auto bound = saved.entries().find(control);
  // Copied out before the removal, because the event below still needs the action once its entry
  // is gone.
  const std::optional<MappableAction> action =
      bound == saved.entries().end() ? std::nullopt : std::optional(bound->second);
  saved.remove_by_control(control);
  save(state, files, Change::Config);
  if (action) track(analytics::event::AnalyticsEvent("midi_mapping_cleared").prop("target", ::midi::action_label(*action)));
  state.ui.status = fmt::format("{} mapping cleared", ::midi::control_text(control));
  refresh(state);
}

void clear_all(AppState& state, const fs::FileSystem& files) {
  state.ui.settings.midi.mappings = {};
  save(state, files, Change::Config);
  track(analytics::event::AnalyticsEvent("midi_mappings_cleared_all"));
  state.ui.status = "All MIDI mappings cleared";
  refresh(state);
}

// The action the menu's Enter chooses at the cursor, if it chooses one
// rather than opening a deeper level.
std::optional<MappableAction> chosen_action(const LearnCursor& cursor) {
  switch (cursor.level) {
    case LearnCursor::kTransportMenu: return MappableAction(::midi::TransportAction{});
    case LearnCursor::kSlotMenu:
      if (cursor.list == LearnCursor::kLoopsList) return MappableAction(::midi::LoopSlotAction{cursor.index});
      if (cursor.list == LearnCursor::kScenesList) return MappableAction(::midi::SceneSlotAction{cursor.index});
      return std::nullopt;
    case LearnCursor::kPadMenu:
      // At this level `list` holds the pad and `index` the entry within it. Entry 0 is the pad
      // itself and the chops follow, shifted by one: list 3, index 5 gives pad 3, chop 4.
      if (cursor.index == 0) return MappableAction(::midi::PadAction{cursor.list});
      return MappableAction(::midi::PadChopAction{cursor.list, static_cast<std::uint8_t>(cursor.index - 1)});
    default: return std::nullopt;
  }
}

// Enter in the top menu or the pads list: one level deeper.
LearnCursor opened(const LearnCursor& cursor) {
  if (cursor.level == LearnCursor::kTopMenu) {
    if (cursor.index == 0) return {LearnCursor::kTransportMenu, 0, 0};
    // The transport entry takes index 0, so the lists start at 1: index 2 opens list 1, and
    // `closed` adds the one back to return to index 2.
    return {LearnCursor::kSlotMenu, static_cast<std::uint8_t>(cursor.index - 1), 0};
  }
  return {LearnCursor::kPadMenu, cursor.index, 0};  // a pad of the pads list
}

// Esc in the menu: one level up, on the entry it came from; none at the top.
std::optional<LearnCursor> closed(const LearnCursor& cursor) {
  switch (cursor.level) {
    case LearnCursor::kTransportMenu: return LearnCursor{};
    case LearnCursor::kSlotMenu: return LearnCursor{LearnCursor::kTopMenu, 0, static_cast<std::uint8_t>(cursor.list + 1)};
    case LearnCursor::kPadMenu: return LearnCursor{LearnCursor::kSlotMenu, LearnCursor::kPadsList, cursor.list};
    default: return std::nullopt;
  }
}

// Binds at once when the action is free or already on this control. Otherwise nothing is saved
// yet: the phase becomes a conflict that keeps both controls and the cursor, so that Esc can
// return to the same menu entry.
void choose(AppState& state, const learn::Choosing& choosing, const MappableAction& action,
            const fs::FileSystem& files) {
  const std::optional<MidiControl> other = state.ui.settings.midi.mappings.control_for_action(action);
  if (!other || *other == choosing.control) {
    create_binding(state, choosing.control, action, files);
    return;
  }
  state.ui.midi_learn->phase = learn::Conflict{action, choosing.control, *other, choosing.cursor};
}

bool is_clear_key(const term::KeyEvent& key) {
  return key.code.kind() == KeyCodeKind::Backspace || key.code.kind() == KeyCodeKind::Delete;
}

void listening_key(AppState& state, const term::KeyEvent& key, const fs::FileSystem& files) {
  MidiLearnState& flow = *state.ui.midi_learn;
  // `selected` is a position in this sorted order, so entries must be looked up here and not in
  // the table's own order.
  const auto entries = flow.working.sorted_entries();
  const KeyCodeKind kind = key.code.kind();
  if (kind == KeyCodeKind::Up) {
    if (flow.selected > 0) --flow.selected;
  } else if (kind == KeyCodeKind::Down) {
    // Written as `selected + 1 < size` so that an empty list needs no subtraction and stays at 0.
    if (flow.selected + 1 < entries.size()) ++flow.selected;
  } else if (kind == KeyCodeKind::Enter) {
    if (flow.selected < entries.size()) {
      const auto& [control, action] = entries[flow.selected];
      flow.phase = learn::Choosing{control, ::midi::cursor_for(action)};
    }
  } else if (is_clear_key(key)) {
    if (flow.selected < entries.size()) clear_binding(state, entries[flow.selected].first, files);
  } else if (kind == KeyCodeKind::Esc) {
    // This destroys the object `flow` refers to, so nothing after it may use `flow`.
    state.ui.midi_learn.reset();
    state.ui.tab = AppTab::Create;  // leaving by Esc reports no tab switch
  }
}

// Works on its own copy of the phase and stores it back at the end. Branches that move to another
// phase must return before that, or the write would undo their change.
void choosing_key(AppState& state, learn::Choosing choosing, const term::KeyEvent& key, const fs::FileSystem& files) {
  LearnCursor& cursor = choosing.cursor;
  const KeyCodeKind kind = key.code.kind();
  if (kind == KeyCodeKind::Up) {
    if (cursor.index > 0) --cursor.index;
  } else if (kind == KeyCodeKind::Down) {
    if (cursor.level < kLastIndex.size() && cursor.index < kLastIndex[cursor.level]) ++cursor.index;
  } else if (kind == KeyCodeKind::Enter) {
    if (const auto action = chosen_action(cursor)) {
      choose(state, choosing, *action, files);
      // `choose` has already set the next phase, listening or conflict.
      return;
    }
    cursor = opened(cursor);
  } else if (kind == KeyCodeKind::Esc) {
    const auto up = closed(cursor);
    if (!up) {
      // Esc at the top level gives up the choice and leaves the bindings untouched.
      state.ui.midi_learn->phase = learn::Listening{};
      return;
    }
    cursor = *up;
  } else if (is_clear_key(key)) {
    // Shift+Backspace needs the keyboard enhancement to be told apart.
    if (term::has(key.modifiers, term::KeyModifiers::Shift)) {
      clear_all(state, files);
    } else {
      clear_binding(state, choosing.control, files);
    }
    // Unlike `create_binding`, the clearing helpers leave the phase alone, so it is set here.
    state.ui.midi_learn->phase = learn::Listening{};
    return;
  }
  state.ui.midi_learn->phase = choosing;
}

}  // namespace

void enter_tab(AppState& state) {
  // The selection starts at 0 even for an empty table, which is why the list keys check it against
  // the size before using it.
  state.ui.midi_learn = MidiLearnState{learn::Listening{}, state.ui.settings.midi.mappings, 0};
}

void leave_tab(AppState& state) { state.ui.midi_learn.reset(); }

void toggle_view(AppState& state) {
  state.ui.midi_show_mappings = !state.ui.midi_show_mappings;
  if (!state.ui.midi_show_mappings) track(analytics::event::AnalyticsEvent("midi_monitor_opened"));
}

void handle_key(AppState& state, const term::KeyEvent& key, const fs::FileSystem& files) {
  if (!state.ui.midi_learn) return;
  const KeyCodeKind kind = key.code.kind();
  // A copy, because the handlers replace the stored phase while `assigned`, `choosing` and
  // `conflict` still point into this one.
  const ::midi::MidiLearnPhase phase = state.ui.midi_learn->phase;
  if (std::holds_alternative<learn::Listening>(phase)) {
    listening_key(state, key, files);
  } else if (const auto* assigned = std::get_if<learn::Assigned>(&phase)) {
    if (kind == KeyCodeKind::Enter) {
      state.ui.midi_learn->phase = learn::Choosing{assigned->control, ::midi::cursor_for(assigned->action)};
    } else if (kind == KeyCodeKind::Esc) {
      state.ui.midi_learn->phase = learn::Listening{};
    }
  } else if (const auto* choosing = std::get_if<learn::Choosing>(&phase)) {
    choosing_key(state, *choosing, key, files);
  } else if (const auto* conflict = std::get_if<learn::Conflict>(&phase)) {
    if (kind == KeyCodeKind::Enter) {
      // Enter confirms the conflict and goes straight to binding, without the check in `choose`
      // that would raise the same conflict again.
      create_binding(state, conflict->control, conflict->action, files);
    } else if (kind == KeyCodeKind::Esc) {
      state.ui.midi_learn->phase = learn::Choosing{conflict->control, conflict->saved_cursor};
    }
  }
}

}  // namespace app::handlers::midi_learn
