/*
 * Draws the pack browser as one modal box over the frame, from the browser state and a tick count.
 * The entry point clears the box, draws its border and then either a one-message screen for an
 * empty list or three areas: the list, the details panel and the key hints. Each helper turns
 * state into styled lines and leaves placement to its caller. A present download_progress switches
 * the border, title, row marks, details and hints together, so these parts agree within a frame.
 * The list code relies on the entry point having turned empty lists away.
 */
#include "packs/ui/pack_browser_overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/spinner.hpp"

namespace packs::ui {
namespace {

namespace modal = ::ui::modal;
using state::PackBrowserState;
using state::PackEntry;
using tui::Span;
using tui::Style;

constexpr tui::Color kBoxBackground = tui::rgb(17, 17, 27);
constexpr tui::Color kListBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kNormal = tui::rgb(137, 180, 250);
// Stands for a running download throughout: box border, spinner, pack name and percentage.
constexpr tui::Color kDownloading = tui::rgb(255, 0, 200);
constexpr tui::Color kBright = tui::rgb(205, 214, 244);
constexpr tui::Color kDim = tui::rgb(108, 112, 134);
constexpr tui::Color kSize = tui::rgb(70, 75, 85);
constexpr tui::Color kInstalled = tui::rgb(0, 255, 0);
constexpr tui::Color kInstruction = tui::rgb(120, 130, 150);
constexpr Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr Style kHighlight{.fg = kNormal, .bg = tui::rgb(30, 30, 46), .add_modifier = tui::Modifier::Bold};
// Held without its closing full stop, because license_summary strips trailing stops before it
// looks for this text.
constexpr std::string_view kFullTerms = "See LICENSE.md for full terms";

Style fg(tui::Color color) { return Style{.fg = color}; }

// Counts code points rather than bytes, so that a name with accents is not padded too little in
// row_line: "é" is two bytes but counts as one.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(core::decode_utf8_step(text).length);
    ++count;
  }
  return count;
}

// Text from manifests, the index and error messages passes through here on its way into a span.
// Comparisons with current_pack use the name as stored, so cleaning must not move ahead of them.
std::string clean(const std::string& text) { return core::strip_control_chars(text); }

// Whole mebibytes, rounded down: 12,900,000 bytes give "12MB", and anything under 1,048,576 gives
// "0MB".
std::string mib_text(std::uint64_t bytes) { return fmt::format("{}MB", bytes / 1'048'576); }

// Paints the details and message text on the box's own background, which differs from the list's
// darker one.
void fill_lines(tui::Buffer& buffer, tui::Rect area, std::vector<tui::Line> lines) {
  tui::Paragraph paragraph{.text = tui::Text{std::move(lines), {}}, .style = Style{.bg = kBoxBackground}};
  paragraph.render(area, buffer);
}

// --- The list ---

tui::Line mark(const PackBrowserState& browser, std::size_t position, std::string_view spinner) {
  const PackEntry& entry = browser.entries[position];
  // Builds a mark of bracket, one symbol, bracket and space. The empty mark below has the same
  // four columns, so names line up whatever state their rows are in.
  const auto bracketed = [](Span inside) {
    return tui::Line{{Span::styled("[", fg(kDim)), std::move(inside), Span::styled("] ", fg(kDim))}};
  };
  // Tested first, so the pack being downloaded shows the spinner even if it is also selected or
  // installed. Progress carries a name and no position, hence the match on the display name.
  if (browser.download_progress && entry.display_name() == browser.download_progress->current_pack) {
    return bracketed(Span::styled(std::string(spinner), fg(kDownloading)));
  }
  if (entry.is_installed()) return bracketed(Span::styled("✓", fg(kInstalled)));
  if (browser.selected.contains(position)) return bracketed(Span::styled("X", fg(kNormal)));
  return tui::Line{{Span::styled("[ ] ", fg(kDim))}};
}

