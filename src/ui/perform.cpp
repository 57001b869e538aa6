/*
 * Builds the PERFORM tab as plain data, then paints it. draw_perform_body splits its area 60 to
 * 40: the left pane draws what grid_cells returns, which sorts the bindings, sizes the grid and
 * has cell_lines fill each cell, and the right pane turns an ActiveFxView into lines with
 * active_fx_lines. Both sides resolve preset ids through preset_display_name. Nothing is kept
 * between frames, and the pointers and views passed around borrow from the state, so they must not
 * outlive the call.
 */
#include "ui/perform.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <utility>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "perform_fx/presets.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "tui/unicode.hpp"

namespace ui::perform {
namespace {

constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kKeyYellow = tui::rgb(255, 200, 50);
constexpr tui::Color kWhite = tui::rgb(255, 255, 255);
constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr std::uint16_t kCellWidth = 12;
constexpr std::uint16_t kCellHeight = 4;
constexpr std::uint32_t kFallbackRate = 44100;
constexpr std::string_view kEllipsis = "…";

tui::Span styled(std::string text, tui::Color fg, bool bold = false) {
  return tui::Span::styled(std::move(text), tui::Style{.fg = fg, .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None});
}

tui::Line line_of(std::string text, tui::Color fg, bool bold = false) { return tui::Line{{styled(std::move(text), fg, bold)}}; }

tui::Block pane_block(std::string_view title) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_type = tui::BorderType::Plain,
                    .border_style = {.fg = kGrey, .bg = kBackground},
                    .style = {.bg = kBackground},
                    .title = tui::Line::raw(std::string(title)),
                    .title_bottom = std::nullopt};
}

// Intelligent leaves the switch for the accented return below it. The glyph must stay one column
// wide, because cell_lines reserves exactly one for it.
tui::Span engagement_glyph(perform_fx::FxEngagement engagement) {
  switch (engagement) {
    case perform_fx::FxEngagement::AlwaysHold: return styled("H", kGrey, true);
    case perform_fx::FxEngagement::AlwaysToggle: return styled("T", kGrey, true);
    case perform_fx::FxEngagement::Intelligent: break;
  }
  return styled("I", kAccent, true);
}

const perform_fx::PerformFxProfile* shown_profile(const perform_fx::PerformFxConfig& config) {
  return config.active_profile();
}

void draw_bindings_pane(tui::Buffer& buffer, tui::Rect area, const perform_fx::PerformFxConfig& config) {
  const tui::Block block = pane_block(" Bindings ");
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  const std::span<const perform_fx::KeyBinding> bindings = config.active_bindings();
  // Without an inner row there is no place for the message, as its one-row rectangle would lie
  // outside the pane. With 9 rows it goes on row 4, counted from 0.
  if (bindings.empty()) {
    if (inner.height == 0) return;
    const tui::Rect middle{inner.x, static_cast<std::uint16_t>(inner.y + inner.height / 2), inner.width, 1};
    tui::render_line(line_of("No bindings configured", kGrey), middle, tui::Alignment::Center, buffer);
    return;
  }
  for (const GridCell& cell : grid_cells(inner, bindings, config)) {
    const tui::Block cell_block{.borders = tui::Borders::All,
                                .border_type = tui::BorderType::Plain,
                                .border_style = {.fg = kGrey, .bg = kBackground},
                                .style = {.bg = kBackground},
                                .title = std::nullopt,
                                .title_bottom = std::nullopt};
    cell_block.render(cell.area, buffer);
    // Two border lines use up a side shorter than 3, so such a cell shows its border but no text.
    if (cell.area.width < 3 || cell.area.height < 3) continue;
    tui::Paragraph{.text = tui::Text{cell.lines}}.render(cell_block.inner(cell.area), buffer);
  }
}

void draw_active_pane(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const tui::Block block = pane_block(" Active FX ");
  block.render(area, buffer);
  const ActiveFxView view{.bank_b = state.ui.fx_bank_b,
                          .quantize = state.ui.fx_quantize,
                          .status = &state.ui.fx_status,
                          .output_rate = state.services.loops.sample_rate()};
  tui::Paragraph{.text = tui::Text{active_fx_lines(view, state.ui.settings.perform_fx)}}.render(block.inner(area),
                                                                                                 buffer);
}

}  // namespace

