/*
 * Records a chain of scenes in real time and turns the captured audio into a master, one file per
 * sounding channel and, if chosen, a video. Opening works out the plan; starting copies it into
 * the UI state, installs the capture taps and launches the first scene. Each advance call then
 * collects chunks, launches the scene that is due and, after a tail, finishes. Finishing takes the
 * capture out of the UI state and writes the files on the calling thread, while a video goes to a
 * launcher and is polled. Shared flags carry a completed export to the functions that save it.
 */
#include "app/modals/bounce.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/mixer_controls.hpp"
#include "app/modals/bounce_files.hpp"
#include "app/notification.hpp"
#include "app/scenes/launch.hpp"
#include "app/state.hpp"
#include "audio/capture/wav.hpp"
#include "audio/player/output_player.hpp"
#include "core/saturating.hpp"
#include "logging/log.hpp"
#include "mixer/channel_detail.hpp"

namespace app::modals::bounce {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::modals::bounce"};
constexpr logging::Logger kTickLog{"velko_sampler::app::tick"};

constexpr auto kStartNotice = NotificationDuration::of_seconds(3);
constexpr auto kResultNotice = NotificationDuration::of_seconds(4);
constexpr auto kVideoNotice = NotificationDuration::of_seconds(5);
// A notice already on show keeps its text this long before the video's progress text replaces it.
constexpr std::chrono::seconds kVideoProgressHold{2};
// A sample counts as sound only above this absolute level, about -80 dB of full scale.
constexpr float kSilence = 0.0001f;
constexpr ChannelRgb kNoSampleColor = kDefaultVideoChannelColor;

// Shared by the first launch in start_bounce and the later ones in advance_bounce, so every scene
// of the chain starts under the same options.
constexpr scenes::LaunchOptions kQuietLaunch{.unmute_loops = false, .show_status = false, .mark_onboarding = false};
constexpr scenes::StopOptions kQuietStop{.show_status = false, .stop_loops_without_scene = true};

void track(analytics::event::AnalyticsEvent event) { analytics::service::track(std::move(event)); }

// The fallback replaces a rate of 0, which would make the division meaningless. 96000 frames at
// 48000 Hz give 2.0.
double seconds_of(std::uint64_t frames, std::uint32_t rate) {
  return static_cast<double>(frames) / static_cast<double>(rate == 0 ? kFallbackSampleRate : rate);
}

// Seconds since `since` on the state's clock, 0 when the clock reads earlier.
double seconds_since(const AppState& state, std::chrono::steady_clock::time_point since) {
  const auto elapsed = state.now() - since;
  if (elapsed.count() < 0) return 0.0;
  return std::chrono::duration<double>(elapsed).count();
}

ChannelRgb to_rgb(tui::Color color) { return {color.r(), color.g(), color.b()}; }

// A colour chosen in the mixer wins, then the one for the type of the pad's sample, then the
// default for a pad without a sample. start_bounce reads it once per channel, so later colour
// changes do not reach the running bounce.
ChannelRgb channel_color(const AppState& state, std::size_t channel) {
  if (const auto& chosen = state.services.mixer.colors[channel]) return to_rgb(mixer::rgb(*chosen));
  const auto& path = state.services.drum_pads.pad(channel).path;
  if (!path) return kNoSampleColor;
  return to_rgb(mixer::auto_color(state.services.sample_types.get(*path)));
}

// Replaces the slots of all pads in one call. A null capture sends empty slots, which is how
// stop_capture takes the taps away. The pointer is used only during the call, so start_bounce may
// move its capture object afterwards.
void install_capture_handles(AppState& state, const audio::capture::CaptureState* capture) {
  audio::player::CaptureSlots slots{};
  if (capture) {
    for (std::size_t pad = 0; pad < slots.size(); ++pad) slots[pad] = capture->handle(pad);
  }
  state.services.playback->set_capture_handles(std::move(slots));
}

// Stops the taps: no block is sent from here on, and no new voice gets one.
void stop_capture(AppState& state) {
  // Emptying the slots affects new voices only; the active flag is what stops blocks from voices
  // that already hold a handle.
  if (state.ui.bounce_capture) state.ui.bounce_capture->exchange_active(false);
  install_capture_handles(state, nullptr);
}

// Appends the waiting chunks in the order they arrived. Without a receiver it does nothing.
void drain_capture(AppUiState& ui) {
  if (!ui.bounce_chunk_rx) return;
  std::vector<audio::capture::CapturedChunk> arrived = ui.bounce_chunk_rx->drain();
  // An empty store takes over the arrived vector whole instead of moving its elements one by one.
  if (ui.bounce_chunks.empty()) {
    ui.bounce_chunks = std::move(arrived);
    return;
  }
  ui.bounce_chunks.insert(ui.bounce_chunks.end(), std::make_move_iterator(arrived.begin()),
                          std::make_move_iterator(arrived.end()));
}

// The plan entry that should play at `position`, none past the chain's end.
std::optional<std::size_t> entry_at(std::span<const BouncePlanEntry> plan, std::uint64_t position) {
  std::uint64_t end = 0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    // `end` is the first frame after entry k. With entries of 100 and 50 frames, position 99 gives
    // 0, position 100 gives 1 and position 150 gives none. The saturating sum keeps a huge plan
    // from wrapping round to an early end.
    end = core::saturating_add(end, plan[k].frames);
    if (end > position) return k;
  }
  return std::nullopt;
}

