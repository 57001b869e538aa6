#pragma once
// The bounce: rendering a chain of scenes in real time to WAV files (the
// master mix and, on request, one file per channel) and, on request, a
// visualizer video.
//
//   open_bounce_modal   the dialog for a start scene: the plan, its length,
//                       the master file's path, the five options
//   start_bounce        Enter in the dialog: capture on, first scene playing
//   advance_bounce      every interface tick: drains the capture, launches
//                       the next scene at its time, finishes after the chain
//   finish_background_bounce
//                       writes the files, reports, starts the video
//   cleanup_bounce      cancels: capture off, loops stopped, nothing written
//   poll_video_export   every interface tick: the video job's progress and
//                       its one result
//
// The scenes play through the normal loop machinery while a capture tap on
// every pad voice collects what it plays; the chain's timing is the wall
// clock's. The bounce finishes a short tail after the chain's end, so that
// the blocks that sounding voices were still filling reach the files; the
// files hold exactly the chain's length.
//
// Main thread only; the capture taps run on the audio render thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/bounce_modal.hpp"
#include "app/playback_port.hpp"
#include "audio/capture/capture.hpp"
#include "fs/file_system.hpp"
#include "loops/state.hpp"
#include "platform/opener.hpp"
#include "scenes/manager.hpp"
#include "settings/config.hpp"
#include "video/job.hpp"

namespace app {
class AppState;
}

namespace app::modals::bounce {

// A bounce finished and wrote its files; the interface tick takes it, marks
// the tutorial's export step and saves the session.
inline std::atomic<bool> BOUNCE_JUST_COMPLETED{false};
// The first export's milestone was sent (loaded from the settings at
// start-up; stays true once set).
inline std::atomic<bool> FIRST_EXPORT_MILESTONE_SENT{false};
// The first export's milestone was just sent; the interface tick writes it
// to the settings.
inline std::atomic<bool> FIRST_EXPORT_MILESTONE_NEEDS_SAVE{false};

// Start-up: FIRST_EXPORT_MILESTONE_SENT from `first_export_completed`.
void load_first_export_milestone(const settings::SettingsConfig& settings);

// Blocks that the capture keeps ready for the taps: one second of blocks for
// ten sounding voices. The receiver refills them on every drain.
inline constexpr std::size_t kCapturePoolBlocks = 200;
// How long the capture runs past the chain's end before the bounce
// finishes (no scene launches in it; the files still end at the chain's
// end).
inline constexpr std::chrono::milliseconds kCaptureTail{250};

// What the completion reaches outside the program's state.
struct BounceSeams {
  platform::Opener* opener = nullptr;                 // folders; required
  const fs::FileSystem* files = &fs::os_file_system();  // the WAV files
  video::VideoLauncher launch_video;                  // required when a video is asked for
};
// The seams of the running program: the state's opener and video threads,
// the real file system.
BounceSeams program_seams(AppState& state);

// The scene chain from `start`: the start scene, then each scene it hands
// over to with PlayNextScene, each for its repeats of its longest loop
// (counting only slots that hold a loop length), until a scene stops the
// chain, has no loops or no length, or the chain would come back to the
// start. Lengths saturate.
std::vector<BouncePlanEntry> build_plan(const scenes::SceneManager& scenes,
                                        const std::array<loops::LoopSlot, loops::kSlotCount>& slots,
                                        std::size_t start);

// The rate of a bounce: the output's, 44,100 without an output or when it
// reports 0.
std::uint32_t bounce_rate(const AppState& state);

// Builds the dialog's state for `start_scene` (replacing an earlier one) and
// creates the Bounces folder (a failure shows when the files are written).
// The caller navigates to the dialog.
void open_bounce_modal(AppState& state, std::size_t start_scene);

// Starts the bounce of the open dialog (its checks passed), closes the
// dialog and goes back. The options are saved to the settings through
// `files` first; a failed save is logged and the bounce starts all the same.
void start_bounce(AppState& state, PlaybackPort& playback, const fs::FileSystem& files = fs::os_file_system());

// Abandons a running bounce or only closes the dialog: the capture stops
// and is dropped with every chunk, the active scene and every playing loop
// stop, the running bounce's members take their initial values. No file is
// written; does not navigate.
void cleanup_bounce(AppState& state, PlaybackPort& playback);
void cleanup_bounce(AppState& state);

// The interface tick's bounce step (see the top). Nothing while no bounce
// runs.
void advance_bounce(AppState& state, PlaybackPort& playback, const BounceSeams& seams);
void advance_bounce(AppState& state);

// Ends the running bounce: stops the loops and the capture, assembles and
// writes the tracks, reports the outcome, and starts the video when asked.
// Leaves no bounce running, whatever happened.
void finish_background_bounce(AppState& state, PlaybackPort& playback, const BounceSeams& seams);

// The interface tick's video step: while a video export is kept, its
// progress text or its one result.
void poll_video_export(AppState& state, platform::Opener& opener);

// The interface tick's completion step: after a finished bounce, the
// tutorial's export step, the onboarding check and the session save.
void apply_bounce_completed(AppState& state);

// The interface tick's export milestone: after the first export, the
// settings record it (saved through `files`) and the onboarding check runs.
void apply_first_export_milestone(AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Track assembly, shared with the benchmarks and tests.
namespace assembly {

// A track of `total_frames` stereo frames from the chunks that `take`
// accepts: each chunk's samples added at its start frame, cut at the end.
template <typename Take>
std::vector<float> mix_track(std::span<const audio::capture::CapturedChunk> chunks, std::uint64_t total_frames,
                             Take take);
// Scales a track whose peak passes 1.0 down to a peak of 0.99; NaN samples
// never count as the peak.
void normalise(std::vector<float>& track);
// The ten channels' level envelopes (a value per 10 ms, normalised to 0.95
// of the loudest, capped at 1.0).
std::array<std::vector<float>, video::kChannelCount> envelopes(std::span<const audio::capture::CapturedChunk> chunks,
                                                               std::uint64_t total_frames, std::uint32_t rate);
// Some sample of `channel` that lands in the first `total_frames` frames
// passes 0.0001 in magnitude (sound captured only in the tail after the
// chain's end would give a silent file).
bool channel_has_sound(std::span<const audio::capture::CapturedChunk> chunks, std::size_t channel,
                       std::uint64_t total_frames);

void add_chunk(std::vector<float>& track, const audio::capture::CapturedChunk& chunk);

template <typename Take>
std::vector<float> mix_track(std::span<const audio::capture::CapturedChunk> chunks, std::uint64_t total_frames,
                             Take take) {
  std::vector<float> track(static_cast<std::size_t>(total_frames) * 2, 0.0f);
  for (const audio::capture::CapturedChunk& chunk : chunks) {
    if (take(chunk)) add_chunk(track, chunk);
  }
  return track;
}

}  // namespace assembly

}  // namespace app::modals::bounce
