#pragma once
// The stems add-on dialog: offers the stem tool's install, follows it through
// the version check, the download and the unpacking, and shows a failure
// with the offer to retry. It draws the stem service's install state as it
// stands and keeps nothing. Main thread (drawing).

#include <cstdint>

#include "audio/stems/download_status.hpp"
#include "tui/frame.hpp"

namespace ui::stems_addon {

// A 55 x 10 modal box (clamped to the screen) titled by the state, its lines
// left aligned, cut at the border and never wrapped; the spinner advances
// with the interface tick.
void draw_stems_addon(tui::Frame& frame, const audio::stems::DemucsDownloadStatus& status, std::uint64_t ui_tick);

}  // namespace ui::stems_addon
