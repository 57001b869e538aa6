#include "tui/terminal.hpp"

#include <utility>

namespace tui {

core::Result<Terminal> Terminal::create(std::unique_ptr<Backend> backend) {
  auto size = backend->size();
  if (!size) return core::fail(std::move(size).error());
  return Terminal(std::move(backend), *size);
}

Terminal::Terminal(std::unique_ptr<Backend> backend, Size size) : backend_(std::move(backend)) {
  const Rect area{0, 0, size.width, size.height};
  buffers_[0] = Buffer::empty(area);
  buffers_[1] = Buffer::empty(area);
}

core::Result<void> Terminal::autoresize() {
  auto size = backend_->size();
  if (!size) return core::fail(std::move(size).error());
  if (*size != area().size()) resize(*size);
  return {};
}

void Terminal::resize(Size size) {
  const Rect area{0, 0, size.width, size.height};
  buffers_[0].resize(area);
  buffers_[1].resize(area);
  repaint_all_ = true;
  clear_first_ = true;
}

core::Result<void> Terminal::hide_cursor() {
  if (auto written = backend_->write_all(ansi::kHideCursor); !written) return written;
  cursor_hidden_ = true;
  return {};
}

core::Result<void> Terminal::show_cursor() {
  if (auto written = backend_->write_all(ansi::kShowCursor); !written) return written;
  cursor_hidden_ = false;
  return {};
}

void Terminal::append_changes() {
  const Buffer& next = buffers_[current_];
  const Buffer& prev = buffers_[1 - current_];
  const std::vector<Cell>& cells = next.content();
  const std::vector<Cell>& old = prev.content();
  const std::uint16_t width = next.area().width;

  // Every frame ends with the pen back at the defaults (a full repaint
  // resets it first, see flush_frame).
  ansi::Pen pen;
  std::size_t cursor = static_cast<std::size_t>(-1);  // index the cursor stands on
  std::size_t skip_until = 0;  // cells covered by a wide cluster just written

  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i < skip_until) continue;
    const Cell& cell = cells[i];
    const bool at_row_start = i % width == 0;
    // A wide cluster's right half is drawn with its left half: on its own
    // it would blank the glyph, and its colours never show.
    if (cell.is_continuation() && !at_row_start && cells[i - 1].width() == 2) continue;
    const bool wide = cell.width() == 2 && (i + 1) % width != 0;
    const bool changed = cell != old[i] || (wide && !old[i + 1].is_continuation());
    if (!repaint_all_ && !changed) continue;
    if (cursor != i) {
      ansi::append_move_to(out_, static_cast<std::uint16_t>(i % width), static_cast<std::uint16_t>(i / width));
    }
    const ansi::Pen wanted{cell.fg, cell.bg, cell.underline_color, cell.modifier};
    ansi::append_pen_change(out_, pen, wanted);
    pen = wanted;
    // A right half without its left half (left by direct cell edits) shows
    // as a blank.
    const std::uint8_t w = cell.is_continuation() ? 1 : cell.width();
    out_.append(cell.is_continuation() ? std::string_view(" ") : cell.symbol());
    cursor = i + w;
    skip_until = i + w;
    // A cluster at the end of a row leaves the cursor in an unknown place.
    if ((i % width) + w >= width) cursor = static_cast<std::size_t>(-1);
  }
  if (pen != ansi::Pen{}) out_.append(ansi::kResetAttributes);
}

core::Result<void> Terminal::flush_frame() {
  out_.clear();
  // A full repaint starts from a known pen, as the screen's earlier state is
  // unknown; the clear then blanks it in the default colours.
  if (repaint_all_) out_.append(ansi::kResetAttributes);
  if (clear_first_) out_.append(ansi::kClearScreen);
  append_changes();
  out_.append(ansi::kHideCursor);
  current_ = 1 - current_;
  buffers_[current_].reset();

  auto written = backend_->write_all(out_);
  if (!written) {
    // Part of the frame may have reached the screen: repaint all next time.
    repaint_all_ = true;
    return written;
  }
  repaint_all_ = false;
  clear_first_ = false;
  cursor_hidden_ = true;
  return {};
}

}  // namespace tui
