/*
 * Draws the row in one of two modes: the ten pads, or the chops of the selected pad. In both, the
 * drawing function first collects what it needs from the mixer, the pads, the sample types and,
 * for pads, the player into a small input struct. The box builders then work from that struct and
 * their arguments without touching the app state. One colour lookup serves both modes, so a pad
 * and its chops share the channel's colour.
 */
#include "ui/rows/pads.hpp"

#include <algorithm>
#include <vector>

#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "mixer/channel_detail.hpp"
#include "ui/sample_type_tag.hpp"

namespace ui::rows {
namespace {

// Used for a channel with neither a chosen colour nor a file; the same value as the default
// `channel_color` in both input structs.
constexpr tui::Color kNoChopColor = tui::rgb(60, 70, 85);

tui::Style colored(tui::Color fg, tui::Modifier add = tui::Modifier::None) {
  return tui::Style{.fg = fg, .add_modifier = add};
}

// The pad's text: "! " before the name of a missing file, "---" without a
// name; shortened to the box's inner width.
std::string pad_text(const PadBoxInput& pad, std::uint16_t inner_width) {
  if (pad.missing) {
    // The "! " takes two cells from the name: an inner width of 10 leaves 8. The guard matters
    // because the subtraction is unsigned, and a width of 1 would wrap to a huge limit.
    return pad.name ? "! " + labels::truncate_name(*pad.name, inner_width >= 2 ? inner_width - 2u : 0u) : "! ---";
  }
  return pad.name ? labels::truncate_name(*pad.name, inner_width) : "---";
}

}  // namespace

bool is_flashing(std::optional<std::chrono::steady_clock::time_point> last_trigger,
                 std::chrono::steady_clock::time_point now) {
  // Without a recorded hit the result is false. The limit is exclusive: 99 ms after the hit still
  // flashes, 100 ms does not.
  return last_trigger && now - *last_trigger < kHitFlash;
}

SlotBox pad_box(const PadBoxInput& pad, std::size_t index, bool selected, bool row_focused,
                std::uint16_t inner_width) {
  tui::Color label = tui::rgb(40, 45, 55);
  tui::Style name = colored(tui::rgb(60, 65, 75));
  tui::Color background = kBoxBackground;
  // The cases are ranked: no sample, missing file, flash, then plain loaded. A missing file
  // therefore hides a flash, and a flash hides the sounding look. An unfocused row skips them all
  // and keeps the grey defaults, so hits do not flash there.
  if (row_focused) {
    if (!pad.has_sample) {
      label = tui::rgb(50, 55, 65);
      name = colored(tui::rgb(80, 85, 95));
    } else if (pad.missing) {
      label = tui::rgb(200, 80, 60);
      name = colored(tui::rgb(120, 100, 100), tui::Modifier::Dim);
      background = tui::rgb(40, 30, 30);
    } else if (pad.flashing) {
      label = kWhite;
      name = colored(kWhite, tui::Modifier::Bold);
      background = tui::rgb(60, 60, 60);
    } else {
      label = pad.channel_color;
      name = colored(tui::rgb(235, 238, 255), pad.sounding ? tui::Modifier::Bold : tui::Modifier::None);
      // A quarter of the channel colour keeps the tint dark behind the bright name: (100, 149,
      // 237) becomes (25, 37, 59).
      if (pad.sounding) background = divided(pad.channel_color, 4);
    }
  }
  // Focus is tested here, so the caller can pass the bare selection, unlike loop_box and
  // scene_box.
  const bool doubled = selected && row_focused;
  return SlotBox{
      .label = labels::slot_label(index),
      .label_style = colored(label, tui::Modifier::Bold),
      .text = {tui::Span::styled(pad_text(pad, inner_width), name)},
      .border_type = doubled ? tui::BorderType::Double
                             : (pad.has_sample ? tui::BorderType::Rounded : tui::BorderType::Plain),
      .border_color = doubled ? kWhite : label,
      .background = background,
  };
}

SlotBox chop_box(const ChopBoxesInput& chops, std::size_t position, std::uint16_t inner_width) {
  // The remainder also keeps the index below kChopCount for the marker lookup.
  const std::size_t chop = (position + 1) % trim::kChopCount;
  SlotBox box{.label = labels::slot_label(position)};
  const std::string text = labels::truncate_name("CHOP " + std::to_string(chop), inner_width);
  // Two things lead to "---": the file has no markers at all, or this chop's own marker is unset.
  if (chops.markers && chops.markers->markers[chop]) {
    // An empty `active_chop` compares unequal to every index, so with no chop sounding no box
    // lights up.
    if (chops.active_chop == chop) {
      box.label_style = colored(kWhite, tui::Modifier::Bold);
      box.text = {tui::Span::styled(text, colored(kWhite, tui::Modifier::Bold))};
      box.border_color = kWhite;
      box.background = divided(chops.channel_color, 3);
    } else {
      box.label_style = colored(chops.channel_color, tui::Modifier::Bold);
      box.text = {tui::Span::styled(text, colored(tui::rgb(235, 238, 255)))};
      box.border_color = chops.channel_color;
    }
    box.border_type = tui::BorderType::Rounded;
  } else {
    box.label_style = colored(tui::rgb(50, 55, 65), tui::Modifier::Bold);
    box.text = {tui::Span::styled(labels::truncate_name("---", inner_width), colored(tui::rgb(80, 85, 95)))};
    box.border_type = tui::BorderType::Plain;
    box.border_color = tui::rgb(50, 55, 65);
  }
  // The gate belongs to the whole file, so it is shown once, on the first box, whether or not that
  // box has a chop.
  if (chops.gate && position == 0) {
    box.title = tui::Line::styled("GATE", colored(tui::rgb(255, 255, 0), tui::Modifier::Bold));
  }
  return box;
}

tui::Color channel_color(const app::AppState& state, std::size_t channel, tui::Color fallback) {
  // `channel` is used as an index without a check, so callers must keep it within the slots;
  // draw_pads_row does so by clamping or by its loop bound.
  if (const auto& color = state.services.mixer.colors[channel]) return mixer::rgb(*color);
  const auto& path = state.services.drum_pads.pad(channel).path;
  return path ? sample_type_tag(state.services.sample_types.get(*path)).color : fallback;
}

bool any_pad_loaded(const app::AppState& state) {
  const auto& pads = state.services.drum_pads.pads();
  // Looks at the path alone, so a pad whose file is missing still counts as loaded.
  return std::any_of(pads.begin(), pads.end(), [](const drum_pads::DrumPad& pad) { return pad.path.has_value(); });
}

void draw_pads_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state, bool chops) {
  const std::vector<tui::Rect> boxes = slot_areas(area);
  // A selected channel past the last slot is pulled back to it: 12 becomes 9. The pad and colour
  // lookups below rely on this.
  const std::size_t selected = std::min<std::size_t>(state.services.mixer.selected_channel, kSlotCount - 1);
  if (chops) {
    ChopBoxesInput input;
    input.active_chop = state.ui.playing_chop;
    input.channel_color = channel_color(state, selected, kNoChopColor);
    // Without a file the markers stay empty and the gate off, so the boxes all read "---". A file
    // with no stored gate value also counts as off.
    if (const auto& path = state.services.drum_pads.pad(selected).path) {
      input.markers = state.services.sample_types.get_chop_markers(*path);
      input.gate = state.services.sample_types.get_chop_gate(*path).value_or(false);
    }
    for (std::size_t j = 0; j < boxes.size() && j < kSlotCount; ++j) {
      draw_slot_box(buffer, boxes[j], chop_box(input, j, inner_width(boxes[j])));
    }
    return;
  }

  const bool focused = focused_row(state.location) == FocusedRow::Pads;
  const auto now = state.now();  // one reading for the whole row
  // Either the playback service or its player can be absent; the pads are then drawn as not
  // sounding and everything else stays the same.
  const audio::player::AudioPlayer* player =
      state.services.playback ? state.services.playback->player() : nullptr;
  for (std::size_t i = 0; i < boxes.size() && i < kSlotCount; ++i) {
    const drum_pads::DrumPad& pad = state.services.drum_pads.pad(i);
    const auto& channel_name = state.services.mixer.names[i];
    // The channel's name takes precedence over the pad's. Control characters are stripped below,
    // since a line break or tab has no place in a one-line name.
    const std::optional<std::string>& name = channel_name ? channel_name : pad.name;
    const PadBoxInput input{
        .has_sample = pad.path.has_value(),
        .missing = pad.missing,
        .name = name ? std::optional(core::strip_control_chars(*name)) : std::nullopt,
        .flashing = is_flashing(pad.last_trigger, now),
        .sounding = player != nullptr && player->is_pad_playing(i),
        .channel_color = channel_color(state, i, kNoChopColor),
    };
    draw_slot_box(buffer, boxes[i], pad_box(input, i, i == selected, focused, inner_width(boxes[i])));
  }
}

}  // namespace ui::rows
