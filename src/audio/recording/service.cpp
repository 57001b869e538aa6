/*
 * Turns blocks from the audio input into finished takes. Arming opens an input if needed and sets
 * a state from the trigger; the regular tick then drains the input, updates the meters and starts
 * recording when a count-in runs out or the threshold is passed. The current state decides where
 * drained blocks go: pre-roll, take or nowhere. Stopping turns the take into a Recorded state,
 * which can then be written to a WAV file. Take, waveform and pre-roll are shared by all these
 * steps, so each transition has to clear or hand over all three.
 */
#include "audio/recording/service.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "audio/capture/wav.hpp"
#include "audio/recording/waveform_bins.hpp"
#include "core/saturating.hpp"
#include "logging/log.hpp"

namespace audio::recording {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::recording"};
// Reserved when recording starts, so that appends in the first 30 seconds need no reallocation;
// longer takes simply grow.
constexpr std::size_t kTakeReserveSeconds = 30;
constexpr std::size_t kKeptPeaks = 256;

// A time before the start counts as zero, so callers never see a negative span.
float seconds_since(TimePoint since, TimePoint now) {
  if (now < since) return 0.0f;
  return std::chrono::duration<float>(now - since).count();
}

std::uint64_t whole_millis_since(TimePoint since, TimePoint now) {
  if (now < since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

// The halved rate becomes a whole number before the channels multiply it, so the result is whole
// frames: 48000 Hz stereo gives 2 * 24000 = 48000 samples.
std::uint64_t half_second_of(std::uint32_t sample_rate, std::uint16_t channels) {
  return static_cast<std::uint64_t>(channels) *
         core::saturating_cast<std::uint64_t>(static_cast<float>(sample_rate) * 0.5f);
}

// Meter: instant rise, smoothed fall; the peak holds for a second, then
// falls by 0.02 per tick until it meets the level.
void update_meter(RecorderMeters& meters, float level, TimePoint now) {
  // After a full-scale level of 1.0, silence brings the meter to 0.85, then 0.7225.
  meters.level = level >= meters.level ? level : 0.85f * meters.level + 0.15f * level;
  if (level > meters.peak) {
    meters.peak = level;
    // The falling branch leaves this time alone, so once the second is over the peak drops on each
    // tick until a louder level raises it again.
    meters.peak_at = now;
  } else if (meters.peak_at && seconds_since(*meters.peak_at, now) > 1.0f) {
    const float fallen = meters.peak - 0.02f;
    meters.peak = std::isnan(fallen) ? level : std::max(level, fallen);
  }
}

float peak_of(std::span<const float> block) {
  float peak = 0.0f;
  // A negative swing counts by its size, so {-0.8, 0.3} gives 0.8. A NaN sample is passed over
  // because the comparison with it is false, and an empty block gives 0.
  for (const float sample : block) peak = std::max(peak, std::fabs(sample));
  return peak;
}

std::vector<float> as_stereo(std::vector<float> take, std::uint16_t channels) {
  // Mono samples a, b become a, a, b, b; any other channel count passes through unchanged.
  if (channels != 1) return take;
  std::vector<float> stereo;
  stereo.reserve(take.size() * 2);
  for (const float sample : take) {
    stereo.push_back(sample);
    stereo.push_back(sample);
  }
  return stereo;
}

// The first name of the second that no file holds yet.
std::filesystem::path free_take_path(const std::filesystem::path& dir, const std::tm& local_time) {
  const std::string stamp = fmt::format("{:%Y-%m-%d_%H-%M-%S}", local_time);
  std::filesystem::path path = dir / fmt::format("rec_{}.wav", stamp);
  std::error_code ignored;
  // The link itself is checked and not its target, so a dangling link also counts as a taken name.
  // The second take of one second gets the suffix _2.
  for (unsigned n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, ignored)); ++n) {
    path = dir / fmt::format("rec_{}_{}.wav", stamp, n);
  }
  return path;
}

}  // namespace

// Without samples the bins are all zero. The stored waveform is preferred and must have been built
// from these same samples; without one the bins are computed from scratch.
std::vector<float> states::Recorded::bins(std::size_t bin_count) const {
  if (!samples) return std::vector<float>(bin_count, 0.0f);
  if (waveform) return waveform->bins(*samples, bin_count);
  return compute_waveform_bins(*samples, bin_count);
}

std::string take_file_name(const std::tm& local_time) {
  return fmt::format("rec_{:%Y-%m-%d_%H-%M-%S}.wav", local_time);
}

