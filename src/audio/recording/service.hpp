#pragma once
// RecordingService records takes from the audio input. It owns the
// AudioInput, arms a trigger (start at once, when the input's level crosses
// a threshold, after a count-in, or in sync with a loop), keeps a
// half-second pre-roll while it waits for the threshold, collects the take
// and holds a finished take for review, and writes a kept take as a WAV
// file into the recordings folder.
//
// It has no thread: the input's capture callback queues blocks and the
// interface tick calls `tick` while the recorder view is open, which moves
// the arrived blocks into the pre-roll or the take, fills the recorder's
// meters and advances the count-in and the threshold trigger.
//
// Main thread only; the input shares its flags, level and queues with the
// capture thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/decode/decoded_audio.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/channel_selection.hpp"
#include "audio/input/devices.hpp"
#include "audio/recording/meters.hpp"
#include "audio/recording/take_waveform.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace audio::recording {

using TimePoint = std::chrono::steady_clock::time_point;

// How an armed recording starts, in this order.
namespace trigger {
struct Manual {
  friend bool operator==(const Manual&, const Manual&) = default;
};
// Starts when the input's peak exceeds `level` (linear, 0.001 to 1).
struct Threshold {
  float level = 0.05f;
  friend bool operator==(const Threshold&, const Threshold&) = default;
};
// Starts after `beats` intervals of 500 ms.
struct CountIn {
  std::uint8_t beats = 3;
  friend bool operator==(const CountIn&, const CountIn&) = default;
};
// Waits for a loop's boundary; only a forced start begins the take.
struct Sync {
  std::size_t loop_index = 0;
  friend bool operator==(const Sync&, const Sync&) = default;
};
}  // namespace trigger
using TriggerMode = std::variant<trigger::Manual, trigger::Threshold, trigger::CountIn, trigger::Sync>;

// The service's state, in this order.
namespace states {
struct Idle {};
struct Armed {
  TriggerMode mode;  // always a Threshold
};
struct CountIn {
  std::uint8_t remaining = 0;
  std::uint32_t interval_ms = 500;
  TimePoint last_tick;
};
struct Sync {
  std::size_t loop_index = 0;
};
struct Recording {
  std::uint64_t samples = 0;  // in the take so far
};
struct Recorded {
  std::shared_ptr<const std::vector<float>> samples;  // interleaved stereo
  std::uint32_t sample_rate = 0;
  std::chrono::nanoseconds duration{0};
  // The runs of `samples`, so that the review waveform costs the same at any
  // length; none in states built by hand (then the samples are scanned).
  std::shared_ptr<const TakeWaveform> waveform;

  // compute_waveform_bins(*samples, bin_count).
  std::vector<float> bins(std::size_t bin_count) const;
};
}  // namespace states
using RecordingState =
    std::variant<states::Idle, states::Armed, states::CountIn, states::Sync, states::Recording, states::Recorded>;

// What the tick and the service's own steps hand to the recorder, in this
// order.
namespace events {
// A take started or stopped.
struct StateChanged {
  friend bool operator==(const StateChanged&, const StateChanged&) = default;
};
struct CountIn {
  std::uint8_t remaining = 0;
  friend bool operator==(const CountIn&, const CountIn&) = default;
};
// A kept take: its file and its audio, ready for the decoded-audio cache.
struct Saved {
  decode::DecodedAudio audio;
  std::filesystem::path path;
  std::chrono::nanoseconds duration{0};
};
struct Error {
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace events
using RecordingEvent = std::variant<events::StateChanged, events::CountIn, events::Saved, events::Error>;

// The file name of a take kept at `local_time`: "rec_%Y-%m-%d_%H-%M-%S.wav".
std::string take_file_name(const std::tm& local_time);

class RecordingService {
 public:
  static constexpr float kDefaultThreshold = 0.05f;
  static constexpr std::uint32_t kCountInIntervalMs = 500;