// Composes one row: two columns for the cursor, four for the mark, then the name and, for a pack
// that is neither installed nor downloading, its size pushed to the right edge.
tui::Line row_line(const PackBrowserState& browser, std::size_t position, std::string_view spinner,
                   std::uint16_t panel_width) {
  const PackEntry& entry = browser.entries[position];
  tui::Line line{{Span::raw(position == browser.cursor ? "▸ " : "  ")}};
  tui::Line marked = mark(browser, position, spinner);
  line.spans.insert(line.spans.end(), marked.spans.begin(), marked.spans.end());
  const std::string name = clean(entry.display_name());
  // These rows get a bright name and end there; the size matters only while the pack can still be
  // fetched.
  const bool plain_name = (browser.download_progress && entry.display_name() == browser.download_progress->current_pack) ||
                          entry.is_installed();
  if (plain_name) {
    line.spans.push_back(Span::styled(name, fg(kBright)));
    return line;
  }
  line.spans.push_back(Span::styled(name, fg(kDim)));
  if (entry.info && entry.info->size) {
    const std::string size = mib_text(*entry.info->size);
    // The 8 is the cursor's two columns, the mark's four and the two that the list's margins take
    // from the panel. With a panel 40 wide, a 4-character name and "12MB", 40 - 8 - 8 leaves 24
    // spaces, and the row fills 6 + 4 + 24 + 4 = 38 columns. The sum is signed because a long name
    // makes it negative.
    const auto room = static_cast<std::int64_t>(panel_width) - 8 - static_cast<std::int64_t>(characters(name) + characters(size));
    // With no room left the size follows the name directly, and set_line's width limit in
    // draw_list bounds the row.
    line.spans.push_back(Span::raw(std::string(room > 0 ? static_cast<std::size_t>(room) : 0, ' ')));
    line.spans.push_back(Span::styled(size, fg(kSize)));
  }
  return line;
}

// Needs at least one entry, since the cursor clamp below subtracts one from the count. The panel's
// right border separates the list from the details.
void draw_list(tui::Buffer& buffer, tui::Rect panel, const PackBrowserState& browser, std::string_view spinner) {
  const tui::Block block{.borders = tui::Borders::Right, .border_style = Style{.fg = kDim, .bg = kListBackground},
                         .style = Style{.bg = kListBackground}};
  block.render(panel, buffer);
  const tui::Rect list = panel.inner(1, 1);
  if (list.is_empty()) return;
  // Each entry takes two rows; scroll only as far as the cursor needs.
  const std::size_t fitting = std::max<std::size_t>(list.height / 2, 1);
  // Clamped for scrolling only. The highlight and the row's arrow compare with the raw cursor, so
  // a cursor past the end marks no row.
  const std::size_t cursor = std::min(browser.cursor, browser.entries.size() - 1);
  // Puts the cursor's entry last among those that fit. With a list 10 rows high 5 entries fit:
  // cursor 4 gives first 0, and cursor 7 gives first 3, showing entries 3 to 7.
  const std::size_t first = cursor + 1 > fitting ? cursor + 1 - fitting : 0;
  for (std::size_t position = first; position < browser.entries.size(); ++position) {
    const std::size_t row = (position - first) * 2;
    if (row >= list.height) break;
    const auto y = static_cast<std::uint16_t>(list.y + row);
    buffer.set_line(list.x, y, row_line(browser, position, spinner, panel.width), list.width);
    if (position == browser.cursor) {
      // The highlight covers the entry's text row and the blank row under it. Only in a list one
      // row high is there no second row to cover.
      const auto rows = static_cast<std::uint16_t>(std::min<std::size_t>(2, list.height - row));
      // Applied after the row's text is written, so that the highlight lands on top of the spans'
      // own colours.
      buffer.set_style(tui::Rect{list.x, y, list.width, rows}, kHighlight);
    }
  }
}

// --- The details ---

std::string speed_text(double speed) {
  // Speeds keep a decimal only from one mebibyte per second up: 1,572,864 shows as "1.5 MB/s",
  // 2,048 as "2 KB/s".
  if (speed >= 1'048'576.0) return fmt::format("{:.1f} MB/s", speed / 1'048'576.0);
  if (speed >= 1024.0) return fmt::format("{:.0f} KB/s", speed / 1024.0);
  return fmt::format("{:.0f} B/s", speed);
}

// Uses the same steps as speed_text, but kilobytes are divided as integers and so round down:
// 2,047 bytes show as "1 KB".
std::string left_text(std::uint64_t remaining) {
  if (remaining >= 1'048'576) return fmt::format("{:.1f} MB", static_cast<double>(remaining) / 1'048'576.0);
  if (remaining >= 1024) return fmt::format("{} KB", remaining / 1024);
  return fmt::format("{} B", remaining);
}

// Leaves out a zero seconds part and has no hours: 59 gives "59s", 120 gives "2m", 125 gives "2m
// 5s" and 7,200 gives "120m".
std::string time_text(std::uint64_t seconds) {
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds % 60 == 0) return fmt::format("{}m", seconds / 60);
  return fmt::format("{}m {}s", seconds / 60, seconds % 60);
}

