#include "ui/mixer/mixer_view.hpp"

#include "labels/labels.hpp"
#include "ui/placeholder_box.hpp"

namespace ui::mixer {

void draw_mixer_channels(tui::Buffer& buffer, tui::Rect area, const app::AppState&) {
  placeholder_box::draw(buffer, area, "Mixer");
}

void draw_fader_channel(tui::Buffer& buffer, tui::Rect area, std::size_t channel, const app::AppState&, bool) {
  placeholder_box::draw(buffer, area, "Channel " + labels::slot_label(channel));
}

}  // namespace ui::mixer
