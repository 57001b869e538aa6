#pragma once
// The input-device picker drawn over the dimmed recorder view: a double
// box "Select Input Device" with the device column on the left, the channel
// options on the right, the focused column in the accent colour, and a row
// of key hints. Only draws. Main thread (drawing).

#include "app/modals/input_device.hpp"
#include "tui/buffer.hpp"
#include "tui/rect.hpp"

namespace ui::input_device_modal {

// The box: min(W - 4, 60) by min(H - 2, 18) cells, centred in `frame`.
tui::Rect box_area(tui::Rect frame);

void draw_input_device_modal(tui::Buffer& buffer, tui::Rect frame,
                             const app::modals::input_device::InputDeviceModalState& modal);

}  // namespace ui::input_device_modal
