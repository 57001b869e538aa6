/*
 * Draws the browser pane from the application state in one pass and keeps nothing between frames.
 * draw_browser takes a BrowserList, which hides whether the rows come from the folder listing or
 * the flatten list, picks the colours for that mode and works out with scroll_offset which rows
 * are visible. Each visible entry goes through entry_line, which joins its badge, star, name and
 * trim hint. Scrolling is done here and not in the list widget, so the highlighted index handed to
 * the widget counts from the first visible row.
 */
#include "ui/browser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/path.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/browser_entries.hpp"
#include "ui/modal.hpp"
#include "ui/sample_type_tag.hpp"
#include "ui/text.hpp"

namespace ui {
namespace {

using browser_entries::BrowserList;
using browser_entries::EntryView;

constexpr tui::Color kBackground = modal::kBackground;
constexpr tui::Color kName = tui::rgb(235, 238, 255);

struct ModeColors {
  tui::Color focused_border;
  tui::Color unfocused_border;
  tui::Color selected_background;
};
constexpr ModeColors kFolderMode{tui::rgb(0, 255, 200), tui::rgb(60, 80, 95), tui::rgb(0, 60, 55)};
constexpr ModeColors kFlattenMode{tui::rgb(255, 0, 200), tui::rgb(90, 60, 90), tui::rgb(60, 0, 55)};

tui::Span on_background(std::string text, tui::Color fg, tui::Modifier add = tui::Modifier::None) {
  return tui::Span::styled(std::move(text), tui::Style{.fg = fg, .bg = kBackground, .add_modifier = add});
}

// Parent and folder badges are fixed text; audio leaves the switch because its badge needs a
// sample type lookup by path. The lookup dereferences entry.path, so the entry must come from
// BrowserList::at, which sets it.
tui::Span badge_span(const EntryView& entry, const app::AppState& state) {
  switch (entry.kind) {
    case fs::EntryKind::Parent: return on_background("[ ..] ", tui::rgb(120, 130, 150), tui::Modifier::Bold);
    case fs::EntryKind::Dir: return on_background("[DIR] ", tui::rgb(0, 255, 200), tui::Modifier::Bold);
    case fs::EntryKind::Audio: break;
  }
  const SampleTypeTag tag = sample_type_tag(state.services.sample_types.get(*entry.path));
  return on_background(fmt::format("[{}] ", tag.text), tag.color, tui::Modifier::Bold);
}

// The path below the flatten root, joined with "/"; the whole path when it
// does not lie under the root. Compared by components.
std::string relative_to_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  const core::PathKey key(path);
  const core::PathKey root_key(root);
  const std::string& text = key.normal_text();
  std::string prefix = root_key.normal_text();
  // The closing slash stops a sibling folder from matching: with root /s/kit, /s/kit/a.wav gives
  // a.wav, while /s/kit2/a.wav does not start with /s/kit/ and is shown whole. Root / already ends
  // in a slash, and a second one would keep its own files from matching.
  if (prefix != "/") prefix += '/';
  // The strict size test sends the root itself to the fallback, so this branch never cuts out an
  // empty substring.
  if (text.size() > prefix.size() && text.starts_with(prefix)) {
    return core::strip_control_chars(std::string_view(text).substr(prefix.size()));
  }
  return core::strip_control_chars(core::path_text(path));
}

// In flatten mode the path below the root tells apart equal names from different folders, and the
// kind is not looked at. In folder mode the slash marks a directory.
std::string display_name(const EntryView& entry, const BrowserList& list) {
  if (list.flatten()) return relative_to_root(*entry.path, list.root());
  const std::string name = core::strip_control_chars(entry.name);
  switch (entry.kind) {
    case fs::EntryKind::Parent: return "(parent directory)";
    case fs::EntryKind::Dir: return name + "/";
    case fs::EntryKind::Audio: return name;
  }
  return name;
}

tui::Line entry_line(const EntryView& entry, const BrowserList& list, const app::AppState& state, bool trim_hint) {
  tui::Line line;
  line.spans.push_back(badge_span(entry, state));
  line.spans.push_back(state.services.stars.is_starred(*entry.path) ? on_background("★ ", tui::rgb(255, 215, 0))
                                                                     : tui::Span::raw(""));
  line.spans.push_back(on_background(display_name(entry, list), kName));
  line.spans.push_back(trim_hint ? on_background(" [t] trim & edit", tui::rgb(100, 110, 130)) : tui::Span::raw(""));
  return line;
}

}  // namespace