// The multiplication comes before the division so that a tail shorter than a second is not rounded
// to 0. A tail of 250 ms at 48000 Hz would be 12000 frames.
std::uint64_t tail_frames(std::uint32_t rate) {
  return static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(kCaptureTail.count()) / 1000;
}

// What the completion read of the running bounce before it is reset.
struct Finished {
  BounceOptions options;
  std::uint32_t rate = kFallbackSampleRate;
  std::uint64_t total = 0;
  std::filesystem::path output_path;
  std::array<ChannelRgb, kSlotCount> colors{};
  std::array<std::optional<std::uint8_t>, kSlotCount> duck_sources{};
  std::vector<audio::capture::CapturedChunk> chunks;
};

// What write_files hands on. When `failed` is set, the message is the failure notice and the
// analytics have already been sent, so the caller only has to show it.
struct Outcome {
  std::string message;
  bool failed = false;
  std::size_t tracks = 0;
  double file_size_mb = 0.0;
  std::optional<std::vector<float>> master;  // kept for the video
};

void report_failure(const Finished& bounce, const std::string& error_text) {
  track(analytics::event::AnalyticsEvent("bounce_failed")
            .prop("error", error_text)
            .prop("duration_seconds", seconds_of(bounce.total, bounce.rate)));
}

// A size that cannot be read gives 0.0 instead of failing the bounce, because the value goes only
// into analytics. 3,145,728 bytes give 3.0.
double file_size_mb(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0.0 : static_cast<double>(size) / 1'048'576.0;
}

// Returns the number of files written, not of channels with sound: a failed write is logged and
// passed over, and the remaining channels still get their files.
std::size_t write_tracks(const Finished& bounce, const BounceSeams& seams) {
  std::size_t written = 0;
  for (std::size_t channel = 0; channel < kSlotCount; ++channel) {
    // Tested on the chunks themselves, so a silent channel costs no full-length mix buffer.
    if (!assembly::channel_has_sound(bounce.chunks, channel, bounce.total)) continue;
    std::vector<float> track = assembly::mix_track(
        bounce.chunks, bounce.total, [channel](const audio::capture::CapturedChunk& c) { return c.channel == channel; });
    // Each track is scaled by its own peak, so tracks that had to be lowered no longer keep their
    // level relative to the others.
    assembly::normalise(track);
    // Track numbers in the file names start at 1, so channel 0 is written as track 1.
    const std::filesystem::path path = track_path(bounce.output_path, channel + 1);
    if (auto saved = audio::capture::write_wav(path, track, bounce.rate, *seams.files); !saved) {
      kLog.warn("Failed to write track {}: {}", display_path(path, std::nullopt), saved.error().full_message());
      continue;
    }
    ++written;
  }
  return written;
}