// Built-in ids win over a custom preset that reuses one. Without an active profile the custom
// search is skipped. The last fallback returns the argument itself, so that view lives no longer
// than the caller's string.
std::string_view preset_display_name(std::string_view preset_id, const perform_fx::PerformFxConfig& config) {
  if (const perform_fx::presets::FxPreset* preset = perform_fx::presets::preset_by_id(preset_id)) return preset->name;
  if (const perform_fx::PerformFxProfile* profile = shown_profile(config)) {
    for (const perform_fx::CustomPreset& custom : profile->custom_presets) {
      if (custom.id == preset_id) return custom.name;
    }
  }
  return preset_id;
}

std::string_view preset_display_name(std::string_view preset_id, const app::AppState& state) {
  return preset_display_name(preset_id, state.ui.settings.perform_fx);
}

// The loop relies on a decode step covering at least one byte, invalid input included; a length of
// 0 would never end it.
std::string upper_case_key(std::string_view key) {
  std::string out;
  while (!key.empty()) {
    const core::Utf8Step step = core::decode_utf8_step(key);
    if (step.valid) {
      core::append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(step.code_point))));
    } else {
      out.append(key.substr(0, step.length));  // the cell writer replaces it
    }
    key.remove_prefix(step.length);
  }
  return out;
}

// Returns pointers into the caller's span, so no binding is copied and the result holds only while
// that storage stays in place.
std::vector<const perform_fx::KeyBinding*> sorted_by_key(std::span<const perform_fx::KeyBinding> bindings) {
  std::vector<const perform_fx::KeyBinding*> sorted;
  sorted.reserve(bindings.size());
  for (const perform_fx::KeyBinding& binding : bindings) sorted.push_back(&binding);
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values whatever the signedness of char.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const perform_fx::KeyBinding* a, const perform_fx::KeyBinding* b) { return a->key < b->key; });
  return sorted;
}

// Example: an inner area of 40 x 10 with 7 bindings gives 40 / 12 = 3 columns, (7 + 2) / 3 = 3
// rows needed and 10 / 4 = 2 that fit, so 2 rows and 6 places. The minimum of one column also
// keeps the division by columns valid.
GridShape grid_shape(tui::Rect inner, std::size_t binding_count) {
  const auto columns = static_cast<std::uint16_t>(std::max<std::uint16_t>(1, inner.width / kCellWidth));
  const std::size_t needed = (binding_count + columns - 1) / columns;
  const std::size_t fit = inner.height / kCellHeight;
  const std::size_t rows = std::max<std::size_t>(1, std::min(needed, fit));
  return GridShape{columns, static_cast<std::uint16_t>(std::min<std::size_t>(rows, UINT16_MAX))};
}

// At width 10 the 12-byte name "Stutter Gate" keeps 9 characters and becomes "Stutter G…".
std::string fitted_name(std::string_view name, std::uint16_t width) {
  if (name.size() <= width) return std::string(name);
  // Width 0 needs its own case: 0 - 1u would wrap to a huge count and keep the whole name.
  const std::size_t keep = width >= 2 ? width - 1u : 0u;
  std::string out;
  std::size_t taken = 0;
  std::string_view rest = name;
  while (!rest.empty() && taken < keep) {
    const core::Utf8Step step = core::decode_utf8_step(rest);
    out.append(rest.substr(0, step.length));
    rest.remove_prefix(step.length);
    ++taken;
  }
  out.append(kEllipsis);
  return out;
}

std::vector<tui::Line> cell_lines(const perform_fx::KeyBinding& binding, std::string_view preset_name,
                                  std::uint16_t inner_width) {
  std::string bracketed = "[" + upper_case_key(binding.key) + "]";
  // Measured before the text is moved away, and signed because a long key can exceed the cell.
  // With 10 columns inside, "[Q]" uses 3 and the glyph 1, so 10 - 3 - 1 = 6 spaces push the glyph
  // to the right edge. At 0 or less the glyph follows the key directly.
  const auto used = static_cast<std::int64_t>(tui::display_width(bracketed));
  const std::int64_t spaces = static_cast<std::int64_t>(inner_width) - used - 1;
  tui::Line first{{styled(std::move(bracketed), kAccent, true)}};
  if (spaces > 0) first.spans.push_back(tui::Span::raw(std::string(static_cast<std::size_t>(spaces), ' ')));
  first.spans.push_back(engagement_glyph(binding.engagement));
  return {std::move(first), line_of(fitted_name(preset_name, inner_width), kWhite),
          line_of(std::string(perform_fx::label(binding.division)), kGrey)};
}