RecordingService::RecordingService(std::filesystem::path recordings_dir, input::InputDevices devices)
    : devices_(std::move(devices)),
      recordings_dir_(std::move(recordings_dir)) {
  pre_roll_.reserve(pre_roll_capacity_ + input::AudioInput::kBlockSamples);
}

RecordingService::~RecordingService() = default;
RecordingService::RecordingService(RecordingService&&) noexcept = default;
RecordingService& RecordingService::operator=(RecordingService&&) noexcept = default;

// Takes over an opened input together with the format and pre-roll size that follow from it. The
// input is moved last because the lines before still read it. The name is the one asked for, empty
// for the default device, which reinit_with_device compares and reuses later.
void RecordingService::adopt(std::unique_ptr<input::AudioInput> input, std::optional<std::string> opened_name) {
  sample_rate_ = input->sample_rate();
  channels_ = input->channels();
  pre_roll_capacity_ = half_second_of(sample_rate_, channels_);
  // append_to_pre_roll inserts a block before it trims, hence the room for one block above the
  // capacity.
  pre_roll_.reserve(pre_roll_capacity_ + input::AudioInput::kBlockSamples);
  input_opened_name_ = std::move(opened_name);
  input_ = std::move(input);
}

// An input that is already open is kept, and the call succeeds even if a stream error is reported.
// Otherwise the default device is opened.
core::Result<void> RecordingService::ensure_input() {
  if (input_) {
    input_->report_stream_error();
    return {};
  }
  core::Result<std::unique_ptr<input::AudioInput>> opened = devices_.open(std::nullopt, input::DefaultChannels{});
  if (!opened) {
    kLog.warn("No input device available: {}", opened.error().message());
    return core::fail(std::move(opened).error());
  }
  input_requested_ = input::DefaultChannels{};
  adopt(std::move(*opened), std::nullopt);
  return {};
}

core::Result<void> RecordingService::reinit_with_device(const std::optional<std::string>& device_name,
                                                        const input::ChannelSelection& selection) {
  // A take has a single sample rate and channel count, which a new input could change halfway
  // through.
  if (std::holds_alternative<states::Recording>(state_)) return core::fail("Cannot change device while recording");

  // Matches either the requested name or the device's own name: an input opened as the default
  // also matches when its actual name is now chosen. For a different device the old input stays
  // open until the new one has opened, so a failure leaves it in place.
  const bool same_device = input_ && (device_name == input_opened_name_ ||
                                      (device_name && *device_name == input_->device_name()));
  bool old_armed = false;
  if (same_device) {
    // A hardware device opens once: the old stream goes first.
    old_armed = input_->armed();
    input_.reset();
  }

  core::Result<std::unique_ptr<input::AudioInput>> opened = devices_.open(device_name, selection);
  if (!opened) {
    kLog.error("Failed to reinitialize audio input: {}", opened.error().message());
    analytics::service::capture_operation_error(opened.error(), "AudioInputReinitError", "reinit_with_device",
                                                "recording");
    if (same_device) {
      // Give the old input back, as it was.
      if (core::Result<std::unique_ptr<input::AudioInput>> back = devices_.open(input_opened_name_, input_requested_)) {
        (*back)->set_armed(old_armed);
        adopt(std::move(*back), input_opened_name_);
      }
    }
    return core::fail(std::move(opened).error());
  }
  input_requested_ = selection;
  adopt(std::move(*opened), device_name);
  // Samples of the old input may have another rate or channel layout and must not lead into a new
  // take.
  pre_roll_.clear();
  kLog.info("Audio input reinitialized: {} @ {}Hz, {} channels", device_name.value_or("default"), sample_rate_,
            channels_);
  return {};
}

void RecordingService::clear_flags() {
  if (!input_) return;
  input_->set_recording(false);
  input_->set_armed(false);
}

// Fails before touching the previous take when no input can be opened. Otherwise the old take is
// dropped, and the flags are cleared before the chosen trigger sets the ones it needs.
core::Result<void> RecordingService::arm(const TriggerMode& mode, TimePoint now) {
  if (core::Result<void> ensured = ensure_input(); !ensured) return ensured;
  take_.clear();
  take_waveform_.clear();
  take_start_.reset();
  clear_flags();
  if (std::holds_alternative<trigger::Manual>(mode)) {
    start_recording(now);
  } else if (const auto* threshold = std::get_if<trigger::Threshold>(&mode)) {
    threshold_ = threshold->level;
    state_ = states::Armed{mode};
    pre_roll_.clear();
    input_->set_armed(true);
  } else if (const auto* count_in = std::get_if<trigger::CountIn>(&mode)) {
    state_ = states::CountIn{count_in->beats, kCountInIntervalMs, now};
  } else if (const auto* sync = std::get_if<trigger::Sync>(&mode)) {
    state_ = states::Sync{sync->loop_index};
  }
  return {};
}

