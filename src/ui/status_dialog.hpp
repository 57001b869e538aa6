#pragma once
// The small status dialogs of long jobs (the batch analysis, the stem-tool
// install): one fixed-size box whose title, title colour and lines follow
// the job's state, in one palette and with one way of writing key hints and
// the busy spinner. Pure drawing; main thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/color.hpp"
#include "tui/frame.hpp"
#include "tui/text.hpp"

namespace ui::status_dialog {

inline constexpr tui::Color kLight = tui::rgb(235, 238, 255);
inline constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
inline constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
inline constexpr tui::Color kBusy = tui::rgb(255, 0, 200);
inline constexpr tui::Color kSuccess = tui::rgb(80, 200, 120);
inline constexpr tui::Color kWarning = tui::rgb(255, 200, 80);
inline constexpr tui::Color kError = tui::rgb(200, 80, 80);

// One line of `words` in `colour`.
tui::Line text(std::string words, tui::Color colour);

// "  Press " and then each key (bold, in the key colour) followed by its
// muted text, in turn: {{"[ESC]", " to cancel"}}.
tui::Line hint(std::initializer_list<std::pair<std::string_view, std::string_view>> keys_and_texts);

// "  ⠋ Please wait" with the spinner frame of `ui_tick`, in the busy colour.
tui::Line busy_line(std::uint64_t ui_tick);

struct View {
  std::string_view title;
  tui::Color title_colour;
  std::vector<tui::Line> lines;
};

// Draws the dialog box of `width` × `height` for the view that `view_for`
// gives for the inside's width. The title does not depend on that width, so
// a first view (for width 0) names the box and a second one fills it.
void draw(tui::Frame& frame, std::uint16_t width, std::uint16_t height,
          const std::function<View(std::uint16_t inner_width)>& view_for);

}  // namespace ui::status_dialog