std::vector<GridCell> grid_cells(tui::Rect inner, std::span<const perform_fx::KeyBinding> bindings,
                                 const perform_fx::PerformFxConfig& config) {
  const std::vector<const perform_fx::KeyBinding*> sorted = sorted_by_key(bindings);
  const GridShape shape = grid_shape(inner, sorted.size());
  const std::vector<tui::Constraint> row_constraints(shape.rows, tui::Constraint::length(kCellHeight));
  const std::vector<tui::Constraint> column_constraints(shape.columns, tui::Constraint::length(kCellWidth));
  std::vector<GridCell> cells;
  const std::vector<tui::Rect> rows = tui::split(inner, tui::Direction::Vertical, row_constraints);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::vector<tui::Rect> columns = tui::split(rows[row], tui::Direction::Horizontal, column_constraints);
    for (std::size_t column = 0; column < columns.size(); ++column) {
      // With 3 columns, row 1 and column 2 give index 5. The first index past the sorted list ends
      // the grid.
      const std::size_t index = row * shape.columns + column;
      if (index >= sorted.size()) return cells;
      const tui::Rect area = columns[column];
      // An empty area still uses up its index, so its binding is left out rather than moved to the
      // next cell.
      if (area.is_empty()) continue;
      const perform_fx::KeyBinding& binding = *sorted[index];
      // Guarded because a width of 1 would give -1, which becomes 65535 in 16 bits.
      const auto inner_width = static_cast<std::uint16_t>(area.width > 2 ? area.width - 2 : 0);
      cells.push_back(GridCell{area, cell_lines(binding, preset_display_name(binding.preset_id, config), inner_width)});
    }
  }
  return cells;
}

// Whole seconds and the remainder are converted apart, since frames * 1000 could overflow. 66150
// frames at 44100 give 1 second and (22050 * 2000 + 44100) / 88200 = 500 after integer division,
// so 1500 ms. 24 frames at 48000 are exactly half a millisecond and give 1. The fallback rate
// avoids a division by zero.
std::uint64_t delay_ms(std::uint64_t frames, std::uint32_t output_rate) {
  const std::uint64_t rate = output_rate == 0 ? kFallbackRate : output_rate;
  const std::uint64_t whole = frames / rate;
  const std::uint64_t rest = frames % rate;
  // rest < rate <= 2^32, so rest * 2000 stays far inside 64 bits.
  const std::uint64_t part = (rest * 2000 + rate) / (2 * rate);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Rearranged so that the test cannot overflow itself; a result beyond 64 bits is held at the
  // maximum.
  if (whole > (kMax - part) / 1000) return kMax;
  return whole * 1000 + part;
}

std::uint8_t level_percent(float level) { return core::saturating_round<std::uint8_t>(level * 100.0f); }

std::vector<tui::Line> active_fx_lines(const ActiveFxView& view, const perform_fx::PerformFxConfig& config) {
  std::vector<tui::Line> lines;
  lines.push_back(line_of(view.bank_b ? "Bank B" : "Bank A", kAccent, true));
  const bool off = view.quantize == perform_fx::FxQuantize::Off;
  lines.push_back(line_of(fmt::format("Quantize: {}", perform_fx::label(view.quantize)), off ? kGrey : kAccent));
  lines.push_back(tui::Line{});
  const perform_fx::FxStatus empty;
  // The pointer may be null and the optional behind it empty; either way the named local stands
  // in. Both choices are const lvalues, so the status is referenced, not copied.
  const perform_fx::FxStatus& status = view.status != nullptr && *view.status ? **view.status : empty;
  for (const perform_fx::PendingFxStatus& pending : status.pending) {
    lines.push_back(line_of(fmt::format("⏳ Queued: {} @ +{}ms", preset_display_name(pending.preset_id, config),
                                        delay_ms(pending.frames_until_start, view.output_rate)),
                            kKeyYellow, true));
  }
  if (!status.pending.empty()) lines.push_back(tui::Line{});
  for (const perform_fx::ActiveFxStatus& active : status.active) {
    // Only state 0 gets the filled mark and, below, the accent colour; 1 gets the hollow mark,
    // other values the cross, both in grey.
    const std::string_view glyph = active.release_state == 0 ? "●" : active.release_state == 1 ? "○" : "×";
    lines.push_back(line_of(fmt::format("{} {} ({}%)", glyph, preset_display_name(active.preset_id, config),
                                        level_percent(active.level)),
                            active.release_state == 0 ? kAccent : kGrey));
  }
  if (status.pending.empty() && status.active.empty()) lines.push_back(line_of("No active effects", kGrey));
  return lines;
}

void draw_perform_body(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  using tui::Constraint;
  const auto panes =
      tui::split(area, tui::Direction::Horizontal, {Constraint::percentage(60), Constraint::percentage(40)});
  draw_bindings_pane(buffer, panes[0], state.ui.settings.perform_fx);
  draw_active_pane(buffer, panes[1], state);
}

}  // namespace ui::perform
