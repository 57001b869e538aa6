/*
 * Plays files, pads and chops, starts armed loop takes, and opens the modals and the trim view for
 * the key handlers. A pad or chop hit first starts what is armed, then is recorded into the loops
 * and marked for the display, and last goes to the playback port for its sound. The overloads
 * without a port make one from the state and pass it on. The loop slots' states steer a hit, so
 * they are summarised before a take starts and again after. Results reach the user mostly as
 * status text or a notification.
 */
#include "app/handlers/util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/service/service.hpp"
#include "app/file_extension.hpp"
#include "app/loops/transport.hpp"
#include "app/loops/record.hpp"
#include "app/pads/stretch_ratio.hpp"
#include "logging/log.hpp"
#include "app/playback_port.hpp"
#include "app/confirm.hpp"
#include "core/path.hpp"
#include "core/saturating.hpp"
#include "drum_pads/state.hpp"
#include "labels/labels.hpp"
#include "loops/quantize_controller.hpp"
#include "playback/messages.hpp"
#include "trim/points.hpp"

namespace app::handlers::util {

// Loop mode and trim points come from what is stored for the file, and a file with no stored loop
// mode plays once. `preview` changes only how the file is decoded.
void play_path_internal(const std::filesystem::path& path, AppUiState& ui, AppServices& services, bool preview) {
  playback::PlaybackService& playback = *services.playback;
  if (playback.player() == nullptr) {
    ui.status = "audio: output device unavailable";
    return;
  }
  const bool looped = services.sample_types.get_loop_mode(path).value_or(false);
  const std::optional<trim::TrimPoints> trim = services.sample_types.get_trim_points(path);
  const playback::DecodeMode mode = preview ? playback::DecodeMode::Fast : playback::DecodeMode::Full;
  // Three outcomes are told apart: an error, false while the file is still being decoded, and true
  // when it plays.
  const core::Result<bool> started = playback.play_with_mode(path, looped, trim, mode);
  if (!started) {
    ui.status = fmt::format("play error: {}", started.error().full_message());
  } else if (!*started) {
    ui.status = "decoding…";
  } else {
    ui.status = looped ? "playing (loop)" : "playing";
  }
}

void play_path_preview(const std::filesystem::path& path, AppUiState& ui, AppServices& services) {
  // Tracked before the attempt, so the event counts previews asked for, including those that fail
  // to play.
  analytics::service::track(
      analytics::event::AnalyticsEvent("file_previewed").prop("file_extension", file_extension_property(path)));
  play_path_internal(path, ui, services, true);
}

namespace {

// Goes in slot order, so with several armed slots the earliest one wins.
std::optional<std::size_t> first_armed_slot(const loops::LoopManager& loops) {
  for (const loops::LoopSlot& slot : loops.slots()) {
    if (slot.state.is_armed()) return slot.index;
  }
  return std::nullopt;
}

// An armed overdub starts as a pad hit starts it: its loop is registered
// with the scheduler at the session clock and keeps sounding under the take.
void start_armed_slot(std::size_t slot, AppState& state) {
  loops::LoopManager& loops = state.services.loops;
  if (loops.slots()[slot].state.is<loops::LoopState::ArmedOverdub>()) {
    loops.start_overdub_playback(slot, playback_port(state).session_position());
  } else {
    loops.start_armed_recording(slot);
  }
  state.ui.status = fmt::format("loop {}: recording", labels::slot_label(slot));
  state.ui.set_notification("ENTER to save, ESC to clear", state.now(), NotificationDuration::of_seconds(2));
}

}  // namespace

// Space does the first of these that applies: start an armed take, toggle the loop transport when
// a loop is cued or playing, or play or stop the selected audio file. While loops are cued or
// playing, the selected file is therefore not reached.
void handle_space_browser(AppState& state) {
  const loops::LoopManager& loops = state.services.loops;
  if (const std::optional<std::size_t> armed = first_armed_slot(loops)) {
    start_armed_slot(*armed, state);
    return;
  }
  if (loops.is_any_cued() || loops.is_any_playing()) {
    app::loops::toggle_transport(state);
    return;
  }
  const fs::FsEntry* entry = state.services.navigator.selected_entry();
  if (entry == nullptr || entry->kind != fs::EntryKind::Audio) return;
  playback::PlaybackService& playback = *state.services.playback;
  if (playback.is_path_playing_anywhere(entry->path)) {
    playback.stop_path(entry->path);
    state.ui.status = "stopped";
    return;
  }
  // A copy, since `entry` points to an entry the navigator owns.
  const std::filesystem::path path = entry->path;
  play_path_internal(path, state.ui, state.services, false);
}


namespace {

// A slot or track quantized for the first time takes the session's default
// settings, as one undo step that the scheduler hears of at once.
loops::QuantizeParams params_or_defaults(std::optional<loops::QuantizeParams>& params, std::size_t slot,
                                         AppState& state) {
  if (!params) {
    // The undo state has to be taken before the assignment, or undo would bring back the new
    // settings. A slot or track that already has settings skips this block, so reopening its modal
    // adds no undo step and leaves the session unchanged.
    state.services.loops.save_state_for_undo(slot);
    params = state.ui.quantize_params;
    loops::notify_quantize_change(state.services.loops, slot);
    state.ui.unsaved_changes = true;
  }
  return *params;
}

void show_quantize_modal(AppState& state, QuantizeTarget target, std::size_t slot, std::size_t track,
                         loops::QuantizeParams params) {
  state.ui.quantize_modal = QuantizeModalState{target, slot, track, QuantizeRow::Grid, params};
  state.ui.status = "Quantize";
}

}  // namespace

void open_quantize_modal(std::size_t slot, AppState& state) {
  if (slot >= loops::kSlotCount) return;
  loops::LoopSlot& loop = state.services.loops.slots()[slot];
  const loops::QuantizeParams params = params_or_defaults(loop.loop_quantize_params, slot, state);
  show_quantize_modal(state, QuantizeTarget::Loop, slot, 0, params);
}

void open_track_quantize_modal(std::size_t slot, std::size_t track, AppState& state) {
  // Both indices are checked before either is used, and an invalid one opens nothing.
  if (slot >= loops::kSlotCount || track >= loops::kTrackCount) return;
  loops::LoopSlot& loop = state.services.loops.slots()[slot];
  const loops::QuantizeParams params = params_or_defaults(loop.track_quantize_params[track], slot, state);
  show_quantize_modal(state, QuantizeTarget::Track, slot, track, params);
}


namespace {

constexpr logging::Logger kUtilLog{"velko_sampler::app::handlers::util"};
constexpr NotificationDuration kHintDuration = NotificationDuration::of_seconds(2);
constexpr std::string_view kRecordingHint = "ENTER to save, ESC to clear";

// A summary of the slot states taken in one pass. It is a snapshot: once a take or a cued loop has
// been started it is out of date, and a new one is needed.
struct SlotCensus {
  std::optional<std::size_t> first_armed;          // Armed
  std::optional<std::size_t> first_armed_overdub;  // ArmedOverdub
  bool recording = false;                          // Recording or OverdubRecording
  bool cued = false;
  bool playing = false;
  // Turns false on the first slot that is in another state; its negation is what the hit functions
  // call engaged.
  bool stopped_or_empty_only = true;

