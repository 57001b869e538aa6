/*
 * Maps keys to trim actions and carries them out on state.ui.trim_view, the sample type store and
 * the playback service. The cursor and the scroll position are fractions of the file, while trim
 * points and markers are stored as frames, so values are converted on the way in and out. Playback
 * is started with a region built by trim_play_region, and play_start remembers the start that was
 * used, so that the same region can be built again to ask for the progress. Leaving closes the
 * view first and then decides where the file and the route go.
 */
#include "app/modals/trim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/pads.hpp"
#include "app/tick.hpp"
#include "core/path.hpp"
#include "core/saturating.hpp"
#include "ui/trim_view.hpp"

namespace app::modals::trim {
namespace {

using Kind = TrimAction::Kind;
using ::trim::TrimPoints;

constexpr std::size_t kPadCount = drum_pads::kPadCount;
constexpr float kMinZoom = 1.0f;
constexpr float kMaxZoom = 1024.0f;
// The shifted digits of a US keyboard, for markers 0 to 9.
constexpr std::u32string_view kShiftedDigits = U")!@#$%^&*(";

// --- Positions: fractions of the file to frames and times and back

std::uint64_t frame_of(float fraction, std::uint64_t total_frames) {
  // Half of 88200 frames is 44100. The product is taken in double because a float holds whole
  // numbers exactly just up to 16777216. A fraction of 1 gives the frame count itself, one past
  // the last frame.
  return core::saturating_cast<std::uint64_t>(static_cast<double>(fraction) * static_cast<double>(total_frames));
}

float fraction_of(std::uint64_t frame, std::uint64_t total_frames) {
  // An empty file would divide by zero. Frames beyond the end are capped: 22050 of 88200 gives
  // 0.25, and 100000 gives 1.
  if (total_frames == 0) return 0.0f;
  return static_cast<float>(std::min(static_cast<double>(frame) / static_cast<double>(total_frames), 1.0));
}

std::string time_at(const TrimViewState& view, float fraction) {
  return ui::trim_view::time_text(fraction * view.duration_secs);
}

std::string time_of_frame(const TrimViewState& view, std::uint64_t frame) {
  return time_at(view, fraction_of(frame, view.total_frames));
}

// --- Key mapping

MappedKey act(Kind kind, float amount = 0.0f, std::size_t marker = 0) {
  // The empty first value leaves the cursor alone; Home and End are the keys that fill it.
  return MappedKey{std::nullopt, TrimAction{kind, amount, marker}};
}

std::optional<MappedKey> character_action(char32_t c, bool shift, const TrimViewState& view, float fine) {
  // Shifted forms come first: "L" is also 'l' with Shift, and so on.
  if (c == U' ') return act(view.playing ? Kind::Pause : Kind::Play);
  // Must stay above the plain 'l' test further down, which would otherwise take a Shift+L reported
  // as 'l' with Shift for the loop switch. The clear tests for 's' and 'e' stand before their
  // plain forms for the same reason.
  if (c == U'L' || (c == U'l' && shift)) return act(Kind::Move, fine);
  if (c == U'h') return act(Kind::Move, -fine);
  // The amount is a factor, so one press doubles or halves the zoom. '=' and '_' share their keys
  // with '+' and '-' on a US keyboard and save the user from minding Shift.
  if (c == U'+' || c == U'=') return act(Kind::Zoom, 2.0f);
  if (c == U'-' || c == U'_') return act(Kind::Zoom, 0.5f);
  // The amount counts visible windows: a tenth of what is on screen, whatever the zoom.
  if (c == U'[') return act(Kind::Nudge, -0.1f);
  if (c == U']') return act(Kind::Nudge, 0.1f);
  if (c == U'r') return act(Kind::Replay);
  if (c == U'S' || (c == U's' && shift)) return act(Kind::ClearStart);
  if (c == U's') return act(Kind::SetStart);
  if (c == U'E' || (c == U'e' && shift)) return act(Kind::ClearEnd);
  if (c == U'e') return act(Kind::SetEnd);
  if (c == U'l') return act(Kind::ToggleLoop);
  if (c >= U'0' && c <= U'9') {
    const auto marker = static_cast<std::size_t>(c - U'0');
    return act(shift ? Kind::ClearMarker : Kind::Marker, 0.0f, marker);
  }
  // For terminals that send the shifted character instead of the digit with Shift. The position in
  // the string is the marker number: ')' stands at 0 and '#' at 3.
  if (const std::size_t shifted = kShiftedDigits.find(c); shifted != std::u32string_view::npos) {
    return act(Kind::ClearMarker, 0.0f, shifted);
  }
  return std::nullopt;
}

// --- Playback

// Plays the view's file from `region` on the preview voice; `status` shows
// once it started or waits for its decode. A failure stops the view.
void start_playback(AppState& state, bool looped, const std::optional<TrimPoints>& region, std::string status) {
  // Callers set playing and play_start beforehand, so a failure has to undo both here; otherwise
  // the view would show a playback that does not exist.
  TrimViewState& view = *state.ui.trim_view;
  const core::Result<bool> started =
      state.services.playback->play_with_mode(view.path, looped, region, playback::DecodeMode::Full);
  if (!started) {
    state.ui.status = fmt::format("play error: {}", started.error().full_message());
    view.playing = false;
    view.play_start.reset();
    return;
  }
  state.ui.status = std::move(status);
}

// Plays from frame `start` (at most to the trim end), not looped, with the
// cursor there: the marker plays.
void play_marker(AppState& state, std::uint64_t start, std::string status) {
  TrimViewState& view = *state.ui.trim_view;
  state.services.playback->stop_all();
  // The cursor moves to the marker, so that a later play or trim key works from there.
  view.cursor = fraction_of(start, view.total_frames);
  view.playing = true;
  view.play_start = start;
  // With a trim from 1000 to 5000, a marker at 3000 plays 3000 to 5000. A marker at 6000 lies past
  // the end, so the end is dropped and the file plays on from 6000.
  start_playback(state, false, trim_play_region(state.services.sample_types.get_trim_points(view.path), start),
                 std::move(status));
}

void play(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  // The browser's preview of the same file may still sound; the player would
  // keep it instead of starting at the cursor.
  state.services.playback->stop_preview();
  // The cursor replaces the trim start for this run. With a trim from 1000 to 5000 and the cursor
  // at frame 3000, a looped play therefore repeats 3000 to 5000.
  const std::uint64_t start = frame_of(view.cursor, view.total_frames);
  view.playing = true;
  view.play_start = start;
  start_playback(state, view.looping,
                 trim_play_region(state.services.sample_types.get_trim_points(view.path), start),
                 view.looping ? "▶ playing (loop)" : "▶ playing");
}

void pause(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  state.services.playback->stop_all();
  view.playing = false;
  // The start belonged to the stopped run; the next play takes a new one from the cursor.
  view.play_start.reset();
  state.ui.status = "paused";
}

void replay(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  state.services.playback->stop_all();
  view.playing = true;
  // Left empty because this run begins at the trim start itself. When marker later rebuilds the
  // region from an empty play_start, it gets the same one that is passed below.
  view.play_start.reset();
  const std::optional<TrimPoints> points = state.services.sample_types.get_trim_points(view.path);
  const std::optional<std::uint64_t> trim_start = points ? points->start_sample : std::nullopt;
  view.cursor = trim_start ? fraction_of(*trim_start, view.total_frames) : 0.0f;
  start_playback(state, view.looping, trim_play_region(points, std::nullopt),
                 view.looping ? "▶ restart (loop)" : "▶ restart");
}

// --- Trim points, loop mode and markers

// Refused when the cursor's frame is at or after the trim end (the file's
// length without one): a start past the end would make an empty region.
void set_start(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  const std::uint64_t frame = frame_of(view.cursor, view.total_frames);
  const std::optional<TrimPoints> points = state.services.sample_types.get_trim_points(view.path);
  // Without a trim end the frame count is the limit, so a cursor at the very end is refused: 1.0
  // of 88200 frames gives 88200, which is not before 88200.
  const std::uint64_t end = points && points->end_sample ? *points->end_sample : view.total_frames;
  if (frame >= end) {
    state.ui.status = fmt::format("start must be before end ({})", time_of_frame(view, end));
    return;
  }
  state.services.sample_types.set_trim_start(view.path, frame);
  state.ui.status = fmt::format("set start: {}", time_at(view, view.cursor));
  state.ui.unsaved_changes = true;
}

// Refused when the cursor's frame is at or before the trim start (frame 0
// without one), for the same reason.
void set_end(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  const std::uint64_t frame = frame_of(view.cursor, view.total_frames);
  const std::optional<TrimPoints> points = state.services.sample_types.get_trim_points(view.path);
  // Points can exist with just an end set, so the start falls back to 0 in both cases. With a
  // start at 22050 in a file of 88200 frames, a cursor at 0.25 is refused, while 1.0 gives 88200
  // and is a valid end.
  const std::uint64_t start = points ? points->start_sample.value_or(0) : 0;
  if (frame <= start) {
    state.ui.status = fmt::format("end must be after start ({})", time_of_frame(view, start));
    return;
  }
  state.services.sample_types.set_trim_end(view.path, frame);
  state.ui.status = fmt::format("set end: {}", time_at(view, view.cursor));
  state.ui.unsaved_changes = true;
}

void clear_end_point(AppState& state, bool start) {
  const std::filesystem::path& path = state.ui.trim_view->path;
  if (start) {
    state.services.sample_types.clear_trim_start(path);
    state.ui.status = "cleared start";
  } else {
    state.services.sample_types.clear_trim_end(path);
    state.ui.status = "cleared end";
  }
  state.ui.unsaved_changes = true;
}

void toggle_loop(AppState& state) {
  TrimViewState& view = *state.ui.trim_view;
  view.looping = !view.looping;
  state.services.sample_types.set_loop_mode(view.path, view.looping);
  state.ui.status = view.looping ? "loop: on" : "loop: off";
  state.ui.unsaved_changes = true;
}

// A set marker plays from it; otherwise the marker is placed at the playing
// position (while the view plays) or the cursor, counted for the tutorial,
// and, when the view was not playing, played from.
void marker(AppState& state, std::size_t n, const fs::FileSystem& files) {
  TrimViewState& view = *state.ui.trim_view;
  sample_type::SampleTypeManager& types = state.services.sample_types;
  state.ui.unsaved_changes = true;
  const std::optional<::trim::ChopMarkers> markers = types.get_chop_markers(view.path);
  // n is used as an index without a check; apply_action has already limited it to the last marker.
  if (markers && markers->markers[n]) {
    play_marker(state, *markers->markers[n], fmt::format("▶ marker {}", n));
    return;
  }

  float position = view.cursor;
  if (view.playing) {
    // The progress is asked for with the region the playback was started with, hence play_start
    // rather than the present cursor. The answer is read as a fraction of the whole file, like the
    // cursor, so 0.5 of 88200 frames puts the marker at 44100. Without an answer the cursor's
    // position is used.
    const std::optional<TrimPoints> region = trim_play_region(types.get_trim_points(view.path), view.play_start);
    if (const std::optional<float> progress = state.services.playback->playback_progress(view.path, region)) {
      position = *progress;
    }
  }
  const std::uint64_t frame = frame_of(position, view.total_frames);
  types.set_chop_marker(view.path, n, frame);
  state.ui.settings.onboarding.record_chop_marker_placed();  // stops at 255
  // The tutorial's count belongs to the settings, which are written at once; the marker itself is
  // covered by the unsaved changes flag.
  state.ui.settings.save_or_warn(files);

  // The sound goes on undisturbed, so several markers can be tapped in during a single pass.
  if (view.playing) {
    state.ui.status = fmt::format("marker {} @ {}", n, time_of_frame(view, frame));
    return;
  }
  play_marker(state, frame, fmt::format("▶ marker {} set", n));
}

void clear_marker(AppState& state, std::size_t n) {
  state.services.sample_types.clear_chop_marker(state.ui.trim_view->path, n);
  state.ui.status = fmt::format("marker {} cleared", n);
  state.ui.unsaved_changes = true;
}

// --- Cursor and window

void move_cursor(AppState& state, float delta) {
  TrimViewState& view = *state.ui.trim_view;
  view.cursor = std::clamp(view.cursor + delta, 0.0f, 1.0f);
  // Scrolls after the cursor has moved, so the window follows it to its new place.
  view.scroll = static_cast<float>(tick::keep_visible(view.cursor, view.zoom, view.scroll));
  // A running playback does not follow the cursor by itself; it is started again from the new
  // position.
  if (view.playing) handle_seek_to_playhead(state);
}

void zoom(TrimViewState& view, float factor) {
  const float zoomed = std::clamp(view.zoom * factor, kMinZoom, kMaxZoom);
  // At either limit the factor changes nothing, and returning here also keeps the window from
  // jumping to the cursor.
  if (std::fabs(zoomed - view.zoom) < 0.001f) return;
  view.zoom = zoomed;
  // Centres the window on the cursor and keeps it inside the file. At zoom 4 the window is 0.25
  // wide: a cursor at 0.5 gives a scroll of 0.375, while one at 0.95 would give 0.825 and is held
  // at 0.75.
  view.scroll = std::min(std::max(0.0f, view.cursor - 0.5f / zoomed), std::max(0.0f, 1.0f - 1.0f / zoomed));
}

void nudge(TrimViewState& view, float windows) {
  // At zoom 4 a nudge of 0.1 shifts the window by 0.025 of the file. At zoom 1 the upper limit is
  // 0, so nothing moves. The cursor stays where it is and may leave the window.
  view.scroll =
      std::min(std::max(0.0f, view.scroll + windows / view.zoom), std::max(0.0f, 1.0f - 1.0f / view.zoom));
}

// --- Leaving

std::uint8_t route_index(std::size_t pad) { return static_cast<std::uint8_t>(std::min(pad, kPadCount - 1)); }

// Works from the stored points and markers, since the view has already been closed when this runs.
void track_trim_accepted(const std::filesystem::path& path, const sample_type::SampleTypeManager& types) {
  const std::optional<TrimPoints> points = types.get_trim_points(path);
  const std::optional<::trim::ChopMarkers> markers = types.get_chop_markers(path);
  const auto marker_count =
      markers ? static_cast<std::uint64_t>(std::ranges::count_if(markers->markers, [](const auto& m) { return m.has_value(); }))
              : std::uint64_t{0};
  // The analytics peer counts the trim view's files as recorded samples,
  // whichever screen opened it.
  analytics::service::track(analytics::event::AnalyticsEvent("trim_accepted")
                                .prop("has_trim_start", points && points->start_sample.has_value())
                                .prop("has_trim_end", points && points->end_sample.has_value())
                                .prop("chop_marker_count", marker_count)
                                .prop("is_recorded_sample", true));
}

bool has_chop_markers(const AppState& state, std::size_t pad) {
  const std::optional<std::filesystem::path>& sample = state.services.drum_pads.pad(pad).path;
  if (!sample) return false;
  const std::optional<::trim::ChopMarkers> markers = state.services.sample_types.get_chop_markers(*sample);
  return markers && markers->has_any();
}

// After the view closed: the waiting pad takes the file, else the pad the
// view was opened from for chopping shows its chop view again, else the
// screen before the view returns.
void exit_step(const std::filesystem::path& path, AppState& state, const fs::FileSystem& files) {
  AppUiState& ui = state.ui;
  // Taken before the assignment, which then reports "Assigned to pad {}" and
  // leaves the selection and the channel to return to alone.
  if (const std::optional<std::size_t> pad = std::exchange(ui.remote_load_channel, std::nullopt)) {
    track_trim_accepted(path, state.services.sample_types);
    pads::assign_sample_to_channel(*pad, path, core::file_name(path).value_or("recording"), state, files);
    state.location.replace(Route::Pads{route_index(*pad), PadView::Root});
    return;
  }
  // Emptied whether or not the chop view comes back, so that a later trim view does not return to
  // this pad.
  const std::optional<std::size_t> chop_pad = std::exchange(ui.chop_return_pad, std::nullopt);
  // The range test has to come first, because the pad number is then used as an index. If the
  // pad's file has no marker left, the plain step back below applies.
  if (chop_pad && *chop_pad < kPadCount && has_chop_markers(state, *chop_pad)) {
    state.location.back();
    state.location.replace(Route::Pads{route_index(*chop_pad), PadView::Chop});
    ui.chop_view = true;
    ui.chop_mode[*chop_pad] = true;
    ui.status = "chop mode: ON";
    return;
  }
  state.location.back();
}

// The path is moved out before the reset destroys the view. Cancelling drops the waiting pad, so
// exit_step assigns nothing, but trim points and markers stay as stored, since they were written
// when set. The status is cleared before exit_step because that step may write its own.
void leave(AppState& state, bool accepted, const fs::FileSystem& files) {
  state.services.playback->stop_all();
  const std::filesystem::path path = std::move(state.ui.trim_view->path);
  state.ui.trim_view.reset();
  if (!accepted) state.ui.remote_load_channel.reset();
  state.ui.status.clear();
  exit_step(path, state, files);
}

}  // namespace

std::optional<MappedKey> action_for_key(const term::KeyEvent& key, const TrimViewState& view) {
  const bool shift = term::has(key.modifiers, term::KeyModifiers::Shift);
  // The step shrinks with the square root of the zoom: 0.01 of the file at zoom 1 and 0.005 at
  // zoom 4. Measured against the window it grows, from 1 to 2 percent, so travel stays brisk when
  // zoomed in. Zoom starts at 1, which keeps the divisor from reaching zero.
  const float step = 0.01f / std::sqrt(view.zoom);
  const float fine = 0.1f * step;
  switch (key.code.kind()) {
    case term::KeyCodeKind::Enter: return act(Kind::Accept);
    case term::KeyCodeKind::Esc:
    case term::KeyCodeKind::Backspace: return act(Kind::Cancel);
    case term::KeyCodeKind::Left: return act(Kind::Move, shift ? -fine : -step);
    case term::KeyCodeKind::Right: return act(Kind::Move, shift ? fine : step);
    // A move by 0 after the cursor has been set still scrolls the window and restarts a running
    // playback, which setting the cursor alone would not do.
    case term::KeyCodeKind::Home: return MappedKey{0.0f, TrimAction{Kind::Move}};
    case term::KeyCodeKind::End: return MappedKey{1.0f, TrimAction{Kind::Move}};
    case term::KeyCodeKind::Char: return character_action(key.code.value(), shift, view, fine);
    default: return std::nullopt;
  }
}

void apply_action(const TrimAction& action, AppState& state, const fs::FileSystem& files) {
  if (!state.ui.trim_view) return;
  // Accept and Cancel destroy the view, and this reference with it, so nothing may use it after
  // the switch.
  TrimViewState& view = *state.ui.trim_view;
  const std::size_t n = std::min(action.marker, ::trim::kChopCount - 1);
  switch (action.kind) {
    case Kind::Accept: leave(state, /*accepted=*/true, files); return;
    case Kind::Cancel: leave(state, /*accepted=*/false, files); return;
    case Kind::Play: play(state); return;
    case Kind::Pause: pause(state); return;
    case Kind::Replay: replay(state); return;
    case Kind::SetStart: set_start(state); return;
    case Kind::SetEnd: set_end(state); return;
    case Kind::ClearStart: clear_end_point(state, /*start=*/true); return;
    case Kind::ClearEnd: clear_end_point(state, /*start=*/false); return;
    case Kind::ToggleLoop: toggle_loop(state); return;
    case Kind::Move: move_cursor(state, action.amount); return;
    case Kind::Zoom: zoom(view, action.amount); return;
    case Kind::Nudge: nudge(view, action.amount); return;
    case Kind::Marker: marker(state, n, files); return;
    case Kind::ClearMarker: clear_marker(state, n); return;
  }
}

KeyDisposition handle_key(const term::KeyEvent& key, AppState& state, const fs::FileSystem& files) {
  if (!state.ui.trim_view) {
    // Without a view there is nothing to show on this route, so the key leads back to the screen
    // before.
    state.location.back();
    return KeyDisposition::consumed();
  }
  if (const std::optional<MappedKey> mapped = action_for_key(key, *state.ui.trim_view)) {
    // Must precede the action, whose move then works from the new cursor. Keys without a mapping
    // are consumed as well and do not reach another handler.
    if (mapped->cursor_first) state.ui.trim_view->cursor = *mapped->cursor_first;
    apply_action(mapped->action, state, files);
  }
  return KeyDisposition::consumed();
}

// Restarts at the cursor without testing or setting playing; move_cursor calls it just while the
// view plays. On success the status stays as it is, unlike with start_playback, so moving the
// cursor does not overwrite it.
void handle_seek_to_playhead(AppState& state) {
  if (!state.ui.trim_view) return;
  TrimViewState& view = *state.ui.trim_view;
  playback::PlaybackService& playback = *state.services.playback;
  playback.stop_all();
  const std::uint64_t start = frame_of(view.cursor, view.total_frames);
  view.play_start = start;
  const core::Result<bool> started =
      playback.play_with_mode(view.path, view.looping,
                              trim_play_region(state.services.sample_types.get_trim_points(view.path), start),
                              playback::DecodeMode::Full);
  if (!started) {
    state.ui.status = fmt::format("seek error: {}", started.error().full_message());
    view.playing = false;
    view.play_start.reset();
  }
}

std::optional<TrimPoints> trim_play_region(const std::optional<TrimPoints>& points,
                                           std::optional<std::uint64_t> start_override) {
  TrimPoints region = points.value_or(TrimPoints{});
  // The override replaces the start and keeps the end: 1000 to 5000 with 3000 becomes 3000 to
  // 5000. An override of 0 still counts as a start and gives a region; without points and override
  // the result is none, which stands for the whole file.
  if (start_override) region.start_sample = start_override;
  // An end at or before the start would loop one silent frame while the
  // view says it plays; the file plays to its end instead.
  if (region.end_sample && *region.end_sample <= region.start_sample.value_or(0)) region.end_sample.reset();
  if (!region.start_sample && !region.end_sample) return std::nullopt;
  return region;
}

// Closes without exit_step, so nothing is assigned and a waiting pad keeps waiting. The route goes
// back just when the trim screen is still the current one; otherwise another screen would be left
// by mistake.
void close_trim_view(AppState& state) {
  state.services.playback->stop_all();
  state.ui.trim_view.reset();
  state.ui.chop_return_pad.reset();
  if (state.location.current().is<Route::Trim>()) state.location.back();
}

}  // namespace app::modals::trim