// The master is named only when one was written, since write_files returns early if that write
// fails. Without a master the track count comes first, then the video. The last text is reached,
// for example, when only channel files were asked for and every channel was silent.
std::string final_message(const Finished& bounce, std::size_t tracks) {
  const std::string duration = duration_text(bounce.total, bounce.rate);
  const BounceOptions& o = bounce.options;
  if (o.export_wav && o.export_master) {
    const std::string shown = display_path(bounce.output_path);
    if (tracks == 0) return fmt::format("Exported {} ({})", shown, duration);
    return fmt::format("Exported {} + {} tracks ({})", shown, tracks, duration);
  }
  if (tracks >= 1) return fmt::format("Exported {} tracks ({})", tracks, duration);
  if (o.generate_video) return fmt::format("Generating video ({})", duration);
  return "No files exported";
}

Outcome write_files(const Finished& bounce, const BounceSeams& seams) {
  Outcome outcome;
  if (bounce.chunks.empty()) {
    const core::Error error("no audio captured during bounce");
    analytics::service::capture_error(error, "BounceNoAudioError", "bounce");
    report_failure(bounce, "no audio captured");
    outcome.message = "Bounce failed: no audio captured";
    outcome.failed = true;
    return outcome;
  }
  const BounceOptions& o = bounce.options;
  // The mix is made for a video even when no WAV is exported, because the video job takes it as
  // its master.
  if (o.export_master || o.generate_video) {
    outcome.master = assembly::mix_track(bounce.chunks, bounce.total, [](const auto&) { return true; });
    assembly::normalise(*outcome.master);
  }
  if (o.export_wav && o.export_master) {
    // A failed master write ends the whole bounce: no tracks are written and no video is started.
    if (auto saved = audio::capture::write_wav(bounce.output_path, *outcome.master, bounce.rate, *seams.files); !saved) {
      outcome.message = fmt::format("Bounce failed: {}", saved.error().message());
      analytics::service::capture_operation_error(saved.error(), "BounceWriteError", "write_wav", "bounce");
      report_failure(bounce, outcome.message);
      outcome.failed = true;
      outcome.master.reset();
      return outcome;
    }
    outcome.file_size_mb = file_size_mb(bounce.output_path);
  }
  if (!o.generate_video) outcome.master.reset();  // written; not needed any more
  if (o.export_channels && o.export_wav) outcome.tracks = write_tracks(bounce, seams);
  outcome.message = final_message(bounce, outcome.tracks);
  return outcome;
}

// Changes no settings itself. It raises flags that apply_bounce_completed and
// apply_first_export_milestone pick up when they are next called.
void report_completion(const Finished& bounce, const Outcome& outcome) {
  const double duration = seconds_of(bounce.total, bounce.rate);
  track(analytics::event::AnalyticsEvent("bounce_completed")
            .prop("duration_seconds", duration)
            .prop("file_size_mb", outcome.file_size_mb)
            .prop("export_master", bounce.options.export_master)
            .prop("export_channels", bounce.options.export_channels)
            .prop("export_wav", bounce.options.export_wav)
            .prop("track_count", outcome.tracks));
  BOUNCE_JUST_COMPLETED.exchange(true);
  // The exchange returns the earlier value, so only the first completed export gets past this
  // line. load_first_export_milestone has already set the flag if the settings record an export
  // from an earlier run.
  if (FIRST_EXPORT_MILESTONE_SENT.exchange(true)) return;
  FIRST_EXPORT_MILESTONE_NEEDS_SAVE.exchange(true);
  analytics::service::set_user_property("first_export_completed", true);
  track(analytics::event::AnalyticsEvent("milestone_first_export")
            .prop("duration_seconds", duration)
            .prop("file_size_mb", outcome.file_size_mb));
}