std::vector<tui::Line> download_lines(const download::DownloadProgress& progress, std::string_view spinner,
                                      std::uint16_t width) {
  // A pack of unknown size gets no brackets at all, rather than a zero.
  const std::string size = progress.pack_size_mb ? fmt::format(" ({}MB)", *progress.pack_size_mb) : std::string();
  const float percent = progress.percent;
  // Converting a NaN, negative or too large float to an unsigned integer is undefined, so the
  // first two become 0 and the rest is capped at 4.0e9, just below the 32-bit limit of
  // 4,294,967,295.
  const auto whole = std::isnan(percent) || percent < 0.0f ? 0u : static_cast<std::uint32_t>(std::min(percent, 4.0e9f));
  return {
      tui::Line{},
      tui::Line::styled(fmt::format("{} Downloading pack {} of {}{}", spinner, progress.pack_index, progress.pack_count, size),
                        fg(kBright)),
      tui::Line::styled(clean(progress.current_pack), fg(kDownloading)),
      tui::Line{},
      modal::progress_bar_line(whole, width, 0),
      statistics_line(progress),
  };
}

tui::Line labelled(std::string_view label, std::string value, tui::Color value_color = kBright) {
  return tui::Line{{Span::styled(std::string(label), fg(kDim)), Span::styled(std::move(value), fg(value_color))}};
}

void add_wrapped(std::vector<tui::Line>& lines, std::vector<tui::Line> wrapped) {
  lines.insert(lines.end(), std::make_move_iterator(wrapped.begin()), std::make_move_iterator(wrapped.end()));
}

// Appends only the parts the manifest has, so a missing field leaves no label or gap behind.
void add_installed_details(std::vector<tui::Line>& lines, const Pack& pack, std::uint16_t width) {
  const PackManifest& manifest = pack.manifest;
  if (manifest.description) {
    add_wrapped(lines, modal::wrap_text(clean(*manifest.description), width, fg(kBright)));
    lines.emplace_back();
  }
  if (manifest.author) lines.push_back(labelled("Author: ", clean(*manifest.author)));
  std::vector<std::string> links;
  if (manifest.url) links.push_back(clean(*manifest.url));
  for (const std::string& url : manifest.urls.value_or(std::vector<std::string>{})) {
    // Compares cleaned text, the form that is shown, so two links differing only in control
    // characters appear once. A url of "a" with urls "a" and "b" lists a, then b.
    if (std::ranges::find(links, clean(url)) == links.end()) links.push_back(clean(url));
  }
  // Later links are indented by the six columns of "Site: " to stand under the first.
  for (std::size_t i = 0; i < links.size(); ++i) lines.push_back(labelled(i == 0 ? "Site: " : "      ", links[i], kNormal));
  if (!manifest.tags.empty()) {
    std::string joined;
    for (const std::string& tag : manifest.tags) joined += (joined.empty() ? "" : ", ") + clean(tag);
    lines.push_back(labelled("Tags: ", joined));
  }
  if (manifest.license) {
    // Wraps to what remains beside the nine columns of "License: ". The check keeps the unsigned
    // result from wrapping round in a panel narrower than that.
    const auto wrap_width = static_cast<std::uint16_t>(width >= 9 ? width - 9 : 0);
    const std::vector<tui::Line> wrapped = modal::wrap_text(clean(license_summary(*manifest.license)), wrap_width, fg(kBright));
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      tui::Line line{{Span::styled(i == 0 ? "License: " : "         ", fg(kDim))}};
      line.spans.insert(line.spans.end(), wrapped[i].spans.begin(), wrapped[i].spans.end());
      lines.push_back(std::move(line));
    }
    if (pack.license_file) {
      lines.push_back(tui::Line{{Span::raw("         "), Span::styled("See LICENSE.md or press ", fg(kDim)),
                                 Span::styled("[L]", kKey), Span::styled(" for full terms.", fg(kDim))}});
    }
  }
}

