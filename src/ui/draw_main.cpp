/*
 * Paints the CREATE body by asking create_layout once where everything goes, then passing each
 * rectangle of that layout to the module that draws the pane. The layout's kind alone selects the
 * branch, so a pane appears only where its branch calls it. The application state goes along
 * unchanged to every drawer.
 */
#include "ui/draw_main.hpp"

#include "ui/browser.hpp"
#include "ui/create_layout.hpp"
#include "ui/details.hpp"
#include "ui/loop_visualizer/loop_events.hpp"
#include "ui/mixer/mixer_view.hpp"
#include "ui/output_history/output_history.hpp"
#include "ui/scene_visualizer/scene_events.hpp"
#include "ui/trim_view.hpp"

namespace ui {

void draw_main(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const CreateLayout layout = create_layout(state, area);
  // There is no default branch: a kind without a case here would leave the buffer as it was.
  switch (layout.kind) {
    // The trim view takes the whole layout instead of one rectangle.
    case CreateLayoutKind::Trim: trim_view::draw_trim_view(buffer, layout, state); return;
    case CreateLayoutKind::Capture:
    case CreateLayoutKind::LoopDetails:
      output_history::draw_output_history_box(buffer, layout.output_history, state);
      loop_visualizer::draw_loop_events(buffer, layout.loop_visualizer, state);
      mixer::draw_mixer_channels(buffer, layout.mixer, state);
      return;
    case CreateLayoutKind::SceneDetails:
      output_history::draw_output_history_box(buffer, layout.output_history, state);
      scene_visualizer::draw_scene_events(buffer, layout.scene_visualizer, state);
      mixer::draw_mixer_channels(buffer, layout.mixer, state);
      return;
    case CreateLayoutKind::Mixer: {
      output_history::draw_output_history_box(buffer, layout.output_history, state);
      // The selection is an index compared with the strip index below, so a selected channel
      // beyond the last strip highlights none.
      const std::size_t selected = state.services.mixer.selected_channel;
      // Strip i shows channel i, and the layout decides how many strips there are.
      for (std::size_t i = 0; i < layout.mixer_strips.size(); ++i) {
        mixer::draw_fader_channel(buffer, layout.mixer_strips[i], i, state, i == selected);
      }
      return;
    }
    case CreateLayoutKind::Loop:
      output_history::draw_output_history_box(buffer, layout.output_history, state);
      loop_visualizer::draw_loop_events(buffer, layout.loop_visualizer, state);
      return;
    case CreateLayoutKind::Scene:
      output_history::draw_output_history_box(buffer, layout.output_history, state);
      scene_visualizer::draw_scene_events(buffer, layout.scene_visualizer, state);
      return;
    case CreateLayoutKind::Browse:
      draw_details(buffer, layout.details, state);
      draw_browser(buffer, layout.browser, state);
      return;
  }
}

}  // namespace ui
