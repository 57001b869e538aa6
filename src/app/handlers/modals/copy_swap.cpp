#include "app/handlers/modals/copy_swap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/row_layers.hpp"
#include "app/mixer_controls.hpp"
#include "labels/labels.hpp"
#include "loops/quantize_service.hpp"

namespace app::handlers::modals {
namespace {

using analytics::event::AnalyticsEvent;
using ::loops::LoopEffects;
using ::loops::LoopEvent;
using ::loops::LoopSlot;
using ::loops::LoopState;
using ::loops::SharedEvents;
using term::KeyCodeKind;

constexpr std::size_t kSlots = ::loops::kSlotCount;

KeyDisposition consumed() { return KeyDisposition::consumed(); }

// ---- Picker life -------------------------------------------------------------

template <typename Modal>
void close(AppState& state, std::optional<Modal>& modal) {
  modal.reset();
  state.location.back();
}

// The target a key asks to run on, after the key's other effects (moving,
// closing) are applied; none when the key does nothing more.
template <typename Modal>
std::optional<std::size_t> chosen_target(const term::KeyEvent& key, AppState& state, std::optional<Modal>& modal) {
  const PickerKey action = picker_key(key, *modal);
  switch (action.kind) {
    case PickerKey::Kind::Nothing: return std::nullopt;
    case PickerKey::Kind::Move: modal->selected = action.value; return std::nullopt;
    case PickerKey::Kind::Close: close(state, modal); return std::nullopt;
    case PickerKey::Kind::Run: {
      const auto at = std::ranges::find(modal->targets, action.value);
      modal->selected = static_cast<std::size_t>(at - modal->targets.begin());
      return action.value;
    }
  }
  return std::nullopt;
}

// After a copy the row shows the copy: going back landed on the row's root
// route, which still names the source slot.
template <typename RowRoute>
void show_copy_on_row(AppState& state, std::size_t target) {
  const auto* row = state.location.current().get_if<RowRoute>();
  if (row != nullptr && row->view == SlotView::Root) {
    state.location.replace(RowRoute{static_cast<std::uint8_t>(target), SlotView::Root});
  }
}

void track_pair(std::string_view event, std::string_view source_key, std::size_t source, std::string_view target_key,
                std::size_t target) {
  analytics::service::track(AnalyticsEvent(event)
                                .prop(source_key, static_cast<std::uint64_t>(source))
                                .prop(target_key, static_cast<std::uint64_t>(target)));
}

// ---- Copy loop -----------------------------------------------------------------

bool copy_loop_slot(AppState& state, std::size_t source, std::size_t target) {
  ::loops::LoopManager& manager = state.services.loops;
  auto& slots = manager.slots();
  const std::optional<LoopState::Loop> loop =
      source < kSlots && slots[source].state.is_committed() ? slots[source].state.loop() : std::nullopt;
  if (!loop || target >= kSlots || !slots[target].state.is<LoopState::Empty>()) {
    state.ui.status = "Failed to copy loop";
    return false;
  }
  // The snapshot of the empty target comes first, so undo empties it again.
  manager.save_state_for_undo(target);
  const LoopSlot& from = slots[source];
  LoopSlot& to = slots[target];
  // The two slots share one immutable list; an edit of either builds its own.
  to.state = LoopState::Stopped{loop->events, loop->length};
  to.track_muted = from.track_muted;
  to.track_quantize_params = from.track_quantize_params;
  to.muted = from.muted;
  to.loop_quantize_params = from.loop_quantize_params;
  track_pair("loop_copied", "source_slot", source, "target_slot", target);
  state.ui.status = fmt::format("Copied loop {} → {}", labels::slot_label(source), labels::slot_label(target));
  state.ui.selected_loop = target;
  state.ui.unsaved_changes = true;
  return true;
}

// ---- Copy scene ----------------------------------------------------------------

bool copy_scene_slot(AppState& state, std::size_t source, std::size_t target) {
  auto& scenes = state.services.scenes.scenes;
  if (source >= scenes.size() || target >= scenes.size() || !scenes[source].has_loops() ||
      !scenes[target].state.is<::scenes::SceneRunState::Empty>()) {
    state.ui.status = "Failed to copy scene";
    return false;
  }
  const ::scenes::SceneSlot& from = scenes[source];
  ::scenes::SceneSlot& to = scenes[target];
  to.loop_mask = from.loop_mask;
  to.name = from.name;
  to.after_behavior = from.after_behavior;
  to.repeats = from.repeats;
  to.state = ::scenes::SceneRunState::Stopped{};
  track_pair("scene_copied", "source_slot", source, "target_slot", target);
  state.ui.status = fmt::format("Copied scene {} → {}", labels::slot_label(source), labels::slot_label(target));
  state.ui.selected_scene = target;
  state.ui.unsaved_changes = true;
  return true;
}

// ---- Swap ----------------------------------------------------------------------

struct ChannelPair {
  std::size_t a = 0;
  std::size_t b = 0;

