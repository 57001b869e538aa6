/*
 * Draws one scene as a titled box with its loops merged into a single timeline. The drawing
 * function and the title both take their scene from shown_scene, so they agree within a frame. The
 * body repeats the scene's loops up to the longest one, turns sample times into fractions of that
 * length, and hands these to the event grid, the playhead bar and the time ruler. Countdowns are
 * worked out apart from this, in seconds, from the manager's reference loop or from cue times.
 */
#include "ui/scene_visualizer/scene_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "app/loop_trigger.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/event_grid/event_grid.hpp"
#include "ui/loop_visualizer/loop_events.hpp"
#include "ui/modal.hpp"
#include "ui/rows/scenes.hpp"
#include "ui/text.hpp"

namespace ui::scene_visualizer {
namespace {

using loops::LoopState;
using scenes::SceneRunState;
namespace grid = ui::event_grid;

constexpr tui::Color kQuiet = tui::rgb(80, 85, 95);

// The active scene wins over the selected one. The index is clamped to the last scene, which lets
// callers index the scene and palette arrays without a check of their own.
std::size_t shown_scene(const app::AppState& state) {
  const scenes::SceneManager& manager = state.services.scenes;
  const std::size_t index = manager.active_scene ? *manager.active_scene : state.ui.selected_scene;
  return std::min<std::size_t>(index, scenes::kSceneCount - 1);
}

bool mask_empty(const scenes::LoopMask& mask) {
  return std::none_of(mask.begin(), mask.end(), [](bool in) { return in; });
}

// The countdown of the active scene: seconds left when its timing slot
// plays a loop of known length, else the repeat count.
struct Timing {
  // Set when playback ends after the repeats, be it by the scene's own setting or because the
  // following scene has no loops in its mask.
  bool stops = false;
  std::optional<double> remaining;  // seconds; none: counted
  // Cycles already finished; the one now sounding is not among them.
  std::uint64_t completed = 0;
  std::uint8_t repeats = 0;
  std::size_t next = 0;
};

// Gives nothing without an active scene and a reference loop that are both in range. Otherwise the
// counting fields are filled first, and the early returns further down hand back a result without
// seconds, which makes the title count repeats.
std::optional<Timing> active_timing(const app::AppState& state) {
  const scenes::SceneManager& manager = state.services.scenes;
  if (!manager.active_scene || !manager.reference_loop || *manager.active_scene >= scenes::kSceneCount ||
      *manager.reference_loop >= loops::kSlotCount) {
    return std::nullopt;
  }
  const std::size_t active = *manager.active_scene;
  const scenes::SceneSlot& scene = manager.scenes[active];
  Timing timing;
  // The scene after the last one is the first.
  timing.next = (active + 1) % scenes::kSceneCount;
  timing.stops = scene.after_behavior == scenes::SceneAfterBehavior::Stop ||
                 mask_empty(manager.scenes[timing.next].loop_mask);
  timing.completed = manager.cycles_played;
  timing.repeats = scene.repeats;

  const LoopState& slot = state.services.loops.slots()[*manager.reference_loop].state;
  const auto* playing = slot.get<LoopState::Playing>();
  if (!playing) return timing;
  const std::uint32_t sample_rate = loop_visualizer::view_sample_rate(state);
  const double cycle = static_cast<double>(playing->length) / sample_rate;
  // A cycle of zero length gives no countdown; the repeats are counted instead.
  if (!(cycle > 0.0)) return timing;
  const double position = static_cast<double>(loop_visualizer::loop_position(state, slot, sample_rate)) / sample_rate;
  const double in_cycle = std::fmod(position, cycle);
  // The count is capped to the signed range, so that the subtraction below can go negative and be
  // floored at zero instead of wrapping to a huge value.
  const std::int64_t completed = static_cast<std::int64_t>(
      std::min<std::uint64_t>(timing.completed, std::numeric_limits<std::int64_t>::max()));
  // Whole cycles still to come after the current one. With 4 repeats and 1 completed, 3 are
  // unfinished and 2 follow the one sounding; at 2.0 s a cycle and 0.5 s into it, 2 * 2.0 + 1.5
  // leaves 5.5 s. Once the repeats are used up this is 0 and just the rest of the current cycle
  // counts.
  const std::int64_t left = std::max<std::int64_t>(std::max<std::int64_t>(timing.repeats - completed, 0) - 1, 0);
  timing.remaining = static_cast<double>(left) * cycle + (cycle - in_cycle);
  return timing;
}

std::string name_title(const scenes::SceneSlot& scene, std::size_t index) {
  if (scene.name) return fmt::format(" Scene {} - {} ", labels::slot_label(index), *scene.name);
  return fmt::format(" Scene {} ", labels::slot_label(index));
}

// Negative when `at` has passed; callers compare the two instants first.
double seconds_until(scenes::SceneInstant at, scenes::SceneInstant now) {
  return std::chrono::duration<double>(at - now).count();
}

// The combined timeline of the scene's loops: each loop repeated to the
// longest one's length T, with every hit below T.
struct Timeline {
  std::uint64_t length = 0;  // T
  std::vector<loops::LoopEvent> hits;
};

// Works in two passes because T has to be known before a loop can be repeated up to it. The first
// collects the usable loops and their greatest length, the second lays out the hits. T stays 0
// when no loop qualifies. Hits come out grouped by loop and event, not sorted by time.
Timeline combined_timeline(const app::AppState& state, const scenes::LoopMask& mask) {
  struct Source {
    std::vector<loops::LoopEvent> events;
    std::uint64_t length = 0;
  };
  std::vector<Source> sources;
  Timeline timeline;
  for (std::size_t k = 0; k < mask.size() && k < loops::kSlotCount; ++k) {
    if (!mask[k]) continue;
    const std::optional<LoopState::Loop> loop = state.services.loops.slots()[k].state.loop();
    // A zero length must not get through: the repeat loop below steps by it and would not advance.
    if (!loop || loop->length == 0) continue;
    std::optional<std::vector<loops::LoopEvent>> events = app::get_effective_events(state, k);
    // A loop without events is left out before T is updated, so a long silent loop does not
    // stretch the timeline.
    if (!events || events->empty()) continue;
    timeline.length = std::max(timeline.length, loop->length);
    sources.push_back(Source{std::move(*events), loop->length});
  }
  for (const Source& source : sources) {
    for (const loops::LoopEvent& event : source.events) {
      // With T = 96000, a loop of 48000 and an event at 12000, hits land at 12000 and 60000, and
      // 108000 ends the loop. If a loop's length does not divide T, its last repeat is cut off at
      // T.
      for (std::uint64_t t = event.timestamp_samples; t < timeline.length; t += source.length) {
        loops::LoopEvent hit = event;
        hit.timestamp_samples = t;
        timeline.hits.push_back(hit);
        // Stops before the step would overflow; a wrapped `t` would be small again and the loop
        // would go on.
        if (t > std::numeric_limits<std::uint64_t>::max() - source.length) break;
      }
    }
  }
  return timeline;
}

// Halving rounds down, so an area of even height uses the row just below the middle: 4 rows give
// the offset 2.
void draw_centered(tui::Buffer& buffer, tui::Rect inner, const tui::Line& line) {
  if (inner.is_empty()) return;
  const tui::Rect row{inner.x, static_cast<std::uint16_t>(inner.y + inner.height / 2), inner.width, 1};
  tui::render_line(line, row, tui::Alignment::Center, buffer);
}

// Without a `fraction` no playhead is shown. The timeline's length is a divisor here and must not
// be zero; the caller returns early in that case.
void draw_timeline_grid(tui::Buffer& buffer, tui::Rect area, const Timeline& timeline, std::optional<double> fraction,
                        std::uint32_t sample_rate) {
  if (area.height < 1 || area.width < 4) return;
  // The last column that positions are scaled to. The width check above keeps it at 1 or more; a
  // width of 80 gives 77.
  const std::int64_t last = static_cast<std::int64_t>(area.width) - 3;
  const double length = static_cast<double>(timeline.length);
  std::array<grid::EventGridRow, grid::kPadCount> tracks{};
  // Beat columns depend on length and width alone, so they are computed once and copied to the
  // pads.
  const std::vector<std::int64_t> beat = grid::beat_grid_columns(length / sample_rate, last);
  for (std::size_t pad = 0; pad < tracks.size(); ++pad) {
    tracks[pad].pad = pad;
    tracks[pad].width = area.width;
    tracks[pad].grid_columns = beat;
    tracks[pad].show_playhead = fraction.has_value();
    tracks[pad].playhead_column = fraction ? grid::column_of(*fraction, last) : 0;
  }
  // Hits are sorted into their pads' tracks before drawing, since a row is drawn in one call with
  // its complete list. A pad index beyond the last one goes to the last pad and not past the
  // array.
  for (const loops::LoopEvent& hit : timeline.hits) {
    tracks[std::min<std::size_t>(hit.pad_index, grid::kPadCount - 1)].hit_columns.push_back(
        grid::column_of(static_cast<double>(hit.timestamp_samples) / length, last));
  }
  const grid::EventGridFlags flags{.recent = true, .grid = true};
  for (const grid::GridRowPlace& place : grid::grid_rows(area)) {
    grid::draw_pad_row(buffer, place.area, tracks[place.pad], flags, {});
  }
}

// Pieces alternate between key and meaning, and the colour follows from the even or odd index, so
// entries have to be added in pairs.
tui::Line hint_line() {
  static constexpr std::array<std::string_view, 10> kPieces{" [←→]",  " scene", "  [ENTER]", " edit",  "  [SPACE]",
                                                            " play",  "  [DEL]", " clear",     "  [c]", " cp "};
  tui::Line line;
  for (std::size_t i = 0; i < kPieces.size(); ++i) {
    const tui::Color color = i % 2 == 0 ? tui::rgb(255, 200, 50) : tui::rgb(100, 110, 125);
    line.spans.push_back(tui::Span::styled(std::string(kPieces[i]), {.fg = color}));
  }
  return line;
}

}  // namespace

// Tries the titles in order: the running scene's countdown or repeat count, then, for a cued
// scene, the time to a change, and last the plain name. A playing scene without timing is not cued
// and so ends with its name.
std::string scene_title(const app::AppState& state) {
  const scenes::SceneManager& manager = state.services.scenes;
  const std::size_t shown = shown_scene(state);
  const scenes::SceneSlot& scene = manager.scenes[shown];
  const std::string label = labels::slot_label(shown);

  if (scene.state.is<SceneRunState::Playing>() && manager.active_scene == shown) {
    if (const std::optional<Timing> timing = active_timing(state)) {
      // Shows the cycle now sounding, counted from one: 0 completed of 4 reads 1/4. At the largest
      // value the + 1 is skipped, as it would wrap to 0.
      const std::uint64_t count = timing->completed == std::numeric_limits<std::uint64_t>::max()
                                      ? timing->completed
                                      : timing->completed + 1;
      const std::string next = labels::slot_label(timing->next);
      if (timing->stops && timing->remaining) return fmt::format(" Scene {} stops in {:.1f}s ", label, *timing->remaining);
      if (timing->stops) return fmt::format(" Scene {} stops ({}/{}) ", label, count, timing->repeats);
      if (timing->remaining) return fmt::format(" Scene {} → {} in {:.1f}s ", label, next, *timing->remaining);
      return fmt::format(" Scene {} → {} ({}/{}) ", label, next, count, timing->repeats);
    }
  }
  if (!scene.state.is<SceneRunState::Cued>()) return name_title(scene, shown);

  const scenes::SceneInstant now = state.now();
  // A future cue on another scene is taken as the change to come; the lowest index wins if there
  // are several. Failing that, the shown scene's own future cue is read as its stop.
  for (std::size_t k = 0; k < manager.scenes.size(); ++k) {
    if (k == shown) continue;
    const std::optional<scenes::SceneInstant> at = manager.scenes[k].state.cued_at();
    if (at && *at > now) {
      return fmt::format(" Scene {} → {} in {:.1f}s ", label, labels::slot_label(k), seconds_until(*at, now));
    }
  }
  if (const std::optional<scenes::SceneInstant> at = scene.state.cued_at(); at && *at > now) {
    return fmt::format(" Scene {} stops in {:.1f}s ", label, seconds_until(*at, now));
  }
  return name_title(scene, shown);
}

void draw_scene_events(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const std::size_t shown = shown_scene(state);
  const scenes::SceneSlot& scene = state.services.scenes.scenes[shown];
  const tui::Color color = rows::kScenePalette[shown];
  const tui::Block box{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Rounded,
      .border_style = {.fg = color, .add_modifier = tui::Modifier::Bold},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::raw(scene_title(state)),
  };
  box.render(area, buffer);
  const tui::Rect inner = box.inner(area);

  if (mask_empty(scene.loop_mask)) {
    draw_centered(buffer, inner, text::highlight_keys("Press [ENTER] to edit Scene", {.fg = kQuiet}));
    return;
  }
  const Timeline timeline = combined_timeline(state, scene.loop_mask);
  // Past this point T is not zero, which the remainder and the divisions below rely on.
  if (timeline.length == 0) {
    draw_centered(buffer, inner, tui::Line::styled("No recorded content in scene loops", {.fg = kQuiet}));
    return;
  }
  const std::uint32_t sample_rate = loop_visualizer::view_sample_rate(state);
  std::optional<double> fraction;
  // The playhead follows the playing loop of the scene with the lowest slot number. Its position
  // is reduced to the combined timeline: sample 60000 on a T of 96000 gives 0.625. If none plays,
  // `fraction` stays empty and the grid has no playhead.
  for (std::size_t k = 0; k < scene.loop_mask.size() && k < loops::kSlotCount; ++k) {
    const LoopState& slot = state.services.loops.slots()[k].state;
    if (!scene.loop_mask[k] || !slot.is<LoopState::Playing>()) continue;
    const std::uint64_t position = loop_visualizer::loop_position(state, slot, sample_rate);
    fraction = static_cast<double>(position % timeline.length) / static_cast<double>(timeline.length);
    break;
  }
  // The grid takes the height left over by three strips of one row. The order of the constraints
  // fixes what parts[0] to parts[3] mean below.
  const std::vector<tui::Rect> parts =
      tui::split(inner, tui::Direction::Vertical,
                 {tui::Constraint::min(1), tui::Constraint::length(1), tui::Constraint::length(1), tui::Constraint::length(1)});
  draw_timeline_grid(buffer, parts[0], timeline, fraction, sample_rate);
  grid::draw_playhead_bar(buffer, parts[1], fraction.has_value(), scene.state.is<SceneRunState::Playing>(),
                          fraction.value_or(0.0));
  grid::draw_time_markers(buffer, parts[2], timeline.length, sample_rate);
  if (!parts[3].is_empty()) tui::render_line(hint_line(), parts[3], tui::Alignment::Left, buffer);
}

}  // namespace ui::scene_visualizer