// An installed pack shows its manifest, and any other entry its index data followed by the keys
// that fetch it.
std::vector<tui::Line> entry_lines(const PackBrowserState& browser, const PackEntry& entry, std::uint16_t width) {
  std::vector<tui::Line> lines{tui::Line{},
                               tui::Line::styled(clean(entry.display_name()), Style{.fg = kNormal, .add_modifier = tui::Modifier::Bold}),
                               tui::Line{}};
  if (entry.installed) {
    add_installed_details(lines, *entry.installed, width);
    return lines;
  }
  if (entry.info && entry.info->size) lines.push_back(labelled("Size: ", mib_text(*entry.info->size)));
  if (entry.info) lines.push_back(labelled("Version: ", clean(entry.info->version)));
  lines.emplace_back();
  const Style instruction = fg(kInstruction);
  // With a selection, ENTER is described by the selected count and not by the highlighted entry.
  if (!browser.selected.empty()) {
    const std::size_t count = browser.selected.size();
    lines.push_back(tui::Line{{Span::styled("Press ", instruction), Span::styled("[ENTER]", kKey),
                               Span::styled(fmt::format(" to download {} selected {}", count, count == 1 ? "pack" : "packs"),
                                            instruction)}});
  } else {
    lines.push_back(tui::Line{{Span::styled("Press ", instruction), Span::styled("[SPACE]", kKey),
                               Span::styled(" to select, ", instruction), Span::styled("[ENTER]", kKey),
                               Span::styled(" to download", instruction)}});
  }
  return lines;
}

void draw_details(tui::Buffer& buffer, tui::Rect panel, const PackBrowserState& browser, std::string_view spinner) {
  // Leaves two columns at each side and one row above and below, so a 60 by 20 panel gives 56 by
  // 18. The guards stop the unsigned sizes from wrapping; a panel up to 4 wide or 2 high comes out
  // empty and is skipped.
  const tui::Rect area{static_cast<std::uint16_t>(panel.x + std::min<std::uint16_t>(2, panel.width)),
                       static_cast<std::uint16_t>(panel.y + std::min<std::uint16_t>(1, panel.height)),
                       static_cast<std::uint16_t>(panel.width > 4 ? panel.width - 4 : 0),
                       static_cast<std::uint16_t>(panel.height > 2 ? panel.height - 2 : 0)};
  if (area.is_empty()) return;
  // A running download takes over the panel whatever the cursor is on, which is why this comes
  // before the cursor check.
  if (browser.download_progress) {
    fill_lines(buffer, area, download_lines(*browser.download_progress, spinner, area.width));
    return;
  }
  if (browser.cursor >= browser.entries.size()) return;
  fill_lines(buffer, area, entry_lines(browser, browser.entries[browser.cursor], area.width));
}

// Offers only keys that have a use in the present state. During a download that is cancelling
// alone.
tui::Line hint_line(const PackBrowserState& browser) {
  if (browser.download_progress) {
    const std::vector<modal::KeyHint> hints{{"ESC", "cancel"}};
    return modal::help_line(hints);
  }
  const bool some_not_installed = std::ranges::any_of(browser.entries, [](const PackEntry& e) { return !e.is_installed(); });
  // Null when the cursor is out of range. on_installed includes that check, so the code below may
  // follow the pointer wherever on_installed holds.
  const PackEntry* highlighted = browser.cursor < browser.entries.size() ? &browser.entries[browser.cursor] : nullptr;
  const bool on_installed = highlighted != nullptr && highlighted->is_installed();
  std::vector<modal::KeyHint> hints{{"↑/↓", "navigate"}};
  if (some_not_installed) hints.push_back({"SPACE", "select"});
  // A selection takes precedence over the highlighted entry, matching the text in entry_lines. An
  // installed pack has an ENTER hint only when the browser was not opened from the settings.
  if (!browser.selected.empty()) {
    hints.push_back({"ENTER", "download selected"});
  } else if (!on_installed) {
    hints.push_back({"ENTER", "download"});
  } else if (!browser.from_settings) {
    hints.push_back({"ENTER", "select pack"});
  }
  if (some_not_installed) hints.push_back({"A", "select all"});
  if (on_installed) hints.push_back({"U", "uninstall"});
  if (on_installed && (highlighted->installed->manifest.license || highlighted->installed->license_file)) {
    hints.push_back({"L", "license"});
  }
  hints.push_back({"ESC", "close"});
  return modal::help_line(hints);
}