  std::size_t other(std::size_t channel) const { return channel == a ? b : channel == b ? a : channel; }
  bool names(std::size_t channel) const { return channel == a || channel == b; }
};

template <typename T, std::size_t N>
void exchange(std::array<T, N>& values, const ChannelPair& pair) {
  std::swap(values[pair.a], values[pair.b]);
}

// Exchanges the two channels' mixer records, then points every duck source
// that named one of them at the other, all in one pass (two replacements in
// turn would send both to the same channel). Returns the channels besides
// the pair whose duck source changed.
std::vector<std::size_t> swap_mixer_channels(mixer::MixerState& mixer, const ChannelPair& pair) {
  exchange(mixer.channels, pair);
  exchange(mixer.volumes, pair);
  exchange(mixer.mutes, pair);
  exchange(mixer.solos, pair);
  exchange(mixer.names, pair);
  exchange(mixer.colors, pair);
  std::vector<std::size_t> reducked;
  for (std::size_t channel = 0; channel < mixer.channels.size(); ++channel) {
    std::optional<std::size_t>& source = mixer.channels[channel].duck_source;
    if (!source || !pair.names(*source)) continue;
    source = pair.other(*source);
    if (!pair.names(channel)) reducked.push_back(channel);
  }
  return reducked;
}

void swap_pads(drum_pads::DrumPads& pads, const ChannelPair& pair) {
  drum_pads::DrumPad& a = pads.pad(pair.a);
  drum_pads::DrumPad& b = pads.pad(pair.b);
  std::swap(a.path, b.path);
  std::swap(a.name, b.name);
  std::swap(a.missing, b.missing);
  a.last_trigger.reset();
  b.last_trigger.reset();
}

bool names_either(const std::vector<LoopEvent>& events, const ChannelPair& pair) {
  return std::ranges::any_of(events, [&pair](const LoopEvent& event) { return pair.names(event.pad_index); });
}

// Only the pad of each hit changes.
void remap_pads(std::vector<LoopEvent>& events, const ChannelPair& pair) {
  for (LoopEvent& event : events) event.pad_index = static_cast<std::uint8_t>(pair.other(event.pad_index));
}

// A new shared list when the old one has hits of either pad (a shared list
// is never edited in place: the undo stack and the scheduler may hold it);
// false when the list stays.
bool remap_shared(SharedEvents& events, const ChannelPair& pair) {
  if (!names_either(::loops::events_of(events), pair)) return false;
  std::vector<LoopEvent> remapped = ::loops::events_of(events);
  remap_pads(remapped, pair);
  events = ::loops::share_events(std::move(remapped));
  return true;
}

// What the scheduler plays for an overdub: the base loop as any playing loop
// is handed over, plus the take's hits quantized as they were inserted.
SharedEvents overdub_as_scheduled(const ::loops::LoopManager& manager, const LoopSlot& slot,
                                  const LoopState::OverdubRecording& overdub) {
  std::vector<LoopEvent> events =
      ::loops::events_of(::loops::events_for_scheduler(slot, overdub.base_events, overdub.length));
  const std::vector<LoopEvent> take = manager.get_effective_uncommitted_events(slot.index).value_or(std::vector<LoopEvent>{});
  events.insert(events.end(), take.begin(), take.end());
  ::loops::sort_by_time(events);
  return ::loops::share_events(std::move(events));
}

// Rebuilds every list of the slot that has hits of either pad. A loop the
// scheduler plays gets its new list (keeping its phase): a playing slot,
// and an overdub that plays. That includes an overdub, whose replayed base
// would otherwise sound the old pads until the take is committed.
void swap_slot_hits(const ::loops::LoopManager& manager, LoopSlot& slot, const ChannelPair& pair,
                    LoopEffects& effects) {
  LoopState& state = slot.state;
  if (auto* armed = state.get<LoopState::ArmedOverdub>()) {
    remap_shared(armed->events, pair);
  } else if (auto* recording = state.get<LoopState::Recording>()) {
    remap_pads(recording->take, pair);
  } else if (auto* overdub = state.get<LoopState::OverdubRecording>()) {
    const bool take_changed = names_either(overdub->take, pair);
    remap_pads(overdub->take, pair);
    const bool base_changed = remap_shared(overdub->base_events, pair);
    if ((take_changed || base_changed) && overdub->start_position) {
      effects.push_back(::loops::SchedulerUpdate::ReplaceEvents{overdub_as_scheduled(manager, slot, *overdub), slot.index});
    }
  } else if (auto* stopped = state.get<LoopState::Stopped>()) {
    remap_shared(stopped->events, pair);
  } else if (auto* cued = state.get<LoopState::Cued>()) {
    remap_shared(cued->events, pair);
  } else if (auto* playing = state.get<LoopState::Playing>()) {
    if (remap_shared(playing->events, pair)) {
      effects.push_back(::loops::SchedulerUpdate::ReplaceEvents{
          ::loops::events_for_scheduler(slot, playing->events, playing->length), slot.index});
    }
  }
}

// Every slot's track settings of the pair first (the scheduler's lists are
// quantized with them), then its hits; one batch to the scheduler, in slot
// order.
void swap_loop_tracks(::loops::LoopManager& manager, const ChannelPair& pair) {
  LoopEffects effects;
  for (LoopSlot& slot : manager.slots()) {
    exchange(slot.track_muted, pair);
    exchange(slot.track_quantize_params, pair);
    swap_slot_hits(manager, slot, pair, effects);
  }
  manager.bridge().send(std::move(effects));
}

void swap_triggered_pads(std::array<std::set<std::uint8_t>, kSlotCount>& per_loop, const ChannelPair& pair) {
  const auto a = static_cast<std::uint8_t>(pair.a);
  const auto b = static_cast<std::uint8_t>(pair.b);
  for (std::set<std::uint8_t>& pads : per_loop) {
    const bool had_a = pads.erase(a) > 0;
    const bool had_b = pads.erase(b) > 0;
    if (had_a) pads.insert(b);
    if (had_b) pads.insert(a);
  }
}

bool swap_channels(AppState& state, std::size_t a, std::size_t b) {
  if (a >= kSlots || b >= kSlots || a == b) {
    state.ui.status = "Failed to swap channels";
    return false;
  }
  const ChannelPair pair{a, b};
  mixer::MixerState& mixer = state.services.mixer;
  const std::vector<std::size_t> reducked = swap_mixer_channels(mixer, pair);
  swap_pads(state.services.drum_pads, pair);
  swap_loop_tracks(state.services.loops, pair);
  swap_triggered_pads(state.ui.loop_triggered_pads, pair);

  audio::player::AudioPlayer* player = state.services.playback->player();
  mixer_controls::sync_channel_to_playback(a, mixer, player);
  mixer_controls::sync_channel_to_playback(b, mixer, player);
  // Channels ducked by either of the pair follow their new duck source in
  // the player too, not only in the mixer.
  for (const std::size_t channel : reducked) mixer_controls::sync_channel_to_playback(channel, mixer, player);
  mixer_controls::update_all_effective_mutes(mixer, player);

  track_pair("channels_swapped", "source_channel", a, "target_channel", b);
  state.ui.status = fmt::format("Swapped channel {} ↔ {}", labels::slot_label(a), labels::slot_label(b));
  state.ui.unsaved_changes = true;
  return true;
}

using Operation = bool (*)(AppState& state, std::size_t source, std::size_t target);
using AfterSuccess = void (*)(AppState& state, std::size_t target);

// One key of a picker: without its state the key only goes back; a chosen
// target runs the operation, and the picker then closes whatever came of it.
template <typename Modal>
KeyDisposition run_picker(const term::KeyEvent& key, AppState& state, std::optional<Modal>& modal, Operation operation,
                          AfterSuccess after_success = nullptr) {
  if (!modal) {
    state.location.back();
    return consumed();
  }
  const std::optional<std::size_t> target = chosen_target(key, state, modal);
  if (!target) return consumed();
  const bool done = operation(state, modal->source, *target);
  close(state, modal);
  if (done && after_success != nullptr) after_success(state, *target);
  return consumed();
}

}  // namespace

PickerKey picker_key(const term::KeyEvent& key, const SlotPicker& picker) {
  const std::size_t count = picker.targets.size();
  const std::size_t selected = picker.selected;
  switch (key.code.kind()) {
    case KeyCodeKind::Up:
      if (count == 0) return {};
      return {PickerKey::Kind::Move, selected == 0 || selected > count ? count - 1 : selected - 1};
    case KeyCodeKind::Down:
      if (count == 0) return {};
      return {PickerKey::Kind::Move, selected + 1 >= count ? 0 : selected + 1};
    case KeyCodeKind::Enter:
      if (const std::optional<std::size_t> target = picker.selected_target()) return {PickerKey::Kind::Run, *target};
      return {};
    case KeyCodeKind::Esc: return {PickerKey::Kind::Close};
    case KeyCodeKind::Char: {
      const std::optional<std::size_t> slot = rows::digit_slot(key.code);
      if (!slot || *slot == picker.source || std::ranges::find(picker.targets, *slot) == picker.targets.end()) return {};
      return {PickerKey::Kind::Run, *slot};
    }
    default: return {};
  }
}

void open_copy_loop(AppState& state, std::size_t source) {
  if (source >= kSlots) return;
  state.ui.copy_loop_modal = copy_loop_modal(source, state.services.loops.slots());
  if (!state.ui.copy_loop_modal) {
    state.ui.status = "No empty slots available";
    return;
  }
  state.location.navigate(Route::modal(ModalRoute::CopyLoop));
}

void open_copy_scene(AppState& state, std::size_t source) {
  if (source >= ::scenes::kSceneCount) return;
  state.ui.copy_scene_modal = copy_scene_modal(source, state.services.scenes.scenes);
  if (!state.ui.copy_scene_modal) {
    state.ui.status = "No empty scene slots available";
    return;
  }
  state.location.navigate(Route::modal(ModalRoute::CopyScene));
}

void open_swap(AppState& state, std::size_t source) {
  state.ui.swap_modal = swap_modal(std::min(source, kSlots - 1));
  state.location.navigate(Route::modal(ModalRoute::Swap));
}

KeyDisposition copy_loop(const term::KeyEvent& key, AppState& state) {
  return run_picker(key, state, state.ui.copy_loop_modal, copy_loop_slot, show_copy_on_row<Route::Loops>);
}

KeyDisposition copy_scene(const term::KeyEvent& key, AppState& state) {
  return run_picker(key, state, state.ui.copy_scene_modal, copy_scene_slot, show_copy_on_row<Route::Scenes>);
}

KeyDisposition swap(const term::KeyEvent& key, AppState& state) {
  return run_picker(key, state, state.ui.swap_modal, swap_channels);
}

}  // namespace app::handlers::modals
