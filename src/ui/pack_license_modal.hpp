#pragma once
// A pack's licence as scrollable, lightly formatted text: "# " and "## "
// headings, "**bold**" passages and word-wrapped paragraphs, in the
// standard dialog box, with a scrollbar when the text is longer than the
// box. The drawing stores the text area's height and the wrapped-line count
// in the state every frame; the dialog's keys scroll by them. Main thread.

#include <cstddef>
#include <span>
#include <vector>

#include "app/pack_license_modal.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace ui::pack_license_modal {

// Greedy wrapping that keeps each word's style: words (split at any Unicode
// white space) join a line after one unstyled space while it stays within
// `width` bytes; a longer word stands alone. Width 0 gives no lines; spans
// without a word give one empty line.
std::vector<tui::Line> wrap_spans(std::span<const tui::Span> spans, std::size_t width);

// One source line as wrapped display lines.
std::vector<tui::Line> license_line(std::string_view line, std::size_t width);

void draw_pack_license_modal(tui::Buffer& buffer, tui::Rect area, app::PackLicenseState& license);

}  // namespace ui::pack_license_modal