// Needs outcome.master, which write_files keeps only when a video is asked for. The mix is moved
// into the job because it spans the whole bounce. Progress and cancel are shared between the job
// and the UI state, and the closing text comes back through the channel.
void start_video(AppState& state, const Finished& bounce, Outcome& outcome, const BounceSeams& seams) {
  AppUiState& ui = state.ui;
  auto [result_tx, result_rx] = core::channel<std::string>();
  auto progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The envelopes are computed here on the calling thread, so the job carries finished levels and
  // not the captured chunks.
  video::VideoJob job{
      .channel_levels = assembly::envelopes(bounce.chunks, bounce.total, bounce.rate),
      .channel_colours = bounce.colors,
      .duck_sources = bounce.duck_sources,
      .master = std::move(*outcome.master),
      .sample_rate = bounce.rate,
      .output_path = video_path(bounce.output_path),
      .duration_seconds = seconds_of(bounce.total, bounce.rate),
      .progress = progress,
      .cancel = cancel,
      .result = std::move(result_tx),
  };
  outcome.master.reset();
  // A missing launcher becomes an ordinary error, so it takes the same path as a failed start.
  core::Result<void> started =
      seams.launch_video ? seams.launch_video(std::move(job)) : core::Result<void>(core::fail("no video launcher"));
  if (!started) {
    kLog.warn("Failed to spawn video generation thread: {}", started.error().full_message());
    // No video will finish later to open the folder, so it opens now. The notice keeps the
    // export's own message in front of the video failure.
    if (bounce.options.open_folder_after) open_folder_containing(bounce.output_path, *seams.opener);
    ui.set_notification(fmt::format("{}  |  Video failed: could not start", outcome.message), state.now(),
                        kResultNotice);
    return;
  }
  // Stored only once the job has started: poll_video_export takes the presence of the receiver as
  // the sign that a video is under way.
  ui.video_result_rx = std::move(result_rx);
  ui.video_progress = std::move(progress);
  ui.video_cancel = std::move(cancel);
  // The folder waits for the end of the video; poll_video_export opens it, or drops it after a
  // cancel.
  ui.pending_video_folder =
      bounce.options.open_folder_after ? std::optional(bounce.output_path) : std::optional<std::filesystem::path>();
  ui.set_notification(fmt::format("{}  |  Generating video... 0%  [ESC] cancel", outcome.message), state.now(),
                      NotificationDuration::until_replaced());
}

// Leaves the pending folder alone, so callers must open or clear it themselves.
void release_video_export(AppUiState& ui) {
  ui.video_result_rx.reset();
  ui.video_progress.reset();
  ui.video_cancel.reset();
}

void open_pending_video_folder(AppUiState& ui, platform::Opener& opener) {
  // The exchange empties the field before the folder is opened, so one video opens it at most
  // once.
  if (std::optional<std::filesystem::path> folder = std::exchange(ui.pending_video_folder, std::nullopt)) {
    open_folder_containing(*folder, opener);
  }
}

}  // namespace

// Has to run after the settings are loaded and before a bounce completes; otherwise the first
// export of a later run would send the milestone again.
void load_first_export_milestone(const settings::SettingsConfig& settings) {
  FIRST_EXPORT_MILESTONE_SENT.store(settings.analytics.first_export_completed);
}

// The launcher keeps a reference to the state's video service, so the seams must not outlive
// `state`.
BounceSeams program_seams(AppState& state) {
  return BounceSeams{
      .opener = state.services.opener.get(),
      .files = &fs::os_file_system(),
      .launch_video = [&videos = state.services.videos](video::VideoJob job) { return videos.launch(std::move(job)); },
  };
}

// Follows the scenes from `start` as long as each has loops and does not stop the chain. If scene
// 2 has a longest loop of 96000 frames and 2 repeats, scene 3 one of 48000 and 4 repeats, and
// scene 4 no loops, the plan is scene 2 and scene 3 with 192000 frames each. A start past the last
// scene gives an empty plan.
std::vector<BouncePlanEntry> build_plan(const scenes::SceneManager& scene_manager,
                                        const std::array<loops::LoopSlot, loops::kSlotCount>& slots,
                                        std::size_t start) {
  std::vector<BouncePlanEntry> plan;
  if (start >= scenes::kSceneCount) return plan;
  std::size_t i = start;
  while (true) {
    const scenes::SceneSlot& scene = scene_manager.scenes[i];
    if (!scene.has_loops()) break;
    std::uint64_t longest = 0;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      if (!scene.loop_mask[slot]) continue;
      // The longest loop sets the length of one repeat. A slot in the mask that holds no loop adds
      // nothing.
      if (const auto loop = slots[slot].state.loop()) longest = std::max(longest, loop->length);
    }
    // An entry of 0 frames could never be current in entry_at, so the chain ends before such a
    // scene.
    if (longest == 0) break;
    plan.push_back({i, core::saturating_mul(longest, std::uint64_t{scene.repeats}), scene.repeats});
    if (scene.after_behavior == scenes::SceneAfterBehavior::Stop) break;
    // The last scene is followed by scene 0. Stopping on the return to `start` puts each scene in
    // the plan at most once and ends the loop even when all scenes form a ring.
    const std::size_t next = (i + 1) % scenes::kSceneCount;
    if (next == start || !scene_manager.scenes[next].has_loops()) break;
    i = next;
  }
  return plan;
}

