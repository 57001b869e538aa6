/*
 * Redraws the whole interface for every picture and puts one logo picture on top, then polls for
 * an event before going on. The poll doubles as the frame timer, so an event that is not a key
 * cuts that picture's wait short. A failed draw, poll or read returns its error at once.
 */
#include "app/intro.hpp"

#include <utility>
#include <variant>

#include "ui/animations/logo_spin.hpp"
#include "ui/draw.hpp"
#include "ui/modal.hpp"
#include "ui/waveform_util.hpp"

namespace app::intro {
namespace {

namespace logo_spin = ui::animations::logo_spin;

void draw_picture(tui::Frame& frame, AppState& state, std::size_t picture) {
  ui::draw(frame, state);
  logo_spin::draw_logo_spin(frame, 0, picture);
  // ui::draw converts its own colours; the logo's are converted here.
  if (!ui::waveform_util::is_true_color_supported()) ui::modal::downgrade_colors_buffer(frame);
}

}  // namespace

core::Result<std::size_t> play_logo_intro(tui::Terminal& terminal, term::EventSource& events, AppState& state) {
  for (std::size_t picture = 0; picture < logo_spin::kFrameCount; ++picture) {
    if (auto drawn = terminal.draw([&](tui::Frame& frame) { draw_picture(frame, state, picture); }); !drawn) {
      return core::fail(std::move(drawn).error());
    }
    auto ready = events.poll(kFramePeriod);
    if (!ready) return core::fail(std::move(ready).error());
    if (!*ready) continue;
    auto event = events.read();
    if (!event) return core::fail(std::move(event).error());
    // Pictures count from 0, so a key during the first one returns 1.
    if (std::holds_alternative<term::KeyEvent>(*event)) return picture + 1;
  }
  return logo_spin::kFrameCount;
}

}  // namespace app::intro
