#pragma once
// OutputPlayer: the program's audio output. It opens the output device and
// builds a fixed mix graph, played by the device's render thread:
//
//   device ← output mixer ← master bus (PerformFxMasterSource) ← inner mixer
//                                 inner mixer ← endless silence, the preview
//                                               voice, ten pad voices
//            output mixer ← clock voice (PositionTrackingSource)
//
// Each pad voice plays its sample through the pad's effect chain (and,
// during a bounce, through a capture tap); the preview voice plays a copy of a decoded sample, or a
// fetched one in place, without effects; the clock voice, outside the effects, counts the frames the
// device plays: the session clock.
//
// Threads: every call on the main thread. The render thread shares only
// atomics with it (effect parameters, meters, stop flags, voice controls,
// counters) and lock-free queues (new voices, ended sources, capture blocks,
// performance-effect messages). Sources leaving the graph come back to the
// main thread and are destroyed there, on every call of the player.
//
// Teardown: the stream is stopped and closed first (no callback runs after
// that), then the graph is destroyed on the calling thread (capture taps
// send their last blocks) and the ended sources are reaped, then the rest.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/capture/capture.hpp"
#include "audio/effects/params.hpp"
#include "audio/engine/backend.hpp"
#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "audio/engine/voice.hpp"
#include "audio/metering/shared_meters.hpp"
#include "audio/player/audio_player.hpp"
#include "audio/player/health_monitor.hpp"
#include "audio/player/position_tracking_source.hpp"
#include "audio/player/render_context.hpp"
#include "core/clock.hpp"
#include "perform_fx/command.hpp"
#include "settings/config.hpp"

namespace audio::player {

inline constexpr std::size_t kPadCount = 10;

// The session clock's two shared cells, always handed out together.
struct SessionClock {
  PlayedFrames played_frames;  // frames the device has played since the player was created
  std::shared_ptr<std::atomic<bool>> any_pad_sounding;  // as of the last poll_audio_health
};

using CaptureSlots = std::array<std::optional<capture::CaptureHandle>, kPadCount>;

class OutputPlayer final : public AudioPlayer {
 public:
  // Opens the output device through PortAudio. `device_name` names an output
  // device of the host byte for byte; when none matches (or the list cannot
  // be read) it warns, sends "output_device_not_found" and uses the default
  // device. Fails, naming the failed step, when the host cannot be used, no
  // default device exists, the chosen device's default configuration cannot
  // be read, or no configuration opens.
  static core::Result<std::unique_ptr<OutputPlayer>> create(std::optional<std::string> device_name,
                                                            settings::AudioHostChoice host);
  // The same on any backend; `clock` (the system clock when null) times the
  // health polls.
  static core::Result<std::unique_ptr<OutputPlayer>> create(
      std::unique_ptr<engine::AudioBackend> backend, std::optional<std::string> device_name,
      settings::AudioHostChoice host, std::shared_ptr<const core::Clock> clock = nullptr);

  ~OutputPlayer() override;
  OutputPlayer(const OutputPlayer&) = delete;
  OutputPlayer& operator=(const OutputPlayer&) = delete;

  core::Result<void> play_decoded(const decode::DecodedAudio& audio, bool looped,
                                  std::optional<trim::TrimPoints> trim) override;
  void play_raw(RawAudio audio, bool looped, std::optional<trim::TrimPoints> trim) override;
  void stop() override;
  bool is_playing() const override;
  bool is_finished() const override;
  const std::filesystem::path* playing_path() const override;
  std::optional<std::chrono::nanoseconds> position() const override;

  // A looped hit on a pad whose voice still sounds the same path (compared
  // component by component) stops the pad and starts nothing. Otherwise the
  // old voice fades out while the new one starts: untrimmed samples are read
  // in place, a trimmed region is copied; looped ones repeat endlessly.
  core::Result<void> play_pad(std::size_t pad, const std::filesystem::path& path, std::uint16_t channels,
                              std::uint32_t sample_rate, SharedSamples samples, bool looped,
                              std::optional<trim::TrimPoints> trim) override;
  void stop_pad(std::size_t pad) override;
  bool is_pad_playing(std::size_t pad) const override;
  std::optional<std::chrono::nanoseconds> pad_position(std::size_t pad) const override;
  const std::filesystem::path* pad_playing_path(std::size_t pad) const override;
  float pad_amplitude(std::size_t pad) const override;