// Falls back when there is no player, no known rate or a rate of 0. start_bounce takes the value
// once and uses it for the capture and for later positions, so both count the same frames.
std::uint32_t bounce_rate(const AppState& state) {
  const audio::player::AudioPlayer* player = state.services.playback->player();
  const std::optional<std::uint32_t> rate = player ? player->output_sample_rate() : std::nullopt;
  return rate.value_or(0) != 0 ? *rate : kFallbackSampleRate;
}

// Takes a snapshot: the plan and its duration are worked out here, and start_bounce records this
// plan even if scenes or loops change while the dialog is open.
void open_bounce_modal(AppState& state, std::size_t start_scene) {
  BounceModalState modal;
  modal.plan = build_plan(state.services.scenes, state.services.loops.slots(), start_scene);
  modal.sample_rate = bounce_rate(state);
  modal.duration_text = duration_text(modal.plan, modal.sample_rate);
  const std::filesystem::path folder = bounces_folder();
  std::error_code ignored;  // the writes report a missing folder
  std::filesystem::create_directories(folder, ignored);
  modal.output_path = free_master_path(folder, bounce_stamp(state.clock().system_now()));
  modal.start_scene = start_scene;
  modal.selected_row = 0;
  modal.copy_options_from(state.ui.settings.bounce);
  state.ui.bounce_modal = std::move(modal);
}

// Does nothing without an open dialog. The steps run in a fixed order: silence what plays, set up
// the capture, launch the first scene, then fill the fields that advance_bounce reads.
void start_bounce(AppState& state, PlaybackPort& playback, const fs::FileSystem& files) {
  AppUiState& ui = state.ui;
  if (!ui.bounce_modal) return;
  const BounceModalState modal = *ui.bounce_modal;

  ui.settings.bounce = settings::BounceConfig{
      .export_master = modal.export_master,
      .export_channels = modal.export_channels,
      .export_wav = modal.export_wav,
      .generate_video = modal.generate_video,
      .open_folder_after = modal.open_folder_after,
  };
  // The options are kept so that the next dialog opens with them. A failed save loses only that,
  // so the bounce goes on.
  if (core::Result<void> saved = ui.settings.save(files); !saved) {
    kLog.warn("Failed to save bounce export settings: {}", saved.error().full_message());
  }

  audio::player::AudioPlayer* player = state.services.playback->player();
  mixer_controls::sync_all_controls_to_playback(state.services.mixer, player);
  // Anything still sounding would otherwise run on into the recording.
  state.services.loops.stop_all_to_cued();
  playback.stop_all();

  const std::uint32_t rate = bounce_rate(state);
  auto [capture, receiver] = audio::capture::CaptureState::create(rate, state.shared_clock(), kCapturePoolBlocks);
  capture.restart_now();
  capture.exchange_active(true);
  // The capture is active and its handles are installed before the first launch, because a voice
  // started earlier would get no handle and be missing from the recording.
  install_capture_handles(state, &capture);

  // Entry 0 is launched here, as advance_bounce launches only entries after the current index.
  // With an empty plan nothing is launched and the total is 0 frames, so only the tail is waited
  // for.
  if (!modal.plan.empty()) (void)scenes::launch_scene(state, playback, modal.plan.front().scene, kQuietLaunch);

  ui.bounce_capture = std::move(capture);
  ui.bounce_chunk_rx = std::move(receiver);
  // Chunks left from an earlier bounce would be mixed into this one.
  ui.bounce_chunks.clear();
  ui.bounce_playlist_index = 0;
  ui.bounce_started_at = state.now();
  ui.bounce_total_samples = total_frames(modal.plan);
  for (std::size_t c = 0; c < kSlotCount; ++c) {
    ui.bounce_channel_colors[c] = channel_color(state, c);
    // A duck source outside the slots is stored as none, so the cast sees only valid slot numbers.
    const std::optional<std::size_t> source = state.services.mixer.channels[c].duck_source;
    ui.bounce_duck_sources[c] =
        source && *source < kSlotCount ? std::optional(static_cast<std::uint8_t>(*source)) : std::nullopt;
  }
  ui.bounce_running = true;
  ui.bounce_output_path = modal.output_path;
  ui.bounce_playlist = modal.plan;
  ui.bounce_options = BounceOptions{
      .export_master = modal.export_master,
      .export_channels = modal.export_channels,
      .export_wav = modal.export_wav,
      .open_folder_after = modal.open_folder_after,
      .generate_video = modal.generate_video,
  };
  ui.bounce_sample_rate = rate;

  track(analytics::event::AnalyticsEvent("bounce_started")
            .prop("scene_count", modal.plan.size())
            .prop("total_duration_seconds", seconds_of(ui.bounce_total_samples, rate))
            .prop("export_master", modal.export_master)
            .prop("export_channels", modal.export_channels)
            .prop("export_wav", modal.export_wav)
            .prop("generate_video", modal.generate_video));
  ui.set_notification("Bouncing in realtime, press [ESC] to cancel", state.now(), kStartNotice);
  ui.close_bounce_modal();
  state.location.back();
}