void RecordingService::start_recording(TimePoint now) {
  take_.clear();
  take_.reserve(static_cast<std::size_t>(sample_rate_) * channels_ * kTakeReserveSeconds);
  take_waveform_.clear();
  // The pre-roll becomes the front of the take, so the attack that fired the threshold is not cut
  // off.
  append_to_take(pre_roll_);
  pre_roll_.clear();
  // The clock starts here although the pre-roll is older, so a take timed at 2 seconds can hold up
  // to 2.5 seconds of samples.
  take_start_ = now;
  // Set after the pre-roll went in, so the count starts from the take's real size; append_to_take
  // keeps it current from here on.
  state_ = states::Recording{take_.size()};
  if (input_) {
    input_->set_armed(false);
    input_->set_recording(true);
  }
  analytics::service::track(analytics::event::AnalyticsEvent("audio_recording_started"));
}

RecordingEvent RecordingService::stop_recording(TimePoint now) {
  const bool was_recording = std::holds_alternative<states::Recording>(state_);
  // The state must still be Recording while route_input drains the remaining blocks, because it
  // picks their destination by state.
  clear_flags();
  // What arrived since the last tick belongs to the take.
  if (was_recording) route_input();
  pre_roll_.clear();
  if (!was_recording) {
    state_ = states::Idle{};
    return events::StateChanged{};
  }

  // A stop time before the start gives a zero duration.
  const auto duration = take_start_ ? std::max(now - *take_start_, TimePoint::duration::zero())
                                    : TimePoint::duration::zero();
  std::vector<float> take = std::exchange(take_, {});
  take_start_.reset();
  if (take.empty()) {
    take_waveform_.clear();
    state_ = states::Idle{};
    return events::Error{"No audio captured"};
  }

  auto stereo = std::make_shared<const std::vector<float>>(as_stereo(std::move(take), channels_));
  auto waveform = std::make_shared<TakeWaveform>();
  // The running waveform was built from mono samples, but the stored take now has twice as many,
  // so it is rebuilt from the doubled ones. Otherwise it already matches and is moved.
  if (channels_ == 1) {
    waveform->append(*stereo);
  } else {
    *waveform = std::move(take_waveform_);
  }
  take_waveform_.clear();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
  // Read before the samples are moved into the state.
  const std::size_t sample_count = stereo->size();
  state_ = states::Recorded{std::move(stereo), sample_rate_, nanos, std::move(waveform)};
  analytics::service::track(analytics::event::AnalyticsEvent("audio_recording_stopped")
                                .prop("duration_seconds", std::chrono::duration<float>(nanos).count())
                                .prop("sample_count", static_cast<std::uint64_t>(sample_count)));
  return events::StateChanged{};
}

// Drops everything gathered, including a finished take that was not kept. The input stays open for
// the next arm.
void RecordingService::disarm() {
  clear_flags();
  state_ = states::Idle{};
  take_.clear();
  take_waveform_.clear();
  pre_roll_.clear();
  take_start_.reset();
}

void RecordingService::set_threshold(float level) noexcept {
  // NaN would pass through the clamp, and no level compares greater than it, so the trigger could
  // not fire; the default replaces it. A level of 0 becomes 0.001.
  threshold_ = std::isnan(level) ? kDefaultThreshold : std::clamp(level, 0.001f, 1.0f);
}

void RecordingService::append_to_pre_roll(std::span<const float> block) {
  pre_roll_.insert(pre_roll_.end(), block.begin(), block.end());
  if (pre_roll_.size() <= pre_roll_capacity_) return;
  // Keep the newest half second: move it to the front.
  const std::size_t keep = static_cast<std::size_t>(pre_roll_capacity_);
  // With a capacity of 48000, a full buffer and a block of 512 make 48512 samples, and the oldest
  // 512 are overwritten. Source and target may overlap, which a forward copy towards the front
  // allows.
  std::copy(pre_roll_.end() - static_cast<std::ptrdiff_t>(keep), pre_roll_.end(), pre_roll_.begin());
  pre_roll_.resize(keep);
}

// Take and waveform get the same blocks, so the waveform stays in step with the samples it is
// later asked to draw.
void RecordingService::append_to_take(std::span<const float> block) {
  take_.insert(take_.end(), block.begin(), block.end());
  take_waveform_.append(block);
  if (auto* recording = std::get_if<states::Recording>(&state_)) recording->samples = take_.size();
}

