#pragma once
// How many rows a line takes when a Paragraph wraps it at `width` cells,
// for drawers that must decide what fits before drawing. The same greedy
// word wrapping as Paragraph (tui/paragraph.cpp). Pure; any thread.

#include <cstddef>

#include "tui/text.hpp"

namespace tui {

std::size_t wrapped_row_count(const Line& line, std::size_t width, bool trim);

}  // namespace tui