// Ends the bounce without writing a file. The event is sent only for a bounce that is running, and
// before the reset because it needs the start time. The rest runs in any case, so a call without a
// bounce still stops the active scene and closes the dialog.
void cleanup_bounce(AppState& state, PlaybackPort& playback) {
  AppUiState& ui = state.ui;
  if (ui.bounce_running && ui.bounce_started_at) {
    track(analytics::event::AnalyticsEvent("bounce_cancelled")
              .prop("elapsed_seconds", seconds_since(state, *ui.bounce_started_at)));
  }
  stop_capture(state);
  scenes::stop_active_scene(state, playback, kQuietStop);
  ui.close_bounce_modal();
  ui.reset_running_bounce();
}

void cleanup_bounce(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  cleanup_bounce(state, playback);
}

// One step of a running bounce, to be called repeatedly; it returns at once when none is running.
// Chunks are collected on every call, whether or not a scene is due.
void advance_bounce(AppState& state, PlaybackPort& playback, const BounceSeams& seams) {
  AppUiState& ui = state.ui;
  if (!ui.bounce_capture || !ui.bounce_running || !ui.bounce_started_at) return;
  drain_capture(ui);
  // The position comes from the clock and not from the audio received, so lost blocks do not delay
  // the chain. 2.5 seconds at 48000 Hz is frame 120000.
  const std::uint64_t position =
      core::saturating_cast<std::uint64_t>(seconds_since(state, *ui.bounce_started_at) * static_cast<double>(ui.bounce_sample_rate));
  if (const std::optional<std::size_t> k = entry_at(ui.bounce_playlist, position)) {
    // Launches only when the index grows, so further calls within an entry leave the scene alone.
    // After a long gap between calls the entry due now is launched and those in between are
    // skipped.
    if (*k > ui.bounce_playlist_index) {
      ui.bounce_playlist_index = *k;
      (void)scenes::launch_scene(state, playback, ui.bounce_playlist[*k].scene, kQuietLaunch);
    }
    return;
  }
  // After the last entry the capture stays on for the length of the tail, and the first call past
  // it finishes the bounce.
  if (position < core::saturating_add(ui.bounce_total_samples, tail_frames(ui.bounce_sample_rate))) return;
  finish_background_bounce(state, playback, seams);
}

void advance_bounce(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  advance_bounce(state, playback, program_seams(state));
}

