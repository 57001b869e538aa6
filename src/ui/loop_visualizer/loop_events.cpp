/*
 * Draws the selected loop slot: a titled frame, then the pad grid, playhead bar, time markers and
 * footer from top to bottom. Each frame, picture_of first reduces the slot's state to a length,
 * two event lists and a playhead fraction, and the title and the parts below work from that one
 * picture, so they agree with each other. Times are counted in frames of the output sample rate
 * and become columns by their share of the loop's length. The sequence editor's state only changes
 * the look: border, selected row and key hints.
 */
#include "ui/loop_visualizer/loop_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "app/loop_trigger.hpp"
#include "core/saturating.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/event_grid/event_grid.hpp"
#include "ui/modal.hpp"
#include "ui/text.hpp"

namespace ui::loop_visualizer {
namespace {

using loops::LoopState;
namespace grid = ui::event_grid;

// Used when there is no player, or its rate is unknown or zero, so the divisions by the sample
// rate here never meet a zero.
constexpr std::uint32_t kFallbackRate = 44100;

// Indexed by slot number, one border colour for each slot.
constexpr std::array<tui::Color, loops::kSlotCount> kSlotColors{
    tui::rgb(255, 127, 80),  tui::rgb(255, 105, 120), tui::rgb(255, 100, 150), tui::rgb(220, 100, 180),
    tui::rgb(186, 85, 211),  tui::rgb(147, 112, 219), tui::rgb(120, 130, 230), tui::rgb(100, 149, 237),
    tui::rgb(70, 180, 210),  tui::rgb(64, 224, 208),
};

// The state badge: its label and background, muted or not.
struct Badge {
  std::string_view label;
  tui::Color background;
};

// Maps the slot's state to its badge. The two armed states and the empty one ignore muting, while
// the others switch to a grey mute label. The final return takes whatever state is left over.
Badge badge_of(const loops::LoopSlot& slot) {
  constexpr tui::Color kMutedGrey = tui::rgb(100, 100, 100);
  const bool muted = slot.is_effectively_muted();
  const LoopState& s = slot.state;
  if (s.is<LoopState::Armed>()) return {"ARMED", tui::rgb(255, 0, 0)};
  if (s.is<LoopState::ArmedOverdub>()) return {"OVR+", tui::rgb(255, 255, 0)};
  if (s.is<LoopState::Recording>()) return muted ? Badge{"MUTE", kMutedGrey} : Badge{"REC", tui::rgb(255, 0, 0)};
  if (s.is<LoopState::OverdubRecording>()) return muted ? Badge{"MUTE", kMutedGrey} : Badge{"OVR", tui::rgb(255, 255, 0)};
  if (s.is<LoopState::Stopped>()) return muted ? Badge{"MUTE", kMutedGrey} : Badge{"STOP", tui::rgb(100, 110, 125)};
  if (const auto* cued = s.get<LoopState::Cued>()) {
    if (muted) return {"MUTE◆", kMutedGrey};
    // A cued loop with a start time set reads PLAY+, one without reads CUED.
    return {cued->start_at ? "PLAY+" : "CUED", tui::rgb(0, 255, 255)};
  }
  if (s.is<LoopState::Playing>()) return muted ? Badge{"MUTE▶", kMutedGrey} : Badge{"PLAY", tui::rgb(0, 255, 0)};
  return {"EMPTY", tui::rgb(60, 65, 75)};
}

// What the view draws of the slot: length, events and playhead.
struct LoopPicture {
  // In frames. Zero means there is no time axis: draw_grid then draws nothing, and the playhead
  // fraction stays 0.
  std::uint64_t length = 0;
  std::vector<loops::LoopEvent> committed;
  std::vector<loops::LoopEvent> uncommitted;
  bool show_playhead = false;
  double fraction = 0.0;
};

// Clock time turned into frames: 1.5 s at 44100 gives 66150. A start that lies after now counts as
// 0 instead of becoming negative.
std::uint64_t elapsed_frames(const app::AppState& state, loops::Instant since, std::uint32_t sample_rate) {
  const double seconds = std::chrono::duration<double>(state.now() - since).count();
  return core::saturating_cast<std::uint64_t>(std::max(seconds, 0.0) * sample_rate);
}

LoopPicture picture_of(const app::AppState& state, std::size_t slot_index, std::uint32_t sample_rate) {
  const loops::LoopSlot& slot = state.services.loops.slots()[slot_index];
  const LoopState& s = slot.state;
  LoopPicture picture;
  // Nothing is recorded yet, so the default picture with length 0 and no events is the answer.
  if (s.is<LoopState::Empty>() || s.is<LoopState::Armed>()) return picture;
  // Fetched before the recording branch returns, so pending notes also show during a first take.
  if (auto uncommitted = state.services.loops.get_effective_uncommitted_events(slot_index)) {
    picture.uncommitted = std::move(*uncommitted);
  }
  if (const auto* recording = s.get<LoopState::Recording>()) {
    // A first take has no fixed length yet, so the time axis grows with it and earlier notes drift
    // left. The minimum of 1 keeps the length usable as a divisor in the very first moment.
    picture.length = std::max<std::uint64_t>(elapsed_frames(state, recording->started_at, sample_rate), 1);
    picture.committed = recording->take;
    return picture;
  }
  std::optional<std::vector<loops::LoopEvent>> effective = app::get_effective_events(state, slot_index);
  const std::optional<LoopState::Loop> loop = s.loop();
  picture.length = loop ? loop->length : 0;
  const bool moving = s.is<LoopState::Playing>() || s.is<LoopState::OverdubRecording>();
  // While the loop plays or overdubs, a missing or empty effective list falls back to the loop's
  // own events. In the other states an empty list stays empty.
  if (moving && (!effective || effective->empty()) && loop) {
    picture.committed = loops::events_of(loop->events);
  } else if (effective) {
    picture.committed = std::move(*effective);
  }
  if (moving) {
    picture.show_playhead = true;
    if (picture.length != 0) {
      // The position keeps counting over repeats, so the modulo brings it back into the loop:
      // position 2300 in a loop of 1000 frames gives 300, a fraction of 0.3. The check for a zero
      // length above must stay ahead of it.
      const std::uint64_t position = loop_position(state, s, sample_rate);
      picture.fraction = static_cast<double>(position % picture.length) / static_cast<double>(picture.length);
    }
  }
  return picture;
}

void draw_centered_hint(tui::Buffer& buffer, tui::Rect inner, std::string_view text) {
  const tui::Rect row{inner.x, static_cast<std::uint16_t>(inner.y + inner.height / 2), inner.width, 1};
  tui::render_line(text::highlight_keys(text, {.fg = tui::rgb(80, 85, 95)}), row, tui::Alignment::Center, buffer);
}

void draw_grid(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, std::size_t slot_index,
               const LoopPicture& picture, std::uint32_t sample_rate) {
  // The zero length has to be caught here because the column mapping below divides by it.
  if (area.height < 1 || area.width < 2 || picture.length == 0) return;
  const loops::LoopSlot& slot = state.services.loops.slots()[slot_index];
  // 77 for an area 80 wide. Signed, because a width of 2 passes the check above and gives -1,
  // which an unsigned type would turn into a huge column.
  const std::int64_t last = static_cast<std::int64_t>(area.width) - 3;
  const double length = static_cast<double>(picture.length);
  // Maps a time by its share of the loop: frame 22050 of 88200 is passed on as 0.25.
  auto column = [&](std::uint64_t t) { return grid::column_of(static_cast<double>(t) / length, last); };

  std::array<grid::EventGridRow, grid::kPadCount> tracks{};
  const std::vector<std::int64_t> beat = grid::beat_grid_columns(length / sample_rate, last);
  for (std::size_t pad = 0; pad < tracks.size(); ++pad) {
    grid::EventGridRow& row = tracks[pad];
    row.pad = pad;
    row.width = area.width;
    row.grid_columns = beat;
    // A row counts as muted when the whole slot is muted or just its own pad.
    row.muted = slot.muted || slot.track_muted[pad];
    row.show_playhead = picture.show_playhead;
    row.playhead_column = picture.show_playhead ? grid::column_of(picture.fraction, last) : 0;
  }
  for (const loops::LoopEvent& event : picture.committed) {
    // A pad number beyond the grid is drawn on the last row instead of indexing past the array.
    grid::EventGridRow& row = tracks[std::min<std::size_t>(event.pad_index, grid::kPadCount - 1)];
    const std::int64_t x = column(event.timestamp_samples);
    row.hit_columns.push_back(x);
    // A chop is recorded in addition to the hit, at the same column, so the event stands in both
    // lists.
    if (event.chop_index) row.hit_chops.emplace_back(x, *event.chop_index);
  }
  // Uncommitted events go through the same mapping into lists of their own, which lets the row
  // drawing tell them from committed ones.
  for (const loops::LoopEvent& event : picture.uncommitted) {
    grid::EventGridRow& row = tracks[std::min<std::size_t>(event.pad_index, grid::kPadCount - 1)];
    const std::int64_t x = column(event.timestamp_samples);
    row.pending_columns.push_back(x);
    if (event.chop_index) row.pending_chops.emplace_back(x, *event.chop_index);
  }

  const SequenceEditorState& editor = state.ui.sequence_editor;
  grid::EventGridSelection selected;
  if (editor.selected_track) {
    selected.is_selected_track = true;
    selected.reposition = editor.repositioning;
    // The note is looked up among the committed events only, so a pending one cannot be the
    // selected note. Without a valid note the track itself still counts as selected.
    if (const std::optional<std::size_t> index = editor.global_event_index(picture.committed)) {
      selected.has_selected_event = true;
      selected.selected_column =
          grid::nearest(static_cast<double>(picture.committed[*index].timestamp_samples) / length * last);
    }
  }
  const grid::EventGridFlags flags{.recent = true, .selection = true, .grid = true, .pending = true};
  for (const grid::GridRowPlace& place : grid::grid_rows(area)) {
    // Just the row of the selected pad receives the selection; the others get an empty one. With
    // no track selected, no row matches.
    const bool is_selected = editor.selected_track && *editor.selected_track == place.pad;
    grid::draw_pad_row(buffer, place.area, tracks[place.pad], flags, is_selected ? selected : grid::EventGridSelection{});
  }
}

std::vector<tui::Span> hint_spans(const SequenceEditorState& editor) {
  static constexpr std::array<std::string_view, 9> kMoving{" [←→]", " MOVE", "  [⇧←→]", " FINE", "  │",
                                                           "  [ENTER]", " done", "  [ESC]", " done "};
  static constexpr std::array<std::string_view, 17> kTrack{
      " [q]", " QUANTIZE", "  │",  "  [ENTER]", " MOVE",   "  [DEL]", " NOTE", "  [⇧DEL]", " TRACK",
      "  │", "  [↑↓]",    " pad", "  [←→]",    " event", "  │",     "  [ESC]", " back "};
  static constexpr std::array<std::string_view, 14> kLoop{" [←→]", " loop",         "  │",         "  [q]",
                                                          " QUANTIZE LOOP", "  │", "  [DEL]", " CLEAR ALL",
                                                          "  │",   "  [↓]",         " select track", "  │",
                                                          "  [ESC]", " back "};
  // The order decides: moving a note wins over a selected track, and the loop hints remain for
  // when neither applies.
  std::span<const std::string_view> pieces = editor.repositioning      ? std::span<const std::string_view>(kMoving)
                                             : editor.selected_track ? std::span<const std::string_view>(kTrack)
                                                                       : std::span<const std::string_view>(kLoop);
  std::vector<tui::Span> spans;
  spans.reserve(pieces.size());
  for (const std::string_view piece : pieces) {
    tui::Color color = tui::rgb(100, 110, 125);
    // Colour follows from the text of the piece: the exact separator is dim, a piece with an
    // opening bracket is a key, the rest are labels. Key and label therefore have to be separate
    // pieces in the tables above, and a separator must match this string to the space.
    if (piece == "  │") {
      color = tui::rgb(60, 65, 75);
    } else if (piece.find('[') != std::string_view::npos) {
      color = tui::rgb(255, 200, 50);
    }
    spans.push_back(tui::Span::styled(std::string(piece), {.fg = color}));
  }
  return spans;
}

void draw_footer(tui::Buffer& buffer, tui::Rect area, const Badge& badge, const SequenceEditorState& editor) {
  if (area.width < 20 || area.height < 1) return;
  constexpr tui::Color kBlack = tui::rgb(0, 0, 0);
  tui::Line first{{tui::Span::styled(fmt::format(" {} ", badge.label), {.fg = kBlack, .bg = badge.background})}};
  // The state badge shows whether or not the editor is open; the second badge appears when it is
  // open with no track chosen, meaning the whole loop is selected.
  if (editor.open && !editor.selected_track) {
    first.spans.push_back(tui::Span::styled(" ALL TRACKS ", {.fg = kBlack, .bg = tui::rgb(0, 255, 255)}));
  }
  tui::render_line(first, tui::Rect{area.x, area.y, area.width, 1}, tui::Alignment::Left, buffer);
  // The hints need the second row, so in a footer one row high they are dropped and the badges
  // stay.
  if (editor.open && area.height >= 2) {
    tui::render_line(tui::Line{hint_spans(editor)}, tui::Rect{area.x, static_cast<std::uint16_t>(area.y + 1), area.width, 1},
                     tui::Alignment::Left, buffer);
  }
}

}  // namespace

std::uint32_t view_sample_rate(const app::AppState& state) {
  const audio::player::AudioPlayer* player = state.services.playback->player();
  const std::optional<std::uint32_t> rate = player ? player->output_sample_rate() : std::nullopt;
  return rate && *rate != 0 ? *rate : kFallbackRate;
}

// Frames since the loop started, not reduced to its length; the caller applies the modulo. Playing
// and overdubbing loops have a position, other states give 0.
std::uint64_t loop_position(const app::AppState& state, const loops::LoopState& loop, std::uint32_t sample_rate) {
  std::optional<std::uint64_t> start_frame;
  loops::Instant started_at;
  if (const auto* playing = loop.get<LoopState::Playing>()) {
    start_frame = playing->start_position;
    started_at = playing->started_at;
  } else if (const auto* overdub = loop.get<LoopState::OverdubRecording>()) {
    start_frame = overdub->start_position;
    started_at = overdub->started_at;
  } else {
    return 0;
  }
  // A recorded start frame is measured against the playback session's own position; without one
  // the clock time since started_at is used. A session position before the start, such as 4000
  // against 5000, gives 0 instead of wrapping.
  if (start_frame) return core::saturating_sub(state.services.playback->session_position(), *start_frame);
  return elapsed_frames(state, started_at, sample_rate);
}

void draw_loop_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  // Clamped first, because the index reaches both the slots and the colour table.
  const std::size_t slot_index = std::min<std::size_t>(state.ui.selected_loop, loops::kSlotCount - 1);
  const loops::LoopSlot& slot = state.services.loops.slots()[slot_index];
  const std::uint32_t sample_rate = view_sample_rate(state);
  const LoopPicture picture = picture_of(state, slot_index, sample_rate);
  const Badge badge = badge_of(slot);
  const SequenceEditorState& editor = state.ui.sequence_editor;

