/*
 * Tests the current route first, then walks the history backwards from its newest entry. The
 * result points into the location itself and is no copy.
 */
#include "ui/screen_route.hpp"

namespace ui {
namespace {

bool is_slot_screen(const app::Route& route) {
  return route.is<app::Route::Pads>() || route.is<app::Route::Loops>() || route.is<app::Route::Scenes>();
}

}  // namespace

const app::Route* newest_slot_screen(const app::Location& location) {
  if (is_slot_screen(location.current())) return &location.current();
  const auto& history = location.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (is_slot_screen(*it)) return &*it;
  }
  return nullptr;
}

}  // namespace ui
