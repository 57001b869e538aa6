#pragma once
// Terminal: the screen object every frame is drawn through. It keeps two
// buffers, the frame being drawn and the last frame sent, and sends only the
// cells that changed. One draw() is the whole draw cycle:
//
//   1. read the screen size; when it changed, resize both buffers and clear
//      the screen (every cell is then sent again);
//   2. render into the current buffer;
//   3. write the changed cells (cursor moves and colour changes only where
//      needed);
//   4. hide the cursor (ESC[?25l);
//   5. swap the buffers;
//   6. flush the frame's bytes with one backend write.
//
// The terminal runs with output processing off (raw mode), so nothing here
// relies on "\n": every row is reached by an explicit cursor move.
//
// Main thread only. A warmed-up frame allocates nothing: the output bytes go
// into a string kept between frames.

#include <memory>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "tui/ansi.hpp"
#include "tui/backend.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "tui/rect.hpp"

namespace tui {

class Terminal {
 public:
  // Queries the backend's size and makes both buffers that size. The first
  // frame afterwards sends every cell.
  [[nodiscard]] static core::Result<Terminal> create(std::unique_ptr<Backend> backend);

  Terminal(Terminal&&) noexcept = default;
  Terminal& operator=(Terminal&&) noexcept = default;

  // Runs the draw cycle; `render` is called with the Frame to draw into.
  // Fails when the size cannot be read or the frame cannot be written; after
  // a failed write the next frame sends every cell again.
  template <typename Render>
  [[nodiscard]] core::Result<void> draw(Render&& render) {
    if (auto resized = autoresize(); !resized) return resized;
    Frame frame(buffers_[current_]);
    std::forward<Render>(render)(frame);
    return flush_frame();
  }

  // Step 1 on its own: follows a size change of the backend.
  [[nodiscard]] core::Result<void> autoresize();

  [[nodiscard]] core::Result<void> hide_cursor();
  [[nodiscard]] core::Result<void> show_cursor();
  bool cursor_hidden() const { return cursor_hidden_; }

  Rect area() const { return buffers_[current_].area(); }
  // The buffer the next frame is drawn into.
  Buffer& current_buffer() { return buffers_[current_]; }
  // The last frame sent.
  const Buffer& previous_buffer() const { return buffers_[1 - current_]; }
  Backend& backend() { return *backend_; }

 private:
  Terminal(std::unique_ptr<Backend> backend, Size size);

  void resize(Size size);
  // Steps 3 to 6.
  [[nodiscard]] core::Result<void> flush_frame();
  // Appends the cells of the current buffer that differ from the previous
  // one (all of them after a resize) to out_.
  void append_changes();

  std::unique_ptr<Backend> backend_;
  Buffer buffers_[2];
  int current_ = 0;
  bool repaint_all_ = true;  // the screen's content is unknown: send every cell
  bool clear_first_ = false;
  bool cursor_hidden_ = false;
  std::string out_;
};

}  // namespace tui
