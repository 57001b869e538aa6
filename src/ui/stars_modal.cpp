/*
 * Draws the stars dialog: a centred box is cleared and framed, then its inside is filled with a
 * window of one-row list items. The selection counts entries, so it is first turned into an item
 * index that also counts the hint line. That index chooses the first visible item and, made
 * relative to the window, the highlighted row. Rows outside the window are not built, so a long
 * list costs no more than the box's height.
 */
#include "ui/stars_modal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/list.hpp"
#include "ui/modal.hpp"
#include "ui/sample_type_tag.hpp"
#include "ui/search_overlay.hpp"

namespace ui::stars_modal {
namespace {

constexpr std::uint16_t kMaxWidth = 60;
constexpr std::uint16_t kMaxHeight = 20;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kMuted{.fg = tui::rgb(120, 130, 150)};
constexpr tui::Style kHighlight{.fg = kText, .bg = tui::rgb(0, 60, 55), .add_modifier = tui::Modifier::Bold};
constexpr SampleTypeTag kFolderTag{"DIR", kAccent};

tui::Line hint_line() {
  return tui::Line{{tui::Span::styled("[ENTER]", kKey), tui::Span::styled(" jump  ", kMuted),
                    tui::Span::styled("[1-0]", kKey), tui::Span::styled(" assign  ", kMuted),
                    tui::Span::styled("[SHIFT+#]", kKey), tui::Span::styled(" clear", kMuted)}};
}

tui::Line entry_line(const app::StarEntry& entry, const sample_type::SampleTypeManager& types) {
  const SampleTypeTag tag = entry.kind == fs::EntryKind::Dir ? kFolderTag : sample_type_tag(types.get(entry.path));
  return tui::Line{{tui::Span::raw("  "),
                    tui::Span::styled(fmt::format("[{}] ", tag.text), {.fg = tag.color, .add_modifier = tui::Modifier::Bold}),
                    tui::Span::styled(core::strip_control_chars(entry.name), {.fg = kText})}};
}

}  // namespace

void draw_stars_modal(tui::Frame& frame, const app::StarsModalState& stars,
                      const sample_type::SampleTypeManager& types) {
  const tui::Rect box = modal::centred_box(frame.area(), kMaxWidth, kMaxHeight, 4, 2);
  frame.render_widget(tui::Clear{}, box);
  const tui::Block block = modal::dialog_block(fmt::format("Stars ({})", stars.entries.size()), kAccent);
  frame.render_widget(block, box);
  const tui::Rect inner = block.inner(box);

  // Item 0 is the hint line; entry i is item i + 1.
  const std::size_t items = std::max<std::size_t>(stars.entries.size(), 1) + 1;
  // A missing selection and one past the end both fall back to item 0. With 3 entries, selection 2
  // gives item 3, while selection 3 gives item 0.
  const bool selected_valid = stars.selected && *stars.selected < stars.entries.size();
  const std::size_t selected_item = selected_valid ? *stars.selected + 1 : 0;
  const std::size_t first = search_overlay::first_visible(items, inner.height, selected_item);
  // When the inside has no height, end is not above first and the loop adds nothing.
  const std::size_t end = std::min(items, first + inner.height);

  tui::List list{.highlight_style = kHighlight};
  for (std::size_t item = first; item < end; ++item) {
    if (item == 0) {
      list.items.push_back({hint_line()});
    } else if (stars.entries.empty()) {
      // The item count is at least 2 even without entries, which leaves item 1 for this text.
      list.items.push_back({tui::Line::styled("(no stars)", kMuted)});
    } else {
      list.items.push_back({entry_line(stars.entries[item - 1], types)});
    }
  }
  tui::ListState state;
  // The list holds the window alone, so item 7 with first = 4 is highlighted as row 3. The range
  // test also keeps the unsigned subtraction from wrapping.
  if (selected_item >= first && selected_item < end) state.selected = selected_item - first;
  frame.render_stateful_widget(list, inner, state);
}

}  // namespace ui::stars_modal
