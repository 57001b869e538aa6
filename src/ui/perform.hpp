#pragma once
// The PERFORM tab's body: on the left a grid of the active profile's key
// bindings in the active bank, on the right the bank, the quantize mode, the
// effects waiting for their quantized start and the effects that sound. The
// cells and the pane's lines are built as data first (tested without
// drawing), then drawn. Drawing only reads the state. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "perform_fx/command.hpp"
#include "perform_fx/config.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui::perform {

// The name to show for a preset id: the built-in preset's name, else the
// name of the active profile's first custom preset with that id, else the id
// itself. The view borrows from the preset table or from `config`.
std::string_view preset_display_name(std::string_view preset_id, const perform_fx::PerformFxConfig& config);
std::string_view preset_display_name(std::string_view preset_id, const app::AppState& state);

// A key name in upper case, code point by code point (simple mappings);
// characters without an upper-case form and invalid bytes stay as they are.
std::string upper_case_key(std::string_view key);

// The bank's bindings ordered by key, byte by byte (equal keys keep their
// order).
std::vector<const perform_fx::KeyBinding*> sorted_by_key(std::span<const perform_fx::KeyBinding> bindings);

// How the grid fits the pane's inner area: 12-cell columns (at least one),
// 4-row rows (at least one, no more than the bindings need).
struct GridShape {
  std::uint16_t columns = 1;
  std::uint16_t rows = 1;
  friend bool operator==(const GridShape&, const GridShape&) = default;
};
GridShape grid_shape(tui::Rect inner, std::size_t binding_count);

// One cell of the grid: where it is and the three lines inside its border.
struct GridCell {
  tui::Rect area;
  std::vector<tui::Line> lines;  // key and engagement, preset name, division
};
// The cells of the bindings shown, in reading order; bindings that do not
// fit are left out. `inner` is the pane's inner area.
std::vector<GridCell> grid_cells(tui::Rect inner, std::span<const perform_fx::KeyBinding> bindings,
                                 const perform_fx::PerformFxConfig& config);
// The three lines of a cell whose inside is `inner_width` cells wide.
std::vector<tui::Line> cell_lines(const perform_fx::KeyBinding& binding, std::string_view preset_name,
                                  std::uint16_t inner_width);
// `name` as it fits `width`: whole when its bytes fit, else width - 1 code
// points and "…" (just "…" below a width of 2).
std::string fitted_name(std::string_view name, std::uint16_t width);

// What the right pane shows.
struct ActiveFxView {
  bool bank_b = false;
  perform_fx::FxQuantize quantize = perform_fx::FxQuantize::Off;
  const std::optional<perform_fx::FxStatus>* status = nullptr;
  std::uint32_t output_rate = 44100;  // frames per second of the pending delays
};
std::vector<tui::Line> active_fx_lines(const ActiveFxView& view, const perform_fx::PerformFxConfig& config);
// A pending delay in milliseconds at `output_rate`, rounded half up.
std::uint64_t delay_ms(std::uint64_t frames, std::uint32_t output_rate);
// An envelope level as a percentage: level x 100 in single precision,
// rounded half away from zero, limited to 0-255 (NaN gives 0).
std::uint8_t level_percent(float level);

// Draws the body into `area`.
void draw_perform_body(tui::Buffer& buffer, tui::Rect area, const app::AppState& state);

}  // namespace ui::perform
