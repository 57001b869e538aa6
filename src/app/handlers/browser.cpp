#include "app/handlers/browser.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "analytics/service/service.hpp"
#include "app/file_extension.hpp"
#include "app/handlers/util.hpp"
#include "app/loops/transport.hpp"
#include "app/pads.hpp"
#include "app/playback_port.hpp"
#include "app/selection.hpp"
#include "core/path.hpp"
#include "core/saturating.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"

namespace app::handlers::browser {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::handlers::browser"};
constexpr NotificationDuration kErrorDuration = NotificationDuration::of_seconds(4);
constexpr std::size_t kPageRows = 10;

enum class Layer : std::uint8_t { Pads, Loops, Scenes };

// Which of the six routes the key arrived on.
struct Place {
  Layer layer = Layer::Pads;
  bool details = false;
};

std::optional<Place> place_of(const Route& route) {
  if (const Route::Pads* pads = route.get_if<Route::Pads>()) {
    if (pads->view == PadView::Browser) return Place{Layer::Pads, false};
    if (pads->view == PadView::Details) return Place{Layer::Pads, true};
  } else if (const Route::Loops* loops = route.get_if<Route::Loops>()) {
    if (loops->view == SlotView::Browser) return Place{Layer::Loops, false};
    if (loops->view == SlotView::Details) return Place{Layer::Loops, true};
  } else if (const Route::Scenes* scenes = route.get_if<Route::Scenes>()) {
    if (scenes->view == SlotView::Browser) return Place{Layer::Scenes, false};
    if (scenes->view == SlotView::Details) return Place{Layer::Scenes, true};
  }
  return std::nullopt;
}

std::uint8_t route_index(std::size_t index) {
  return static_cast<std::uint8_t>(std::min<std::size_t>(index, kSlotCount - 1));
}

// The layer's route for its selected pad, loop slot or scene, in one of its
// views (the pads' and the slots' views share their names).
Route layer_route(Layer layer, const AppState& state, SlotView view) {
  switch (layer) {
    case Layer::Pads: {
      const PadView pad_view = view == SlotView::Root      ? PadView::Root
                               : view == SlotView::Browser ? PadView::Browser
                                                           : PadView::Details;
      return Route::Pads{route_index(state.services.mixer.selected_channel), pad_view};
    }
    case Layer::Loops: return Route::Loops{route_index(state.ui.selected_loop), view};
    case Layer::Scenes: return Route::Scenes{route_index(state.ui.selected_scene), view};
  }
  return Route{};
}

void show_error(AppState& state, std::string text) {
  state.ui.set_notification(std::move(text), state.now(), kErrorDuration);
}

// The highlighted entry became the selection: audition it when autoplay asks.
void selection_changed(AppState& state) {
  if (const std::optional<std::filesystem::path> path =
          selection::on_browser_selection_changed(state.ui, state.services, true)) {
    util::play_path_preview(*path, state.ui, state.services);
  }
}

void folder_changed(AppState& state) {
  selection_changed(state);
  selection::prefetch_analyze_current_dir(state.ui, state.services);
}

void go_up(AppState& state) {
  state.services.playback->stop_preview();
  if (core::Result<void> up = state.services.navigator.go_up(); !up) {
    kLog.error("Failed to go up directory: {}", up.error().full_message());
    analytics::service::capture_operation_error(up.error(), "FileBrowserError", "browser");
    show_error(state, fmt::format("Cannot go to parent folder: {}", up.error().full_message()));
    return;
  }
  selection::prefetch_analyze_current_dir(state.ui, state.services);
}

// Enter on a folder or the ".." row. The navigator lists the new folder
// before it shows it: a folder that cannot be listed leaves folder, history
// and selection as they were, so the rows on screen still match the folder.
void enter_folder(const fs::FsEntry& entry, AppState& state) {
  const std::filesystem::path target = entry.path;
  if (core::Result<bool> entered = state.services.navigator.enter_selected(); !entered) {
    kLog.error("Failed to enter directory '{}': {}", core::path_text(target), entered.error().full_message());
    show_error(state, fmt::format("Cannot open folder: {}", entered.error().full_message()));
    return;
  }
  folder_changed(state);
}

// The waiting pad got its file: its channel editor when one is open, else
// the pad.
void show_assigned_pad(std::size_t pad, AppState& state) {
  const std::uint8_t index = route_index(pad);
  if (state.ui.channel_detail) {
    state.location.replace(Route::Channel{index, false});
  } else {
    state.location.replace(Route::Pads{index, PadView::Root});
  }
}

void assign_pending(std::size_t pad, const fs::FsEntry& entry, AppState& state) {
  state.services.playback->stop_preview();
  pads::assign_sample_to_channel(pad, entry.path, entry.name, state);
  state.ui.remote_load_channel.reset();
  show_assigned_pad(pad, state);
}

void enter(Place place, AppState& state) {
  const fs::FsEntry* selected = state.services.navigator.selected_entry();
  if (selected == nullptr) return;
  const fs::FsEntry entry = *selected;
  if (entry.kind != fs::EntryKind::Audio) {
    enter_folder(entry, state);
  } else if (const std::optional<std::size_t> pending = state.ui.remote_load_channel) {
    assign_pending(*pending, entry, state);
  } else {
    selection::update_decoded_for_path_preview(entry.path, state.ui, state.services);
    state.location.replace(layer_route(place.layer, state, SlotView::Details));
  }
}

void leave(Place place, AppState& state) {
  state.ui.remote_load_channel.reset();
  state.services.playback->stop_preview();
  if (const std::optional<std::size_t> channel = std::exchange(state.ui.channel_return, std::nullopt)) {
    state.ui.channel_detail = mixer::ChannelDetailState::open(*channel);
    state.location.navigate(Route::Channel{route_index(*channel), false});
    return;
  }
  state.location.replace(layer_route(place.layer, state, SlotView::Root));
}

// Up, Down, PageUp: the selection moves (clamped) when there is a list, and
// the selection step runs even for an empty one.
void move_selection(AppState& state, std::ptrdiff_t rows) {
  fs::FsNavigator& navigator = state.services.navigator;
  if (!navigator.entries().empty()) {
    const std::size_t now = navigator.selected();
    const std::size_t step = static_cast<std::size_t>(rows < 0 ? -rows : rows);
    navigator.select(rows < 0 ? now - std::min(now, step) : now + step);
  }
  selection_changed(state);
}

bool loop_wants_pads(const AppState& state) {
  const loops::LoopManager& loops = state.services.loops;
  return loops.is_any_armed() || loops.recording_slot().has_value();
}

// Asks for the full decode of the sample that pad `pad` now has, if any.
void request_pad_decode(std::size_t pad, AppState& state) {
  if (const std::optional<std::filesystem::path>& sample = state.services.drum_pads.pad(pad).path) {
    state.services.playback->request_decode_with_mode(*sample, playback::DecodeMode::Full);
  }
}

// A digit: while a loop is armed or records it plays the pad, else it puts
// the selected audio file on the pad and asks for its full decode.
void digit(std::size_t pad, AppState& state) {
  if (loop_wants_pads(state)) {
    util::trigger_pad(pad, state);
    return;
  }
  const fs::FsEntry* selected = state.services.navigator.selected_entry();
  if (selected == nullptr || selected->kind != fs::EntryKind::Audio) return;
  const fs::FsEntry entry = *selected;
  pads::assign_sample_to_channel(pad, entry.path, entry.name, state);
  request_pad_decode(pad, state);
}

// `t` and `c`: the file's trim view. The route goes to it even when the file
// is not decoded yet; "File not yet decoded" then shows and the next key
// goes back.
void open_trim(std::filesystem::path path, AppState& state) {
  util::open_trim_view(path, state);
  state.location.navigate(Route::Trim{std::move(path)});
}

void flip_loop_mode(const std::filesystem::path& path, AppState& state) {
  sample_type::SampleTypeManager& types = state.services.sample_types;
  const bool loop_mode = !types.get_loop_mode(path).value_or(false);
  types.set_loop_mode(path, loop_mode);
  state.ui.status = fmt::format("loop: {}", loop_mode ? "on" : "off");
}

const fs::FsEntry* selected_audio(const AppState& state) {
  const fs::FsEntry* entry = state.services.navigator.selected_entry();
  return entry != nullptr && entry->kind == fs::EntryKind::Audio ? entry : nullptr;
}

// '1' to '9' are pads 0 to 8, '0' the tenth pad.
std::optional<std::size_t> pad_of_digit(char32_t c) {
  if (c < U'0' || c > U'9') return std::nullopt;
  return c == U'0' ? std::size_t{9} : static_cast<std::size_t>(c - U'1');
}

KeyDisposition character(char32_t c, bool shift, AppState& state, const fs::FileSystem& files) {
  if (c == U'*' || (c == U'8' && shift)) {
    if (const fs::FsEntry* entry = state.services.navigator.selected_entry()) {
      const std::filesystem::path path = entry->path;
      toggle_star(path, state, files);
    }
    return KeyDisposition::consumed();
  }
  if (const std::optional<std::size_t> pad = pad_of_digit(c)) {
    if (shift) return KeyDisposition::not_consumed();
    digit(*pad, state);
    return KeyDisposition::consumed();
  }
  if (c == U' ') {
    util::handle_space_browser(state);
    return KeyDisposition::consumed();
  }
  if (c == U'l') {
    if (const fs::FsEntry* entry = selected_audio(state)) {
      const std::filesystem::path path = entry->path;
      flip_loop_mode(path, state);
    }
    return KeyDisposition::consumed();
  }
  if (c == U't' || c == U'c') {
    if (const fs::FsEntry* entry = selected_audio(state)) open_trim(entry->path, state);
    return KeyDisposition::consumed();
  }
  return KeyDisposition::not_consumed();
}

KeyDisposition list_key(const term::KeyEvent& key, Place place, AppState& state, const fs::FileSystem& files) {
  using term::KeyCodeKind;
  switch (key.code.kind()) {
    case KeyCodeKind::Backspace:
    case KeyCodeKind::Left: go_up(state); return KeyDisposition::consumed();
    case KeyCodeKind::Enter:
    case KeyCodeKind::Right: enter(place, state); return KeyDisposition::consumed();
    case KeyCodeKind::Up: move_selection(state, -1); return KeyDisposition::consumed();
    case KeyCodeKind::Down: move_selection(state, 1); return KeyDisposition::consumed();
    case KeyCodeKind::PageUp: move_selection(state, -static_cast<std::ptrdiff_t>(kPageRows)); return KeyDisposition::consumed();
    case KeyCodeKind::PageDown:
      // Unlike the other moves, an empty list skips the selection step.
      if (!state.services.navigator.entries().empty()) move_selection(state, static_cast<std::ptrdiff_t>(kPageRows));
      return KeyDisposition::consumed();
    case KeyCodeKind::Esc: leave(place, state); return KeyDisposition::consumed();
    case KeyCodeKind::Char:
      return character(key.code.value(), term::has(key.modifiers, term::KeyModifiers::Shift), state, files);
    default: return KeyDisposition::not_consumed();
  }
}

// The selected file when the details pane holds its decoded audio.
std::optional<std::filesystem::path> details_audio_file(const AppState& state) {
  const AppUiState& ui = state.ui;
  if (!ui.selected_audio || !ui.selected_path || !core::same_path(ui.selected_audio->path, *ui.selected_path)) {
    return std::nullopt;
  }
  return ui.selected_path;
}

// The three keys of a details route that act before the list keys; none
// when the key is a list key there.
std::optional<KeyDisposition> details_key(const term::KeyEvent& key, Place place, AppState& state) {
  switch (key.code.kind()) {
    case term::KeyCodeKind::Esc: leave(place, state); return KeyDisposition::consumed();
    case term::KeyCodeKind::Left:
      state.location.replace(layer_route(place.layer, state, SlotView::Browser));
      return KeyDisposition::consumed();
    case term::KeyCodeKind::Enter:
      // The loops layer's Enter opens the sequence editor of the selected
      // slot, whatever the slot holds; the pads layer's opens the trim view of
      // the file whose decoded audio the pane shows. Otherwise, as on the
      // scenes layer, it is the list's Enter.
      if (place.layer == Layer::Loops) {
        state.ui.sequence_editor.open = true;
        state.location.navigate(Route::Loops{static_cast<std::uint8_t>(state.ui.selected_loop), SlotView::Editor});
        return KeyDisposition::consumed();
      }
      if (place.layer == Layer::Pads) {
        if (const std::optional<std::filesystem::path> shown = details_audio_file(state)) {
          open_trim(*shown, state);
          return KeyDisposition::consumed();
        }
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

KeyDisposition browser(const term::KeyEvent& key, AppState& state, const Route& route, const fs::FileSystem& files) {
  const std::optional<Place> place = place_of(route);
  if (!place) return KeyDisposition::not_consumed();
  if (place->details) {
    if (std::optional<KeyDisposition> handled = details_key(key, *place, state)) return std::move(*handled);
  }
  return list_key(key, *place, state, files);
}

void toggle_star(const std::filesystem::path& path, AppState& state, const fs::FileSystem& files) {
  stars::store::StarStore& stars = state.services.stars;
  const bool starred = stars.toggle(path);
  analytics::service::track(analytics::event::AnalyticsEvent(starred ? "file_starred" : "file_unstarred")
                                .prop("file_extension", file_extension_property(path)));
  if (core::Result<void> saved = stars.save(files); !saved) {
    const std::string reason = saved.error().full_message();
    kLog.error("Failed to save star state: {}", reason);
    analytics::service::capture_operation_error(saved.error(), "StarSaveError", "browser");
    state.ui.status = fmt::format("Failed to save star: {}", reason);
    show_error(state, fmt::format("Could not save star: {}", reason));
    return;
  }
  state.ui.status = starred ? "Starred" : "Removed star";
}

// --- The flatten view

namespace {

// The flat list's selection step: the selected file becomes the selection
// and plays when autoplay asks. It runs even when the index did not move.
void flatten_selection_changed(AppState& state) {
  if (const std::optional<std::filesystem::path> path = selection::on_flatten_selection_changed(state.ui, state.services)) {
    util::play_path_preview(*path, state.ui, state.services);
  }
}

void flatten_move_up(AppState& state, std::size_t rows) {
  FlattenState& list = *state.ui.flatten;
  list.selected = core::saturating_sub(list.selected, rows);
  flatten_selection_changed(state);
}

void flatten_move_down(AppState& state) {
  FlattenState& list = *state.ui.flatten;
  if (const std::size_t moved = core::saturating_add(list.selected, std::size_t{1}); moved < list.entries.size()) {
    list.selected = moved;
  }
  flatten_selection_changed(state);
}

// Unlike the other moves, an empty list skips the selection step.
void flatten_page_down(AppState& state) {
  FlattenState& list = *state.ui.flatten;
  if (list.entries.empty()) return;
  list.selected = std::min(core::saturating_add(list.selected, kPageRows), list.entries.size() - 1);
  flatten_selection_changed(state);
}

// Enter with a pad waiting for a sample: the selected file goes on it and is
// decoded in full for playing.
KeyDisposition flatten_enter(AppState& state, const fs::FileSystem& files) {
  const std::optional<std::size_t> pending = state.ui.remote_load_channel;
  if (!pending) return KeyDisposition::not_consumed();
  const fs::FsEntry* selected = state.ui.flatten->selected_entry();
  if (selected == nullptr) return KeyDisposition::consumed();
  const fs::FsEntry entry = *selected;
  state.services.playback->stop_preview();
  pads::assign_sample_to_channel(*pending, entry.path, entry.name, state, files);
  request_pad_decode(*pending, state);
  state.ui.remote_load_channel.reset();
  show_assigned_pad(*pending, state);
  return KeyDisposition::consumed();
}

void flatten_escape(AppState& state) {
  state.services.playback->stop_preview();
  state.ui.remote_load_channel.reset();
  state.ui.flatten.reset();
  // The selection follows the browser's entry again. Left on the flat list's
  // file, the details pane would name the browser's file but show, and let
  // Enter edit, the other one. Nothing is auditioned.
  selection::on_browser_selection_changed(state.ui, state.services, /*allow_autoplay=*/false);
  state.ui.status = "flatten: off";
  state.location.back();
}

void flatten_digit(std::size_t pad, AppState& state, const fs::FileSystem& files) {
  if (loop_wants_pads(state)) {
    util::trigger_pad(pad, state);
    return;
  }
  const fs::FsEntry* selected = state.ui.flatten->selected_entry();
  if (selected == nullptr) return;
  const fs::FsEntry entry = *selected;
  pads::assign_sample_to_channel(pad, entry.path, entry.name, state, files);
  request_pad_decode(pad, state);
}

// An armed slot starts recording; an armed overdub starts with its loop
// scheduled at the session clock, so the loop sounds under the take.
void start_lowest_armed(AppState& state) {
  ::loops::LoopManager& loops = state.services.loops;
  for (const ::loops::LoopSlot& slot : loops.slots()) {
    if (!slot.state.is_armed()) continue;
    if (slot.state.is<::loops::LoopState::ArmedOverdub>()) {
      loops.start_overdub_playback(slot.index, playback_port(state).session_position());
    } else {
      loops.start_armed_recording(slot.index);
    }
    state.ui.status = fmt::format("loop {}: recording", labels::slot_label(slot.index));
    return;
  }
}

// Unlike the browser's Space, a file plays as an audition from the list.
void flatten_space(AppState& state) {
  const ::loops::LoopManager& loops = state.services.loops;
  if (loops.is_any_armed()) {
    start_lowest_armed(state);
    return;
  }
  if (loops.is_any_cued() || loops.is_any_playing()) {
    app::loops::toggle_transport(state);
    return;
  }
  const fs::FsEntry* selected = state.ui.flatten->selected_entry();
  if (selected == nullptr) return;
  const std::filesystem::path path = selected->path;
  playback::PlaybackService& playback = *state.services.playback;
  if (playback.is_path_playing_anywhere(path)) {
    playback.stop_path(path);
    state.ui.status = "stopped";
    return;
  }
  util::play_path_preview(path, state.ui, state.services);
}

KeyDisposition flatten_character(char32_t c, bool shift, AppState& state, const fs::FileSystem& files) {
  const fs::FsEntry* selected = state.ui.flatten->selected_entry();
  const std::optional<std::filesystem::path> path = selected ? std::optional(selected->path) : std::nullopt;
  // '*' arrives as Shift+'8' from some terminals: the star row comes before
  // the shifted digits.
  if (c == U'*' || (c == U'8' && shift)) {
    if (path) toggle_star(*path, state, files);
    return KeyDisposition::consumed();
  }
  if (const std::optional<std::size_t> pad = pad_of_digit(c)) {
    if (shift) return KeyDisposition::not_consumed();
    flatten_digit(*pad, state, files);
    return KeyDisposition::consumed();
  }
  if (c == U' ') {
    flatten_space(state);
    return KeyDisposition::consumed();
  }
  if (c == U'l') {
    if (path) flip_loop_mode(*path, state);
    return KeyDisposition::consumed();
  }
  if (c == U't' || c == U'c') {
    if (path) open_trim(*path, state);
    return KeyDisposition::consumed();
  }
  return KeyDisposition::not_consumed();
}

}  // namespace

KeyDisposition flatten(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  using term::KeyCodeKind;
  if (!state.ui.flatten) {
    state.location.back();
    return KeyDisposition::consumed();
  }
  switch (key.code.kind()) {
    case KeyCodeKind::Enter: return flatten_enter(state, files);
    case KeyCodeKind::Up: flatten_move_up(state, 1); return KeyDisposition::consumed();
    case KeyCodeKind::Down: flatten_move_down(state); return KeyDisposition::consumed();
    case KeyCodeKind::PageUp: flatten_move_up(state, kPageRows); return KeyDisposition::consumed();
    case KeyCodeKind::PageDown: flatten_page_down(state); return KeyDisposition::consumed();
    case KeyCodeKind::Esc: flatten_escape(state); return KeyDisposition::consumed();
    case KeyCodeKind::Char:
      return flatten_character(key.code.value(), term::has(key.modifiers, term::KeyModifiers::Shift), state, files);
    default: return KeyDisposition::not_consumed();
  }
}

}  // namespace app::handlers::browser
