#pragma once
// Screen rectangles in cells. Coordinates and sizes are 16-bit and all
// arithmetic saturates at 0 and 65535: a rectangle never wraps around, and
// its right and bottom edges never pass 65535. Plain values; any thread.

#include <algorithm>
#include <cstdint>

#include "core/saturating.hpp"

namespace tui {

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  // A rectangle whose size is cut so that it ends at 65535 at the latest.
  static constexpr Rect clamped(std::uint16_t x, std::uint16_t y, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t w = std::min<std::uint32_t>(width, 0xFFFFu - x);
    const std::uint32_t h = std::min<std::uint32_t>(height, 0xFFFFu - y);
    return Rect{x, y, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
  }

  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  constexpr std::uint16_t right() const { return core::saturating_add(x, width); }
  constexpr std::uint16_t bottom() const { return core::saturating_add(y, height); }
  constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
  constexpr bool is_empty() const { return width == 0 || height == 0; }
  constexpr Size size() const { return Size{width, height}; }

  constexpr bool contains(std::uint16_t px, std::uint16_t py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }

  // The part shared with `other`; empty (at the nearer corner) when they do
  // not overlap.
  constexpr Rect intersection(const Rect& other) const {
    const std::uint16_t x1 = std::max(x, other.x);
    const std::uint16_t y1 = std::max(y, other.y);
    const std::uint16_t x2 = std::min(right(), other.right());
    const std::uint16_t y2 = std::min(bottom(), other.bottom());
    return Rect{x1, y1, core::saturating_sub(x2, x1), core::saturating_sub(y2, y1)};
  }

  // This rectangle less `horizontal` cells on the left and right and
  // `vertical` cells at the top and bottom; empty when nothing is left.
  constexpr Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const {
    const std::uint32_t dw = 2u * horizontal;
    const std::uint32_t dh = 2u * vertical;
    if (width < dw || height < dh) return Rect{core::saturating_add(x, horizontal), core::saturating_add(y, vertical), 0, 0};
    return Rect{static_cast<std::uint16_t>(x + horizontal), static_cast<std::uint16_t>(y + vertical),
                static_cast<std::uint16_t>(width - dw), static_cast<std::uint16_t>(height - dh)};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tui
