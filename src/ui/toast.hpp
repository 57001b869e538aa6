#pragma once
// The status toast: the timed notification drawn as a small box in the
// middle of the screen whose frame burns down like a fuse, cell by cell
// clockwise from the top-left corner, as its time runs out. The frame draws
// it over an undimmed screen; the interface tick removes it. Main thread.

#include <chrono>

#include "app/notification.hpp"
#include "tui/frame.hpp"

namespace ui::toast {

// Draws `toast` as it stands at `now`: a box 3 rows high and the message's
// byte length + 6 wide (20 to 60), centred from the frame's top-left and
// not shrunk to the frame (cells outside it are skipped); the share of the
// duration gone hides that share of the perimeter (rounded); the message
// centred on the middle row, keys in brackets highlighted. A clock reading
// before the toast was shown draws the whole frame.
void draw_toast(tui::Frame& frame, const app::Notification& toast, std::chrono::steady_clock::time_point now);

}  // namespace ui::toast
