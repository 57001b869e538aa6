#include "app/services.hpp"

#include <utility>

namespace app {

AppServices::AppServices(fs::FsNavigator browser, std::unique_ptr<playback::PlaybackService> playback_service,
                         stars::store::StarStore star_store)
    : navigator(std::move(browser)), playback(std::move(playback_service)), stars(std::move(star_store)) {}

void AppServices::release() {
  playback.reset();  // the output player stops; the workers' queues close
  // A fresh manager in its place: the old one sends the scheduler its
  // Shutdown, then its slots and bridge go.
  loops = loops::LoopManager(std::make_shared<core::SystemClock>(), std::nullopt);
  loop_trigger_rx.reset();  // the scheduler sees the main loop's end go
  auth.reset();  // the sign-in worker gets Shutdown, a waiting sign-in ends, the thread is joined
  library.reset();   // the database thread gets its shutdown request
  recording.reset();  // the input stream stops and closes
  splice_api.reset();  // the search worker gets Shutdown and is joined
  fx_command_tx.reset();
  fx_status_rx.reset();
  videos.stop_all();
  midi_monitor_rx.reset();
}

}  // namespace app
