#pragma once
// The services record of the application state: the service handles and the
// models built from the saved session (file navigator, per-file settings,
// mixer, output history, the performance-effect command sender, ...). The
// start-up assembly builds it; `run` moves it whole into AppState, where it
// lives as the `services` member until the end.
//
// Members are declared in their fixed order, which is also the order in
// which they are released when the application state is destroyed; some
// send a final message to their thread as they go. C++ destroys members in
// reverse, so release() does it explicitly and the destructor calls it.
// Each later module adds its member at its place in the order and its line
// in release(). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "drum_pads/state.hpp"
#include "fs/navigator.hpp"
#include "audio/recording/service.hpp"
#include "auth/service.hpp"
#include "library/service.hpp"
#include "loops/events.hpp"
#include "loops/manager.hpp"
#include "midi/monitor.hpp"
#include "mixer/output_buffer.hpp"
#include "mixer/state.hpp"
#include "perform_fx/command.hpp"
#include "platform/opener.hpp"
#include "playback/service.hpp"
#include "sample_type/state.hpp"
#include "scenes/manager.hpp"
#include "splice_browse/api.hpp"
#include "stars/store.hpp"
#include "state/persistence.hpp"
#include "state/project.hpp"
#include "video/job.hpp"

namespace app {

struct AppServices {
  // The other members start empty: ten empty pads, no override, the
  // mixer's defaults, an empty output history, no library, no
  // performance-effect channel ends. REQUIRES: `playback_service` is not null.
  AppServices(fs::FsNavigator browser, std::unique_ptr<playback::PlaybackService> playback_service,
              stars::store::StarStore star_store);
  ~AppServices() { release(); }

  AppServices(AppServices&&) = default;
  AppServices& operator=(AppServices&&) = default;
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Releases the members that own a channel end or a worker, in declared
  // order. The plain models release nothing that anyone can see.
  void release();

  fs::FsNavigator navigator;                // the file browser
  // Decode, stretch and stem workers, the decoded-audio cache and the
  // output player (none without a device). Never null while the record is
  // in use; release() lets it go.
  std::unique_ptr<playback::PlaybackService> playback;
  sample_type::SampleTypeManager sample_types;  // per-file overrides
  stars::store::StarStore stars;            // starred files
  drum_pads::DrumPads drum_pads;            // the ten pads' samples
  mixer::MixerState mixer;                  // the ten channel strips; selected_channel is the selected pad
  mixer::ChannelOutputBuffer output_buffer;  // per-channel output history
  // The ten loop slots, undo, master cycle and the bridge to the
  // loop-scheduler thread. Starts with ten empty slots on the system clock
  // at the fallback rate and no bridge sender; start-up puts the manager of
  // the output's rate and the application's clock in its place, connects the
  // bridge and restores the saved loops. Releasing it sends the scheduler
  // its Shutdown first.
  loops::LoopManager loops{std::make_shared<core::SystemClock>(), std::nullopt};
  scenes::SceneManager scenes;  // the ten scenes and the scene transport
  // The main loop's end of the loop-scheduler's trigger channel, held from
  // the scheduler's start until the main loop takes it.
  std::optional<core::Receiver<loops::LoopTriggerCommand>> loop_trigger_rx;
  // The sign-in worker: its request sender, event receiver and cancel
  // signal. Started at start-up; none only in records built by hand.
  std::optional<auth::AuthService> auth;
  // The library database thread; none when library.db could not be opened.
  // Releasing it sends the thread its shutdown request.
  std::optional<library::LibraryService> library;
  // Input recording: the audio input, the take and its triggers. Created
  // idle, without an input, at start-up; none only in records built by hand.
  std::optional<audio::recording::RecordingService> recording;
  // The online catalogue's search worker, started by the first search and
  // kept to the end; releasing it stops and joins the worker.
  std::unique_ptr<splice_browse::api::SpliceApiService> splice_api;
  // A second handle on the output player's command sender; none without an
  // output player.
  std::optional<perform_fx::FxCommandSender> fx_command_tx;
  // A second receiver of the output player's status channel; none without
  // an output player.
  std::optional<perform_fx::FxStatusReceiver> fx_status_rx;
  // The desktop's opener, for the folder of a finished bounce; tests put a
  // fake in its place.
  std::shared_ptr<platform::Opener> opener = std::make_shared<platform::SystemOpener>();
  // The video exports' "video-gen" threads; releasing stops and joins them.
  video::VideoExports videos;
  // The MIDI input's monitor channel, drained by the interface tick; none
  // until the MIDI input starts.
  std::optional<core::Receiver<midi::monitor::MonitorEvent>> midi_monitor_rx;
  // The project text last saved or opened, so that saving over it again
  // need not read the old file as a project once more.
  state::KnownProjectText known_project;
};

}  // namespace app