// Empties the input and returns the highest peak found, or 0 without an input or blocks. In states
// other than threshold-armed and recording the blocks are discarded, so stale audio does not reach
// a later take.
float RecordingService::route_input() {
  if (!input_) return 0.0f;
  float loudest = 0.0f;
  input_->drain([&](std::span<const float> block) {
    loudest = std::max(loudest, peak_of(block));
    if (const auto* armed = std::get_if<states::Armed>(&state_);
        armed && std::holds_alternative<trigger::Threshold>(armed->mode)) {
      append_to_pre_roll(block);
    } else if (std::holds_alternative<states::Recording>(state_)) {
      append_to_take(block);
    }
  });
  return loudest;
}

std::vector<RecordingEvent> RecordingService::tick(RecorderMeters& meters, TimePoint now) {
  std::vector<RecordingEvent> out;
  if (input_) input_->report_stream_error();
  const float shown = input_ ? input_->level() : 0.0f;
  update_meter(meters, shown, now);

  if (std::holds_alternative<states::Recording>(state_)) {
    if (meters.meter_history.size() >= RecorderMeters::kHistory) meters.meter_history.erase(meters.meter_history.begin());
    meters.meter_history.push_back(shown);
    if (take_start_) meters.elapsed = seconds_since(*take_start_, now);
    // New blocks are drained further down, so the drawn waveform trails by one tick.
    meters.take_waveform = take_waveform_.bins(take_, RecorderMeters::kWaveformBins);
  }

  // A short hit between two level reads still reaches the pre-roll's
  // blocks: the trigger compares their peaks too.
  const float level = input_ ? input_->level() : 0.0f;
  // Draining must happen on every tick whatever the level, as it also feeds the pre-roll and the
  // take.
  const float heard = std::max(level, route_input());

  if (auto* count_in = std::get_if<states::CountIn>(&state_)) {
    if (whole_millis_since(count_in->last_tick, now) >= count_in->interval_ms) {
      // Four beats report 3, 2, 1, 0, and recording starts with the 0. The check keeps a count of
      // 0 from wrapping to 255.
      count_in->remaining = count_in->remaining == 0 ? 0 : static_cast<std::uint8_t>(count_in->remaining - 1);
      // The next beat is timed from this tick, so a late tick delays the following beats and one
      // tick never counts two.
      count_in->last_tick = now;
      const std::uint8_t remaining = count_in->remaining;
      out.emplace_back(events::CountIn{remaining});
      if (remaining == 0) {
        // This replaces the state that count_in points into, so the pointer must not be used
        // afterwards.
        start_recording(now);
        out.emplace_back(events::StateChanged{});
      }
    }
  }

  // The blocks were drained above, so the hit that passes the threshold is already in the pre-roll
  // when recording starts. A level equal to the threshold does not fire.
  if (const auto* armed = std::get_if<states::Armed>(&state_);
      armed && std::holds_alternative<trigger::Threshold>(armed->mode) && heard > threshold_) {
    start_recording(now);
    out.emplace_back(events::StateChanged{});
  }
  return out;
}

// Each failure returns with the state unchanged, so the take survives and can be kept with another
// call.
RecordingEvent RecordingService::keep_take(const std::tm& local_time, const fs::FileSystem& files) {
  const auto* recorded = std::get_if<states::Recorded>(&state_);
  if (recorded == nullptr) return events::Error{"No take to keep"};

  if (const std::error_code created = files.create_directories(recordings_dir_)) {
    const std::string text = fmt::format("Failed to create recordings directory: {}", created.message());
    analytics::service::capture_operation_error(text, "RecordingDirError", "create_dir_all", "recording");
    return events::Error{text};
  }
  const std::filesystem::path path = free_take_path(recordings_dir_, local_time);
  if (core::Result<void> written = capture::write_wav(path, *recorded->samples, recorded->sample_rate, files);
      !written) {
    return events::Error{fmt::format("Failed to save: {}", written.error().message())};
  }

  decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = recorded->samples;
  audio.sample_rate = recorded->sample_rate;
  audio.channels = 2;
  // The samples are interleaved stereo, so 96000 of them at 48000 Hz are 48000 frames, or one
  // second. This length includes the pre-roll, unlike the timed duration passed to Saved.
  audio.duration = decode::duration_of(recorded->samples->size() / 2, recorded->sample_rate);
  audio.peaks = std::make_shared<const std::vector<float>>(recorded->bins(kKeptPeaks));
  audio.sample_type = types::SampleType::OneShot;
  events::Saved saved{std::move(audio), path, recorded->duration};
  // Comes last because recorded points into the state being replaced.
  state_ = states::Idle{};
  return saved;
}

}  // namespace audio::recording