// Three cases in order: the index arrived with nothing to list, it failed, or it is still awaited.
// A loaded index therefore hides any error text.
void draw_empty(tui::Buffer& buffer, tui::Rect inner, const PackBrowserState& browser, std::string_view spinner) {
  if (browser.index_loaded) {
    tui::Paragraph{.text = tui::Text{{tui::Line::styled("No factory packs found", fg(kDim))}, {}},
                   .alignment = tui::Alignment::Center}
        .render(tui::Rect{inner.x, inner.y, inner.width, std::min<std::uint16_t>(1, inner.height)}, buffer);
    return;
  }
  const std::string text = browser.index_error
                               ? fmt::format("  Could not load available packs: {}", clean(*browser.index_error))
                               : fmt::format("  {} Loading available packs...", spinner);
  fill_lines(buffer, inner, {tui::Line{}, tui::Line::styled(text, fg(kBright))});
}

}  // namespace

std::string license_summary(const std::string& license) {
  // Strips full stops first and white space second, once each. A stop that stands before trailing
  // space is kept: "MIT. See LICENSE.md for full terms." loses its last stop, then the pointer,
  // then the space, and gives "MIT.".
  const auto trim_end = [](std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
      text.remove_suffix(1);
    }
    return text;
  };
  std::string_view summary = trim_end(license);
  while (summary.ends_with(kFullTerms)) summary.remove_suffix(kFullTerms.size());
  summary = trim_end(summary);
  // A licence made up of the pointer alone would leave nothing, so the original text is returned
  // whole.
  return summary.empty() ? license : std::string(summary);
}

// For 5 MiB of 20 MiB after 2 seconds, with percent at 25, this gives "25%  2.5 MB/s  15.0 MB left
// ~6s".
tui::Line statistics_line(const download::DownloadProgress& progress) {
  const Style dim = fg(kDim);
  tui::Line line{{Span::styled(fmt::format("{:.0f}%", progress.percent), fg(kDownloading))}};
  // The first half second is too short for a steady speed. Written as a negation, the test also
  // stops on a NaN time, and it keeps zero out of the division below.
  if (!(progress.elapsed_secs > 0.5) || progress.bytes_downloaded == 0) return line;
  const double speed = static_cast<double>(progress.bytes_downloaded) / progress.elapsed_secs;
  line.spans.push_back(Span::styled("  " + speed_text(speed), dim));
  // A total of 0 leaves nothing to subtract from, so the line ends after the speed.
  if (progress.total_bytes == 0) return line;
  const std::uint64_t remaining =
      progress.total_bytes > progress.bytes_downloaded ? progress.total_bytes - progress.bytes_downloaded : 0;
  line.spans.push_back(Span::styled(fmt::format("  {} left", left_text(remaining)), dim));
  if (!(speed > 0.0)) return line;
  const double seconds = std::ceil(static_cast<double>(remaining) / speed);
  // The cap keeps the conversion to an integer in range when the speed is tiny.
  line.spans.push_back(Span::styled("  ~" + time_text(static_cast<std::uint64_t>(std::min(seconds, 1.0e15))), dim));
  return line;
}

void draw_pack_browser_overlay(tui::Buffer& buffer, tui::Rect area, const PackBrowserState& browser,
                               std::uint64_t tick_count) {
  const tui::Rect box = modal::centered_rect_percent(area);
  if (box.is_empty()) return;
  const bool downloading = browser.download_progress.has_value();
  const tui::Color color = downloading ? kDownloading : kNormal;
  // Clears what earlier drawing left in the box before the border and background go on.
  tui::Clear{}.render(box, buffer);
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Plain,
                         .border_style = Style{.fg = color, .bg = kBoxBackground},
                         .style = Style{.bg = kBoxBackground},
                         .title = tui::Line::raw(downloading ? " Downloading Packs " : " Factory Packs ")};
  block.render(box, buffer);
  const tui::Rect inner = block.inner(box);
  const std::string_view spinner = ::ui::spinner_frame(tick_count);
  // Must come before draw_list, which cannot handle an empty list.
  if (browser.entries.empty()) {
    draw_empty(buffer, inner, browser, spinner);
    return;
  }
  using tui::Constraint;
  // The bottom row is for the hints; the rest is shared 40 to 60 between the list and the details.
  const auto rows = tui::split(inner, tui::Direction::Vertical, {Constraint::min(3), Constraint::length(1)});
  const auto columns = tui::split(rows[0], tui::Direction::Horizontal, {Constraint::percentage(40), Constraint::percentage(60)});
  draw_list(buffer, columns[0], browser, spinner);
  draw_details(buffer, columns[1], browser, spinner);
  tui::Line hints = hint_line(browser);
  hints.alignment = tui::Alignment::Center;
  tui::render_line(hints, rows[1], tui::Alignment::Center, buffer);
}

}  // namespace packs::ui