// The capture is stopped before the last drain, so that blocks sent since the previous call are
// still collected and no more follow them.
void finish_background_bounce(AppState& state, PlaybackPort& playback, const BounceSeams& seams) {
  AppUiState& ui = state.ui;
  scenes::stop_active_scene(state, playback, kQuietStop);
  stop_capture(state);
  drain_capture(ui);
  if (ui.bounce_chunk_rx) {
    // Each chunk carries its own start frame, so a lost block leaves a gap and does not shift what
    // comes after it. That is why it is only logged.
    if (const std::uint64_t lost = ui.bounce_chunk_rx->lost_blocks(); lost > 0) {
      kLog.warn("Bounce capture dropped {} blocks", lost);
    }
  }

  Finished bounce{
      .options = ui.bounce_options,
      .rate = ui.bounce_sample_rate,
      .total = ui.bounce_total_samples,
      .output_path = ui.bounce_output_path,
      .colors = ui.bounce_channel_colors,
      .duck_sources = ui.bounce_duck_sources,
      .chunks = std::move(ui.bounce_chunks),
  };
  // Reset before the files are written, so the bounce is no longer running whichever way the
  // writes end.
  ui.reset_running_bounce();

  Outcome outcome = write_files(bounce, seams);
  if (outcome.failed) {
    ui.set_notification(outcome.message, state.now(), kResultNotice);
    return;
  }
  report_completion(bounce, outcome);
  // From here start_video looks after the notice and the folder, so the lines below apply only to
  // a bounce without a video.
  if (bounce.options.generate_video) {
    start_video(state, bounce, outcome, seams);
    return;
  }
  if (bounce.options.open_folder_after) open_folder_containing(bounce.output_path, *seams.opener);
  ui.set_notification(outcome.message, state.now(), kResultNotice);
}

// Each call handles one case: a result has arrived, the sender is gone, or the job is still
// working. Without a receiver there is no video to follow.
void poll_video_export(AppState& state, platform::Opener& opener) {
  AppUiState& ui = state.ui;
  if (!ui.video_result_rx) return;
  std::expected<std::string, core::RecvError> received = ui.video_result_rx->try_recv();
  if (received) {
    // A result that arrives after a cancel is taken but not shown, and the folder stays closed.
    const bool cancelled = ui.video_cancel && *ui.video_cancel && (*ui.video_cancel)->load();
    if (cancelled) {
      ui.pending_video_folder.reset();
    } else {
      open_pending_video_folder(ui, opener);
      ui.set_notification(std::move(*received), state.now(), kVideoNotice);
    }
    release_video_export(ui);
    return;
  }
  // The job's sender was destroyed without a result. The pending folder is still opened, and the
  // receiver is released so that the notice appears once.
  if (received.error() == core::RecvError::Disconnected) {
    open_pending_video_folder(ui, opener);
    ui.set_notification("Video generation failed unexpectedly", state.now(), kVideoNotice);
    release_video_export(ui);
    return;
  }
  if (!ui.video_progress || !*ui.video_progress) return;
  const std::string text = fmt::format("Generating video... {}%  [ESC] cancel", (*ui.video_progress)->load());
  if (!ui.notification) {
    ui.set_notification(text, state.now(), NotificationDuration::until_replaced());
  } else if (ui.notification->elapsed(state.now()) >= kVideoProgressHold) {
    // Text and duration are changed in place instead of setting a new notice, so the hold does not
    // start again and later calls can keep the percentage current.
    ui.notification->text = text;
    ui.notification->duration = NotificationDuration::until_replaced();
  }
}

void apply_bounce_completed(AppState& state) {
  // Taking the flag with an exchange applies a completed bounce once, however often this is
  // called.
  if (!BOUNCE_JUST_COMPLETED.exchange(false)) return;
  state.ui.settings.onboarding.export_completed = true;
  state.check_onboarding_completion();
  if (core::Result<void> saved = state.save_state(); !saved) {
    kTickLog.warn("Failed to save state after bounce: {}", saved.error().full_message());
  }
}

// Applies the flag that report_completion raises for the first export only. The saved setting is
// what load_first_export_milestone reads in the next run.
void apply_first_export_milestone(AppState& state, const fs::FileSystem& files) {
  if (!FIRST_EXPORT_MILESTONE_NEEDS_SAVE.exchange(false)) return;
  settings::SettingsConfig& settings = state.ui.settings;
  settings.onboarding.export_completed = true;
  if (!settings.analytics.first_export_completed) settings.analytics.first_export_completed = true;
  settings.save_or_warn(files);
  state.check_onboarding_completion();
}

