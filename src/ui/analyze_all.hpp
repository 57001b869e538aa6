#pragma once
// The analyze-all dialog: the offer to analyse the browser's folder, the
// scan, the progress through its files and the result, drawn from the
// analysis's newest event as it stands. Keeps nothing. Main thread
// (drawing).

#include <cstdint>
#include <string>
#include <string_view>

#include "library/batch.hpp"
#include "tui/frame.hpp"

namespace ui::analyze_all {

// A 60 x 12 modal box (clamped to the screen) titled by the status, its
// lines left aligned, cut at the border and never wrapped; the spinner
// advances with the interface tick.
void draw_analyze_all_modal(tui::Frame& frame, const library::batch::BatchEvent& status, std::uint64_t ui_tick);

// The progress line's file name for an inner width: whole when its bytes fit
// in m = width − 4; else "..." and its last m − 3 bytes, starting at the
// next whole character (the whole name after "..." when m < 3).
std::string shortened_file_name(std::string_view name, std::uint16_t inner_width);

// (index + 1) × 100 / total, saturating; 0 when total is 0.
std::uint32_t progress_percent(std::uint64_t index, std::uint64_t total);

}  // namespace ui::analyze_all
