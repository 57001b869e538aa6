#pragma once
// The interface tick's state pump, AppState::on_tick (declared with
// AppState): every 33 ms, right after the frame is drawn, it brings the
// application state up to date with what happened since the previous
// frame, in a fixed order of steps. It never waits for a message and never
// fails. Main thread.
//
// The trim view's follow-up is exposed for its own tests.

#include "app/state.hpp"
#include "playback/service.hpp"
#include "sample_type/state.hpp"

namespace app::tick {

// Step 12: while the trim view plays, moves its playhead to the playback
// position and keeps it visible; when the file has ended, starts it again
// when the view loops, else ends the view's playback.
void follow_trim_view(TrimViewState& view, playback::PlaybackService& playback,
                      const sample_type::SampleTypeManager& sample_types);

// The view offset that keeps `playhead` visible in a window of 1 / zoom of
// the file with a margin of a tenth of the window; double precision.
double keep_visible(double playhead, double zoom, double offset);

}  // namespace app::tick