  const tui::Color border = editor.open ? tui::rgb(255, 255, 255) : kSlotColors[slot_index];
  const tui::Block box{
      .borders = tui::Borders::All,
      .border_type = editor.open ? tui::BorderType::Double : tui::BorderType::Rounded,
      .border_style = {.fg = border},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::raw(fmt::format(" Loop {} │ {} │ {:.1f}s ", labels::slot_label(slot_index), badge.label,
                                          static_cast<double>(picture.length) / sample_rate)),
  };
  box.render(area, buffer);
  const tui::Rect inner = box.inner(area);

  if (slot.state.is<LoopState::Empty>()) {
    // The hint is drawn with at least 3 rows and 10 columns inside the frame. An empty slot ends
    // here either way, with none of the parts below drawn.
    if (inner.height > 2 && inner.width > 9) draw_centered_hint(buffer, inner, "Press [r] to record a Loop");
    return;
  }
  // The grid takes what is left over the four fixed rows, so 14 rows inside the frame give it the
  // 10 it asks for.
  const std::vector<tui::Rect> parts =
      tui::split(inner, tui::Direction::Vertical,
                 {tui::Constraint::min(10), tui::Constraint::length(1), tui::Constraint::length(1), tui::Constraint::length(2)});
  draw_grid(buffer, parts[0], state, slot_index, picture, sample_rate);
  // Playing is passed apart from the playhead flag because an overdubbing loop shows a playhead
  // too, without being in the playing state.
  grid::draw_playhead_bar(buffer, parts[1], picture.show_playhead, slot.state.is<LoopState::Playing>(), picture.fraction);
  grid::draw_time_markers(buffer, parts[2], picture.length, sample_rate);
  draw_footer(buffer, parts[3], badge, editor);
}

}  // namespace ui::loop_visualizer
