#pragma once
// Frame: what a render pass draws into, handed out by Terminal::draw for one
// frame. It wraps the buffer being drawn and renders widgets into it. Main
// thread, valid for the one draw call.

#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace tui {

class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(buffer) {}

  // The whole drawable area (the terminal's size).
  Rect area() const { return buffer_.area(); }
  Buffer& buffer() { return buffer_; }

  template <typename Widget>
  void render_widget(const Widget& widget, Rect area) {
    widget.render(area, buffer_);
  }
  template <typename Widget, typename State>
  void render_stateful_widget(const Widget& widget, Rect area, State& state) {
    widget.render(area, buffer_, state);
  }

 private:
  Buffer& buffer_;
};

}  // namespace tui