namespace browser {

// For 100 rows and a height of 10, selection 2 gives 0, selection 50 gives 45 and selection 98
// gives 90, the last full page. The early return also keeps rows - height from wrapping below
// zero.
std::size_t scroll_offset(std::size_t rows, std::size_t height, std::size_t selected) {
  if (rows <= height) return 0;
  return std::min(rows - height, core::saturating_sub(selected, height / 2));
}

bool is_focused(const app::Route& route) {
  if (route.is<app::Route::Flatten>()) return true;
  if (const auto* pads = route.get_if<app::Route::Pads>()) return pads->view == app::PadView::Browser;
  if (const auto* loops = route.get_if<app::Route::Loops>()) return loops->view == app::SlotView::Browser;
  if (const auto* scenes = route.get_if<app::Route::Scenes>()) return scenes->view == app::SlotView::Browser;
  return false;
}

}  // namespace browser

tui::Line browser_hint_line(bool flatten) {
  const tui::Style label{.fg = tui::rgb(120, 125, 135)};
  tui::Line line;
  auto add = [&](std::string_view key, std::string text) {
    line.spans.push_back(tui::Span::styled(std::string(key), text::kKeyStyle));
    line.spans.push_back(tui::Span::styled(std::move(text), label));
  };
  add(" [↑/↓]", " nav  ");
  add("[0-9]", " assign  ");
  add("[t]", " trim  ");
  add("[*]", " star  ");
  add("[SHIFT+A]", flatten ? " dir mode" : " flatten");
  return line;
}

void draw_browser(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const BrowserList list = BrowserList::of(state);
  // Focus affects the border colour and the trim hint; the selected row keeps its highlight
  // without it.
  const bool focused = browser::is_focused(state.location.current());
  const ModeColors& colors = list.flatten() ? kFlattenMode : kFolderMode;

  const tui::Block box{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Rounded,
      .border_style = {.fg = focused ? colors.focused_border : colors.unfocused_border, .bg = kBackground},
      .style = {.bg = kBackground},
      .title = tui::Line::raw(list.flatten() ? fmt::format(" Flatten ({}) ", list.size()) : " Browser "),
  };
  box.render(area, buffer);
  using tui::Constraint;
  const auto rows = tui::split(box.inner(area), tui::Direction::Vertical, {Constraint::min(1), Constraint::length(1)});
  const tui::Rect list_area = rows[0];

  // Only the rows that fit are built; the list is drawn from the offset.
  std::vector<tui::ListItem> items;
  std::optional<std::size_t> highlighted;
  if (list.empty()) {
    items.push_back({tui::Line::raw(list.flatten() ? "(no audio files found in directory tree)"
                                                   : "(empty folder — no dirs or .wav/.aiff here)")});
    // The placeholder is the only item, so only index 0 can highlight it; a larger stale index
    // leaves it plain.
    if (list.selected_index() == 0) highlighted = 0;
  } else {
    const std::size_t height = list_area.height;
    const std::size_t offset = browser::scroll_offset(list.size(), height, list.selected_index());
    // offset is at most list.size(), so end - offset cannot wrap. With 100 rows, a height of 10
    // and offset 45, rows 45 to 54 are built.
    const std::size_t end = std::min(list.size(), offset + height);
    items.reserve(end - offset);
    for (std::size_t i = offset; i < end; ++i) {
      const EntryView entry = list.at(i);
      const bool selected = i == list.selected_index();
      // A selection past the end matches no row, so highlighted stays empty and the last rows are
      // shown without a highlight.
      if (selected) highlighted = i - offset;
      items.push_back({entry_line(entry, list, state, selected && focused && entry.kind == fs::EntryKind::Audio)});
    }
  }
  const tui::List view{
      .items = std::move(items),
      .highlight_style = {.fg = kName, .bg = colors.selected_background, .add_modifier = tui::Modifier::Bold},
  };
  // items begins at the first visible row, so the widget's own offset is 0 and the highlight is
  // relative: row 50 at offset 45 is index 5.
  tui::ListState list_state{.offset = 0, .selected = highlighted};
  view.render(list_area, buffer, list_state);

  const tui::Paragraph hints{.text = tui::Text{{browser_hint_line(list.flatten())}}, .style = {.bg = kBackground}};
  hints.render(rows[1], buffer);
}

}  // namespace ui
