#include "tui/clear.hpp"

namespace tui {

void Clear::render(Rect area, Buffer& buffer) const {
  const Rect a = area.intersection(buffer.area());
  for (std::uint16_t y = a.top(); y < a.bottom(); ++y) {
    for (std::uint16_t x = a.left(); x < a.right(); ++x) {
      // Through set_symbol first, so a wide cluster cut by the area's edge
      // loses its half outside the area too.
      buffer.set_symbol(x, y, " ", {});
      buffer.cell(x, y)->reset();
    }
  }
}

}  // namespace tui
