/*
 * Draws three pop-up lists for choosing a target slot: swapping a channel, copying a loop and
 * copying a scene. Each public function builds one row per target and a Look with the title, width
 * and colour, then hands both to draw_picker, which does all placement and drawing. Rows keep the
 * order of the modal's targets, so `selected` is an index into that list and not a slot number.
 */
#include "ui/copy_swap_modal.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "labels/labels.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/rows/scenes.hpp"

namespace ui::copy_swap_modal {
namespace {

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kName = tui::rgb(235, 238, 255);
constexpr tui::Color kEmpty = tui::rgb(100, 110, 120);
constexpr tui::Style kKeyLabel{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kHighlight{.fg = kName, .bg = tui::rgb(0, 60, 55), .add_modifier = tui::Modifier::Bold};
constexpr std::string_view kEmptyName = "(empty)";
constexpr std::uint16_t kSwapWidth = 45;
constexpr std::uint16_t kCopyWidth = 35;

// What sets one picker apart from the others.
struct Look {
  std::string title;  // without its framing blanks
  std::uint16_t width_limit = kCopyWidth;
  tui::Color color = kAccent;
  std::string_view verb;  // the Enter key's label
};

tui::Span key_label(std::size_t slot) { return tui::Span::styled(fmt::format(" [{}] ", labels::slot_label(slot)), kKeyLabel); }

tui::Span empty_name() { return tui::Span::styled(std::string(kEmptyName), {.fg = kEmpty}); }

// The remainder wraps the index, so a scene number past the end of the palette starts again from
// its first colour instead of reading out of bounds.
tui::Color palette_colour(std::size_t scene) { return rows::kScenePalette[scene % rows::kScenePalette.size()]; }

// Takes the rows by value because it moves each line into the list; the callers give theirs up
// with std::move.
void draw_picker(tui::Frame& frame, const Look& look, std::vector<tui::Line> rows, std::size_t selected) {
  // The 4 extra rows leave room around the list, including the help line: 9 targets ask for a
  // height of 13. The limit is applied before the cast, which would otherwise wrap a very long
  // list to a small height.
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(rows.size() + 4, UINT16_MAX));
  const tui::Rect box = modal::centred_box(frame.area(), look.width_limit, height, 4, 2);
  tui::Buffer& buffer = frame.buffer();
  // Clearing comes before the block is drawn, so the screen underneath does not show through the
  // dialog and the new border is not erased.
  tui::Clear{}.render(box, buffer);
  const tui::Block block = modal::dialog_block(look.title, look.color);
  block.render(box, buffer);

  using tui::Constraint;
  // The help line keeps its single row and the list takes the rest, so on a short screen it is the
  // list that shrinks and scrolls.
  const auto areas = tui::split(block.inner(box), tui::Direction::Vertical, {Constraint::min(1), Constraint::length(1)});
  tui::List list{.highlight_style = kHighlight};
  for (tui::Line& row : rows) list.items.push_back(tui::ListItem{.line = std::move(row)});
  // No state between frames: the list scrolls from its top just far enough
  // to show the selected row.
  tui::ListState view{.offset = 0, .selected = selected};
  list.render(areas[0], buffer, view);

  // look.verb is only a view. The callers pass string literals, so it stays valid for as long as
  // the hints are used.
  const std::array<modal::KeyHint, 4> hints{{
      {"↑/↓", "select"},
      {"ENTER", look.verb},
      {"0-9", "direct"},
      {"ESC", "cancel"},
  }};
  tui::Paragraph{.text = tui::Text{{modal::help_line(hints)}}}.render(areas[1], buffer);
}

// A name set in the mixer wins over the pad's own name, and each index is checked before its
// lookup. The result is a view into the mixer or the pads, so it must be used before either
// changes; draw_swap_modal copies it straight into its row.
std::string_view swap_row_name(std::size_t channel, const mixer::MixerState& mixer, const drum_pads::DrumPads& pads) {
  if (channel < mixer.names.size() && mixer.names[channel]) return *mixer.names[channel];
  if (channel < drum_pads::kPadCount && pads.pad(channel).name) return *pads.pad(channel).name;
  return kEmptyName;
}

}  // namespace

void draw_swap_modal(tui::Frame& frame, const app::SwapModalState& modal, const mixer::MixerState& mixer,
                     const drum_pads::DrumPads& pads) {
  std::vector<tui::Line> rows;
  for (const std::size_t target : modal.targets) {
    const std::string_view name = swap_row_name(target, mixer, pads);
    // A channel the user named "(empty)" looks like an empty one.
    const tui::Color colour = name == kEmptyName ? kEmpty : kName;
    rows.push_back(tui::Line{{key_label(target), tui::Span::styled(std::string(name), {.fg = colour})}});
  }
  // Uses the wider limit, as these rows can carry real names while the copy pickers show only the
  // short placeholder.
  const Look look{fmt::format("Swap Channel {} With", labels::slot_label(modal.source)), kSwapWidth, kAccent, "swap"};
  draw_picker(frame, look, std::move(rows), modal.selected);
}

void draw_copy_loop_modal(tui::Frame& frame, const app::CopyLoopModalState& modal) {
  std::vector<tui::Line> rows;
  // Each target is labelled empty without looking the slot up, so the modal's target list must
  // hold only free slots for the text to be true.
  for (const std::size_t target : modal.targets) rows.push_back(tui::Line{{key_label(target), empty_name()}});
  const Look look{fmt::format("Copy Loop {} To", labels::slot_label(modal.source)), kCopyWidth, kAccent, "copy"};
  draw_picker(frame, look, std::move(rows), modal.selected);
}

void draw_copy_scene_modal(tui::Frame& frame, const app::CopySceneModalState& modal) {
  std::vector<tui::Line> rows;
  for (const std::size_t target : modal.targets) {
    rows.push_back(
        tui::Line{{key_label(target), tui::Span::styled("■ ", {.fg = palette_colour(target)}), empty_name()}});
  }
  // The dialog takes the colour of the scene being copied, while the square in each row shows the
  // colour belonging to the target slot.
  const Look look{fmt::format("Copy Scene {} To", labels::slot_label(modal.source)), kCopyWidth,
                  palette_colour(modal.source), "copy"};
  draw_picker(frame, look, std::move(rows), modal.selected);
}

}  // namespace ui::copy_swap_modal