  // No input yet; takes are kept in `recordings_dir`; inputs open on
  // `devices`.
  RecordingService(std::filesystem::path recordings_dir, input::InputDevices devices);
  ~RecordingService();
  RecordingService(RecordingService&&) noexcept;
  RecordingService& operator=(RecordingService&&) noexcept;

  // Opens the default input with the default channels unless an input
  // exists; logs "No input device available: {}" on failure.
  core::Result<void> ensure_input();
  // Replaces the input (refused while recording: "Cannot change device
  // while recording"). When it names the device already open, the old
  // stream closes first, since a hardware device opens only once; should
  // the new one then fail, the old one is opened again. On failure logs
  // "Failed to reinitialize audio input: {}" and reports
  // "AudioInputReinitError"; the old input stays.
  core::Result<void> reinit_with_device(const std::optional<std::string>& device_name,
                                        const input::ChannelSelection& selection);

  // Arms `mode` (opening the default input when there is none); any earlier
  // state and take are dropped. Manual starts the take at once.
  core::Result<void> arm(const TriggerMode& mode, TimePoint now);
  // Starts a take at once, beginning with the pre-roll.
  void start_recording(TimePoint now);
  // Ends the take with every block that has arrived: Recorded (a mono take
  // made stereo) and StateChanged, or Idle and Error "No audio captured".
  RecordingEvent stop_recording(TimePoint now);
  // Back to Idle, dropping what was armed, recorded or reviewed.
  void disarm();

  // One interface tick of the recorder: meters, the arrived input, the
  // count-in and the threshold. Returns this tick's events in order.
  std::vector<RecordingEvent> tick(RecorderMeters& meters, TimePoint now);

  // Keeps the reviewed take as "rec_{local time}.wav" in the recordings
  // folder (a later take of the same second as "rec_{}_{n}.wav", from
  // n = 2): Saved, and back to Idle; or Error with "Failed to create
  // recordings directory: {}" or "Failed to save: {}", the take staying.
  // REQUIRES: the state is Recorded.
  RecordingEvent keep_take(const std::tm& local_time, const fs::FileSystem& files = fs::os_file_system());

  const RecordingState& state() const noexcept { return state_; }
  const input::AudioInput* input() const noexcept { return input_.get(); }
  const input::InputDevices& devices() const noexcept { return devices_; }
  const std::filesystem::path& recordings_dir() const noexcept { return recordings_dir_; }
  float threshold() const noexcept { return threshold_; }
  // Takes effect at the next tick; clamped to 0.001 to 1.
  void set_threshold(float level) noexcept;
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  std::uint16_t channels() const noexcept { return channels_; }
  std::uint64_t pre_roll_capacity() const noexcept { return pre_roll_capacity_; }
  std::span<const float> take() const noexcept { return take_; }
  std::span<const float> pre_roll() const noexcept { return pre_roll_; }
  std::optional<TimePoint> take_start() const noexcept { return take_start_; }

 private:
  void adopt(std::unique_ptr<input::AudioInput> input, std::optional<std::string> opened_name);
  void clear_flags();
  // Moves every arrived block into the pre-roll or the take (or drops it);
  // returns their loudest sample.
  float route_input();
  void append_to_pre_roll(std::span<const float> block);
  void append_to_take(std::span<const float> block);

  input::InputDevices devices_;
  std::unique_ptr<input::AudioInput> input_;
  // The name the input was opened with (none: the default input), and the
  // selection asked for, to open it again.
  std::optional<std::string> input_opened_name_;
  input::ChannelSelection input_requested_ = input::DefaultChannels{};
  std::vector<float> take_;
  TakeWaveform take_waveform_;
  std::vector<float> pre_roll_;
  std::filesystem::path recordings_dir_;
  std::optional<TimePoint> take_start_;
  RecordingState state_ = states::Idle{};
  std::uint64_t pre_roll_capacity_ = 48'000;
  float threshold_ = kDefaultThreshold;
  std::uint32_t sample_rate_ = 48'000;
  std::uint16_t channels_ = 2;
};

}  // namespace audio::recording