  void set_pad_gain(std::size_t pad, float value) override;
  void set_pad_sat(std::size_t pad, float value) override;
  void set_pad_pan(std::size_t pad, float value) override;
  void set_pad_width(std::size_t pad, float value) override;
  void set_pad_pitch(std::size_t pad, float value) override;
  void set_pad_hpf(std::size_t pad, float value) override;
  void set_pad_lpf(std::size_t pad, float value) override;
  void set_pad_reverb(std::size_t pad, float value) override;
  void set_pad_muted(std::size_t pad, bool muted) override;
  void set_pad_duck_source(std::size_t pad, std::optional<std::size_t> source) override;
  void set_pad_duck_amount(std::size_t pad, float value) override;
  void set_pad_duck_ratio(std::size_t pad, float value) override;
  void set_pad_duck_threshold(std::size_t pad, float value) override;
  void set_pad_duck_attack(std::size_t pad, float value) override;
  void set_pad_duck_release(std::size_t pad, float value) override;
  float get_pad_duck_reduction(std::size_t pad) const override;
  void cleanup_duck_reductions() override;

  // Reaps ended sources, notices a stream that stopped by itself, reports
  // the first stream error once ("Audio stream error: {}" and the analytics
  // error "AudioStreamError"), refreshes the any-pad-sounding flag and
  // measures each sounding pad's lag since the last poll.
  AudioHealth poll_audio_health() override;
  std::optional<std::uint32_t> output_sample_rate() const override { return config_.sample_rate; }

  OutputPlayer* as_output_player() override { return this; }
  const OutputPlayer* as_output_player() const override { return this; }

  SessionClock session_clock() const;
  // Clones of the main-thread ends of the performance-effect channels.
  perform_fx::FxCommandSender fx_command_sender() const;
  perform_fx::FxStatusReceiver fx_status_receiver() const;
  // Replaces all ten capture slots; only voices started afterwards are tapped.
  void set_capture_handles(CaptureSlots handles);

  // The stream's configuration.
  const engine::StreamConfig& stream_config() const noexcept { return config_; }

  // A buffer over the region of interleaved `samples` that a voice plays,
  // sharing the samples (nothing is copied): without a trim all of them;
  // with one the frames from the trim's start (0 when absent) to its end
  // (the last frame when absent), both capped at the sample's length; one
  // silent frame when that region is empty; nothing for 0 channels.
  static ArcSamplesBuffer played_region(std::uint16_t channels, std::uint32_t sample_rate,
                                        SharedSamples samples, const std::optional<trim::TrimPoints>& trim);

 private:
  OutputPlayer(std::unique_ptr<engine::AudioBackend> backend, std::shared_ptr<const core::Clock> clock);

  core::Result<void> open(const std::optional<std::string>& device_name, settings::AudioHostChoice host);
  core::Result<engine::OutputDevice> choose_device(const std::optional<std::string>& device_name);
  core::Result<void> open_stream(const engine::OutputDevice& device);
  void build_graph();

  void start_preview(ArcSamplesBuffer buffer, bool looped);
  engine::Voice start_voice(std::unique_ptr<engine::Source> source);
  bool pad_sounding(std::size_t pad) const;
  template <typename T>
  void set_param(std::size_t pad, void (effects::EffectParams::*setter)(T) noexcept, T value);
  void report_first_stream_error();
  void reap() const;

  // Fixed after construction.
  std::shared_ptr<const core::Clock> clock_;
  std::unique_ptr<engine::AudioBackend> backend_;  // holds the device library; outlives the stream
  // Outlives the graph: it takes the sources that leave it.
  std::unique_ptr<engine::Reaper> reaper_;
  std::shared_ptr<StreamErrors> stream_errors_;
  std::unique_ptr<RenderContext> render_context_;  // the stream's callbacks; owns the graph
  std::unique_ptr<engine::OutputStream> stream_;
  engine::StreamConfig config_;

  std::optional<engine::Voice> preview_voice_;
  std::optional<std::filesystem::path> preview_path_;
  std::array<std::optional<engine::Voice>, kPadCount> pad_voices_;
  std::array<std::optional<std::filesystem::path>, kPadCount> pad_paths_;
  // The pad meter cells; every chain gets a copy to meter itself and read
  // the other pads for ducking.
  metering::SharedMeters meters_;
  std::array<effects::EffectParams, kPadCount> pad_params_;
  std::array<effects::StopFlag, kPadCount> pad_stop_flags_;
  CaptureSlots capture_slots_;
  PlayedFrames played_frames_;
  std::shared_ptr<std::atomic<bool>> any_pad_sounding_;
  std::optional<engine::Voice> clock_voice_;
  std::optional<engine::Mixer> inner_mixer_;
  std::optional<perform_fx::FxCommandSender> fx_command_sender_;
  std::optional<perform_fx::FxStatusReceiver> fx_status_receiver_;

  // Main-thread bookkeeping of the health polls.
  HealthMonitor health_;
  bool first_error_reported_ = false;
};

}  // namespace audio::player