  bool armed() const { return first_armed || first_armed_overdub; }
  bool recording_or_armed() const { return recording || armed(); }
};

SlotCensus take_census(const loops::LoopManager& manager) {
  SlotCensus census;
  for (const loops::LoopSlot& slot : manager.slots()) {
    const loops::LoopState& s = slot.state;
    // Keeps the first match in slot order: with slots 2 and 5 Armed, first_armed is 2.
    if (s.is<loops::LoopState::Armed>() && !census.first_armed) census.first_armed = slot.index;
    if (s.is<loops::LoopState::ArmedOverdub>() && !census.first_armed_overdub) census.first_armed_overdub = slot.index;
    census.recording = census.recording || s.is_recording();
    census.cued = census.cued || s.is<loops::LoopState::Cued>();
    census.playing = census.playing || s.is<loops::LoopState::Playing>();
    if (!s.is<loops::LoopState::Empty>() && !s.is<loops::LoopState::Stopped>()) census.stopped_or_empty_only = false;
  }
  return census;
}

// Sets one onboarding flag the first time a hit is recorded; the flag stays
// set in memory when the save fails.
void mark_onboarding_flag(bool& flag, settings::SettingsConfig& settings) {
  // Hits come often; this return limits the settings write to the first one.
  if (flag) return;
  flag = true;
  if (core::Result<void> saved = settings.save(); !saved) {
    kUtilLog.warn("Failed to save onboarding progress: {}", saved.error().full_message());
  }
}

// A hit the interface shows: the pad's last-hit instant and a mark in its
// output history.
void mark_hit(std::size_t pad, AppState& state) {
  state.services.drum_pads.pad(pad).last_trigger = state.now();
  state.services.output_buffer.push_trigger_mark(pad);
}

// Without an audio player no pad counts as sounding.
bool pad_sounding(std::size_t pad, const AppState& state) {
  const audio::player::AudioPlayer* player = state.services.playback->player();
  return player != nullptr && player->is_pad_playing(pad);
}

// A pad marked missing is looked at again: a file that is back plays and
// loses its mark.
bool sample_present(drum_pads::DrumPad& pad, const std::filesystem::path& path, AppUiState& ui) {
  // A pad not marked missing is accepted without looking at the disk, which keeps file access out
  // of ordinary hits.
  if (!pad.missing) return true;
  if (!drum_pads::file_metadata_readable(path)) {
    ui.status = fmt::format("File not found: {}", pad.name.value_or("sample"));
    return false;
  }
  pad.missing = false;
  return true;
}

// Writes a status only for an error or a wait; when the sound starts at once the old text stays.
void report_play(const core::Result<bool>& played, std::string_view error_prefix, audio::stems::StemType stem,
                 AppUiState& ui) {
  if (!played) {
    ui.status = fmt::format("{} error: {}", error_prefix, played.error().full_message());
  } else if (!*played) {
    ui.status = pad_waiting_text(stem);
  }
}

}  // namespace

std::string pad_waiting_text(audio::stems::StemType stem) {
  if (stem == audio::stems::StemType::All) return "decoding pad…";
  return fmt::format("Separating {}…", audio::stems::label(stem));
}

// With the chop gate on, a chop ends at the next marker; with the gate off, or after the last
// marker, it runs to the trim end, if there is one. With markers at 1000 and 5000 and a trim end
// of 9000, the chop at 1000 ends at 5000 when gated and at 9000 when not; the chop at 5000 ends at
// 9000 either way.
std::optional<std::uint64_t> chop_region_end(const sample_type::SampleTypeManager& types,
                                             const std::filesystem::path& sample, const trim::ChopMarkers& markers,
                                             std::uint64_t start) {
  if (types.get_chop_gate(sample).value_or(false)) {
    if (const std::optional<std::uint64_t> next = markers.next_after(start)) return next;
  }
  const std::optional<trim::TrimPoints> trim = types.get_trim_points(sample);
  return trim ? trim->end_sample : std::nullopt;
}

bool start_armed_recording_if_needed(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  return start_armed_recording_if_needed(state, playback);
}

// Returns whether any slot was beyond Empty or Stopped when the hit came, judged before anything
// is started. An armed slot counts, so the hit that starts a take is also recorded into it.
bool start_armed_recording_if_needed(AppState& state, PlaybackPort& playback) {
  loops::LoopManager& manager = state.services.loops;
  const SlotCensus census = take_census(manager);
  const bool engaged = !census.stopped_or_empty_only;
  // Cued loops start along with the take when nothing is playing yet. This comes before the take
  // is started, while the census still describes the slots.
  if (!census.playing && census.cued && census.armed()) manager.play_all_cued(playback.session_position());
  // While a take is being recorded, armed slots keep waiting.
  if (census.recording || !census.armed()) return engaged;
  // One Armed and one ArmedOverdub slot may both start on the same hit; further armed slots stay
  // armed.
  if (census.first_armed) manager.start_armed_recording(*census.first_armed);
  if (census.first_armed_overdub) {
    manager.start_overdub_playback(*census.first_armed_overdub, playback.session_position());
  }
  state.ui.set_notification(std::string(kRecordingHint), state.now(), kHintDuration);
  return engaged;
}

void trigger_pad(std::size_t pad, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  trigger_pad(pad, state, playback);
}

// Armed loops start before the pad is examined, so a hit on a pad without a sample can begin a
// take too. Recording comes before the play request, because whether the pad already sounds
// decides if the hit is recorded at all.
void trigger_pad(std::size_t pad, AppState& state, PlaybackPort& playback) {
  const bool engaged = start_armed_recording_if_needed(state, playback);
  // Loops that merely play also make `engaged` true, so a second census asks whether a take is
  // running or armed before the onboarding step is marked.
  if (engaged && take_census(state.services.loops).recording_or_armed()) {
    mark_onboarding_flag(state.ui.settings.onboarding.notes_recorded, state.ui.settings);
  }
  // This runs before the range check, so the clamp is what keeps the selected channel a valid
  // index. A pad without a sample can be selected this way.
  if (state.ui.pad_jump) state.services.mixer.selected_channel = std::min(pad, drum_pads::kPadCount - 1);
  if (pad >= drum_pads::kPadCount) return;
  drum_pads::DrumPad& record = state.services.drum_pads.pad(pad);
  if (!record.path) return;
  // A copy, so that the path does not depend on the pad record while the calls below change the
  // state.
  const std::filesystem::path sample = *record.path;
  if (!sample_present(record, sample, state.ui)) return;

  const sample_type::SampleTypeManager& types = state.services.sample_types;
  const bool loop_mode = types.get_loop_mode(sample).value_or(false);
  const std::optional<trim::TrimPoints> trim = types.get_trim_points(sample);
  const auto pad_index = static_cast<std::uint8_t>(pad);
  // Stays empty for a pad not in loop mode, which is then played without a stretch ratio.
  std::optional<float> ratio;
  if (loop_mode) {
    // The player toggles a sounding loop-mode pad off, so that hit is not
    // recorded.
    if (engaged && !pad_sounding(pad, state)) app::loops::record_trigger(pad_index, std::nullopt, state, playback);
    ratio = app::pads::calculate_stretch_ratio(pad, sample, trim, state, playback);
  } else if (engaged) {
    app::loops::record_trigger(pad_index, std::nullopt, state, playback);
  }
  mark_hit(pad, state);
  state.ui.loop_cycle_counts[pad] = 0;

  const audio::stems::StemType stem = state.services.mixer.channels[pad].stem;
  // Looping is asked for only when loops are engaged as well: a loop-mode pad hit while all slots
  // are Empty or Stopped is sent as not looped.
  report_play(playback.play_pad(pad, sample, engaged && loop_mode, trim, ratio, stem), "pad", stem, state.ui);
}

void trigger_chop(std::size_t pad, std::size_t chop, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  trigger_chop(pad, chop, state, playback);
}

// Follows the same order as a pad hit, but the sound is one region of the sample, neither looped
// nor stretched. A missing sample or an unset chop ends it with a status text, after any armed
// take has started.
void trigger_chop(std::size_t pad, std::size_t chop, AppState& state, PlaybackPort& playback) {
  const bool engaged = start_armed_recording_if_needed(state, playback);
  if (engaged && take_census(state.services.loops).recording_or_armed()) {
    mark_onboarding_flag(state.ui.settings.onboarding.chops_recorded, state.ui.settings);
  }
  // A null record stands for a pad out of range, so that it shares the message of a pad without a
  // sample.
  const drum_pads::DrumPad* record = pad < drum_pads::kPadCount ? &state.services.drum_pads.pad(pad) : nullptr;
  if (record == nullptr || !record->path) {
    state.ui.status = "no sample on channel";
    return;
  }
  const std::filesystem::path sample = *record->path;
  const sample_type::SampleTypeManager& types = state.services.sample_types;
  const std::optional<trim::ChopMarkers> markers = types.get_chop_markers(sample);
  // The range test must come before the marker is read, since `chop` indexes the array.
  if (!markers || chop >= trim::kChopCount || !markers->markers[chop]) {
    state.ui.status = fmt::format("chop {} not set", chop);
    return;
  }
  // The chop replaces whatever the pad plays or waits to play.
  playback.stop_pad(pad);
  // Only a chop of the selected channel is noted as the playing one; a hit on another pad leaves
  // the value alone.
  if (state.services.mixer.selected_channel == pad) state.ui.playing_chop = chop;
  if (engaged) {
    app::loops::record_trigger(static_cast<std::uint8_t>(pad), static_cast<std::uint8_t>(chop), state, playback);
  }
  const std::uint64_t start = *markers->markers[chop];
  // The marker replaces the trim start, while the trim end may still close the region.
  const trim::TrimPoints region{start, chop_region_end(types, sample, *markers, start)};
  mark_hit(pad, state);

  const audio::stems::StemType stem = state.services.mixer.channels[pad].stem;
  report_play(playback.play_pad(pad, sample, /*looped=*/false, region, std::nullopt, stem), "chop", stem, state.ui);
}

namespace {

struct TransitionText {
  std::string_view status;  // empty: the status text stays
  std::string_view hint;    // empty: no hint
};

// The views point to string constants, so they stay valid after the return. NoChange yields two
// empty texts, with which apply_transition leaves both the status and the notification alone.
TransitionText transition_text(loops::LoopTransition transition) {
  using T = loops::LoopTransition;
  switch (transition) {
    case T::TakeDiscarded: return {"take discarded", "Take discarded, ready to re-record"};
    case T::RecordingCancelled: return {"cancelled", "Recording cancelled"};
    case T::PlaybackResumed: return {"playing", "Playback resumed"};
    case T::RecordingStopped: return {"stopped", "Recording stopped"};
    case T::TakeCleared: return {"take discarded", "Take cleared, still recording"};
    case T::OverdubStarted: return {"overdubbing", kRecordingHint};
    case T::Stopped: return {"stopped", "Stopped"};
    case T::Playing: return {"playing", {}};
    case T::Disarmed: return {"disarmed", "Disarmed"};
    case T::Armed: return {"armed", "Press any pad [0-9] to begin recording"};
    case T::RecordingStarted: return {"recording", kRecordingHint};
    case T::NoChange: return {{}, {}};
  }
  return {{}, {}};
}

// Counts distinct slots, not armings. Each slot owns one bit: with only slot 0 armed so far the
// mask is 1, and arming slot 3 adds 8, giving 9 and a count of 2. Arming slot 3 again returns
// early without a save.
void count_armed_slot(std::size_t slot, settings::SettingsConfig& settings) {
  if (slot >= loops::kSlotCount) return;
  settings::OnboardingConfig& onboarding = settings.onboarding;
  const auto bit = static_cast<std::uint16_t>(1U << slot);
  if ((onboarding.loops_armed_mask & bit) != 0) return;
  onboarding.loops_armed_mask = static_cast<std::uint16_t>(onboarding.loops_armed_mask | bit);
  // Recomputed from the mask and not incremented, so the two cannot drift apart.
  onboarding.loops_armed_count = static_cast<std::uint8_t>(std::popcount(onboarding.loops_armed_mask));
  settings.save_or_warn();
}

}  // namespace

void apply_transition(AppState& state, loops::LoopTransition transition, std::size_t slot) {
  const TransitionText text = transition_text(transition);
  if (!text.status.empty()) state.ui.status = fmt::format("loop {}: {}", labels::slot_label(slot), text.status);
  if (!text.hint.empty()) state.ui.set_notification(std::string(text.hint), state.now(), kHintDuration);
  if (transition == loops::LoopTransition::Armed) count_armed_slot(slot, state.ui.settings);
}

// Opens only when decoded audio is at hand and does not wait for it. On false the status text
// tells why and any trim view already in the state is untouched.
bool open_trim_view(const std::filesystem::path& path, AppState& state) {
  const audio::decode::DecodedAudio* decoded = state.services.playback->get_decoded(path);
  if (decoded == nullptr) {
    // A file deleted since it was listed or put on a pad will never decode:
    // say so instead of asking the user to wait.
    state.ui.status = drum_pads::file_metadata_readable(path)
                          ? std::string("File not yet decoded")
                          : fmt::format("File not found: {}", core::file_name(path).value_or("sample"));
    return false;
  }
  const double seconds = std::chrono::duration<double>(decoded->duration).count();
  TrimViewState view;
  view.path = path;
  // Frames are duration times sample rate: 2.5 seconds at 48000 give 120000. The product is a
  // floating-point number, and the saturating cast clamps a value that the integer type cannot
  // hold.
  view.total_frames = core::saturating_cast<std::uint64_t>(seconds * decoded->sample_rate);
  view.duration_secs = static_cast<float>(seconds);
  view.sample_rate = decoded->sample_rate;
  view.looping = state.services.sample_types.get_loop_mode(path).value_or(false);
  state.ui.trim_view = std::move(view);
  state.ui.status = "Trim view";
  return true;
}

void open_loop_clear_confirm(std::size_t slot, AppState& state) {
  // The texts are built from the action, so this must happen before it is moved into the state.
  // The loop itself is left alone here; the pending action carries the slot until the modal is
  // answered.
  PendingAction action = PendingAction::ClearLoop{slot};
  state.ui.show_confirm_modal(confirm_texts(action, ConfirmOpener{}));
  state.ui.set_pending_action(std::move(action));
}

}  // namespace app::handlers::util
