#pragma once
// The interface tick's state pump, AppState::on_tick (declared with
// AppState): every 33 ms, right after the frame is drawn, it brings the
// application state up to date with what happened since the previous
// frame, in a fixed order of steps. It never waits for a message and never
// fails. Main thread.
//
// The trim view's follow-up and the steps of tick_modals are exposed for
// their own tests.

#include <functional>

#include "app/state.hpp"
#include "playback/service.hpp"
#include "sample_type/state.hpp"

namespace app::tick {

// AppState::tick_modals: the work of dialogs that outlives a key press,
// advanced once per interface tick in this order. A later step may replace
// what an earlier one showed. Each step is empty when its work is absent.
struct ModalSteps {
  using Step = std::function<void(AppState&)>;
  Step folder_analysis;   // 1: the analyze-all run's latest event
  Step bounce_sequence;   // 2: the running bounce's scenes and its end
  Step video_export;      // 3: the video export's progress and result
  Step bounce_completed;  // 4: after a finished bounce, the session save
  Step recording;         // 5: the recording view's input
  Step factory_packs;     // 6: the pack browser's index and downloads
  Step online_catalogue;  // 7: the online browser's searches and previews
};
// The program's steps.
const ModalSteps& program_modal_steps();
// Runs `steps` in their order; an empty step is skipped.
void tick_modals(AppState& state, const ModalSteps& steps);

// Step 12: while the trim view plays, moves its playhead to the playback
// position and keeps it visible; when the file has ended, starts it again
// when the view loops, else ends the view's playback.
void follow_trim_view(TrimViewState& view, playback::PlaybackService& playback,
                      const sample_type::SampleTypeManager& sample_types);

// The view offset that keeps `playhead` visible in a window of 1 / zoom of
// the file with a margin of a tenth of the window; double precision.
double keep_visible(double playhead, double zoom, double offset);

}  // namespace app::tick
