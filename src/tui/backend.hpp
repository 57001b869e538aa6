#pragma once
// Where a Terminal sends its frames. The real backend writes to a file
// descriptor (standard output); the memory backend records the bytes for
// tests and headless drawing. Terminal calls the backend once per frame with
// the whole frame's bytes, from the main thread.

#include <string_view>

#include "core/error.hpp"
#include "tui/rect.hpp"

namespace tui {

class Backend {
 public:
  virtual ~Backend() = default;
  // The screen size in columns and rows.
  [[nodiscard]] virtual core::Result<Size> size() = 0;
  // Writes all of `bytes` and flushes them; fails when any part could not be
  // written.
  [[nodiscard]] virtual core::Result<void> write_all(std::string_view bytes) = 0;
};

}  // namespace tui
