#pragma once
// The stars dialog over the dimmed screen: a double-line box titled
// " Stars (N) " holding one list, a key-hint line first, then each starred
// file with the tag of its sample kind and each starred folder with "[DIR]"
// (or "(no stars)"). The selected entry is highlighted (the hint line while
// nothing is selected) and kept in the middle of the box where possible.
// Names are drawn without their control characters. Main thread; draws only.

#include "app/stars_modal.hpp"
#include "sample_type/state.hpp"
#include "tui/frame.hpp"

namespace ui::stars_modal {

void draw_stars_modal(tui::Frame& frame, const app::StarsModalState& stars,
                      const sample_type::SampleTypeManager& types);

}  // namespace ui::stars_modal