namespace assembly {

// Adds to what is already in the track, which is how overlapping chunks and several channels are
// mixed. Samples are interleaved stereo, so frame 10 begins at index 20.
void add_chunk(std::vector<float>& track, const audio::capture::CapturedChunk& chunk) {
  // A chunk that starts at the end or later adds nothing; tested before the
  // doubling, which could overflow for such a chunk.
  const std::uint64_t frames = track.size() / 2;
  if (chunk.start_frame >= frames) return;
  const std::size_t begin = static_cast<std::size_t>(chunk.start_frame) * 2;
  // A chunk that runs past the end is cut: in a track of 100 frames, one starting at frame 90 adds
  // at most 20 samples.
  const std::size_t count = std::min(chunk.samples.size(), track.size() - begin);
  float* out = track.data() + begin;
  for (std::size_t i = 0; i < count; ++i) out[i] += chunk.samples[i];
}

// Only ever lowers the level; a track within full scale is left as it is. A peak of 1.98 gives a
// scale of 0.5, which brings the loudest sample to 0.99.
void normalise(std::vector<float>& track) {
  float peak = 0.0f;
  // fmax passes over a NaN operand, so a NaN sample cannot become the peak.
  for (float sample : track) peak = std::fmax(peak, std::fabs(sample));
  if (!(peak > 1.0f)) return;
  const float scale = 0.99f / peak;
  for (float& sample : track) sample *= scale;
}

// Finds the highest absolute sample of either side in each bin, then scales all channels by one
// factor, so that their levels stay comparable with each other.
std::array<std::vector<float>, video::kChannelCount> envelopes(std::span<const audio::capture::CapturedChunk> chunks,
                                                               std::uint64_t total_frames, std::uint32_t rate) {
  // A bin is 10 ms; at least one frame, so a rate under 100 Hz cannot divide
  // by zero.
  const std::uint64_t width = std::max<std::uint64_t>(rate / 100, 1);
  // Rounds up so that a last partial bin counts. At 48000 Hz the width is 480, and 1000 frames
  // give 3 bins.
  const std::uint64_t bins = total_frames / width + (total_frames % width != 0 ? 1 : 0);
  std::array<std::vector<float>, video::kChannelCount> levels;
  for (auto& channel : levels) channel.assign(static_cast<std::size_t>(bins), 0.0f);
  for (const audio::capture::CapturedChunk& chunk : chunks) {
    if (chunk.channel >= video::kChannelCount) continue;
    std::vector<float>& channel = levels[chunk.channel];
    const std::size_t frames = chunk.samples.size() / 2;
    for (std::size_t f = 0; f < frames; ++f) {
      // The saturating sum keeps a very late start from wrapping into an early bin. Once one frame
      // lies past the last bin, the rest of the chunk does too, so the loop can end.
      const std::uint64_t bin = core::saturating_add(chunk.start_frame, std::uint64_t{f}) / width;
      if (bin >= bins) break;
      const float level = std::fmax(std::fabs(chunk.samples[2 * f]), std::fabs(chunk.samples[2 * f + 1]));
      channel[bin] = std::fmax(channel[bin], level);
    }
  }
  float loudest = 0.0f;
  for (const auto& channel : levels) {
    for (float v : channel) loudest = std::fmax(loudest, v);
  }
  // Quieter material keeps its raw levels, which avoids blowing up near-silence and dividing by 0.
  // With a loudest level of 0.5, a bin of 0.5 becomes 0.95 and one of 0.25 becomes 0.475.
  if (loudest >= 0.001f) {
    for (auto& channel : levels) {
      for (float& v : channel) v = std::fmin(v * 0.95f / loudest, 1.0f);
    }
  }
  return levels;
}

// Counts only sound that falls inside the bounce, so a channel heard just in the tail gets no
// file.
bool channel_has_sound(std::span<const audio::capture::CapturedChunk> chunks, std::size_t channel,
                       std::uint64_t total_frames) {
  for (const audio::capture::CapturedChunk& chunk : chunks) {
    if (chunk.channel != channel || chunk.start_frame >= total_frames) continue;
    // The subtraction cannot wrap, since chunks starting at the end or later were skipped. With
    // 100 frames in total, at most 20 samples of a chunk starting at frame 90 are checked.
    const std::uint64_t kept = std::min<std::uint64_t>(chunk.samples.size(), (total_frames - chunk.start_frame) * 2);
    for (std::size_t i = 0; i < kept; ++i) {
      if (std::fabs(chunk.samples[i]) > kSilence) return true;
    }
  }
  return false;
}

}  // namespace assembly

}  // namespace app::modals::bounce
