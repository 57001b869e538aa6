#pragma once
// The pack browser's drawing: the centred box with the list of packs (marks
// for installed, selected and downloading packs, sizes) beside the details
// of the highlighted pack or the running download, and the key hints. Reads
// the state only; keeps nothing between frames. Main thread (drawing).

#include <cstdint>
#include <string>

#include "packs/state.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"
#include "tui/text.hpp"

namespace packs::ui {

void draw_pack_browser_overlay(tui::Buffer& buffer, tui::Rect area, const state::PackBrowserState& browser,
                               std::uint64_t tick_count);

// The manifest licence as the details show it: the closing "See LICENSE.md
// for full terms" pointers (and full stops and white space) dropped, unless
// nothing else is left.
std::string license_summary(const std::string& license);

// The download's statistics line: percentage, speed, bytes left, time left,
// each shown only after the one before it.
tui::Line statistics_line(const download::DownloadProgress& progress);

}  // namespace packs::ui
