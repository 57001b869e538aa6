/*
 * Plays queued sources in turn as one stream, steered from another thread. Voice wraps each
 * appended source in a ControlledSource and queues it; VoiceSource, handed to the mixer, takes
 * them out one at a time, pulls them and retires each to the reaper when it ends. The paused and
 * stopped flags are read by ControlledSource between runs of samples, while position and the
 * unfinished count travel back. VoiceSource itself ends only after it sees released and finds the
 * queue empty.
 */
#include "audio/engine/voice.hpp"

#include <algorithm>
#include <utility>

namespace audio::engine {

Voice::Voice(const Mixer& mixer) : state_(std::make_shared<detail::VoiceState>()) {
  mixer.add(std::make_unique<VoiceSource>(state_, mixer.reaper(), mixer.channels(), mixer.sample_rate()));
}

Voice::~Voice() { release(true); }

Voice& Voice::operator=(Voice&& other) noexcept {
  if (this != &other) {
    release(true);
    state_ = std::move(other.state_);
  }
  return *this;
}

void Voice::append(std::unique_ptr<Source> source) {
  if (!state_ || !source) return;
  // Counted before it is queued: the render side could otherwise finish it first and take the
  // unsigned count below 0.
  state_->unfinished.fetch_add(1, std::memory_order_relaxed);
  state_->queue.enqueue(std::make_unique<ControlledSource>(std::move(source), *state_));
}

void Voice::set_paused(bool paused) noexcept {
  if (state_) state_->paused.store(paused, std::memory_order_relaxed);
}

bool Voice::is_paused() const noexcept { return state_ && state_->paused.load(std::memory_order_relaxed); }

void Voice::stop() noexcept {
  if (state_) state_->stopped.store(true, std::memory_order_relaxed);
}

bool Voice::is_sounding() const noexcept {
  return state_ && state_->unfinished.load(std::memory_order_acquire) != 0;
}

std::chrono::nanoseconds Voice::position() const noexcept {
  if (!state_) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(state_->position_ns.load(std::memory_order_relaxed)));
}

void Voice::detach() && noexcept { release(false); }

void Voice::release(bool stop) noexcept {
  if (!state_) return;
  if (stop) state_->stopped.store(true, std::memory_order_relaxed);
  // Release order: everything appended before is visible to the render side
  // once it sees the flag.
  state_->released.store(true, std::memory_order_release);
  // Makes a later release do nothing, so the destructor that follows detach does not set stopped
  // on a voice meant to play out.
  state_.reset();
}

ControlledSource::ControlledSource(std::unique_ptr<Source> inner, detail::VoiceState& state)
    : inner_(std::move(inner)), state_(&state) {}

std::optional<float> ControlledSource::next() noexcept {
  if (ended_) return std::nullopt;
  // Zero at the start, so a source queued on a stopped voice ends here without yielding a sample.
  if (until_control_ == 0) {
    apply_controls();
    if (ended_) return std::nullopt;
  }
  --until_control_;
  // Silence uses up the interval, so the end of a pause is noticed, but it is not added to the
  // play time.
  if (paused_) return 0.0f;
  const std::optional<float> sample = inner_->next();
  if (!sample) {
    finish();
    return std::nullopt;
  }
  ++samples_at_format_;
  return sample;
}

std::size_t ControlledSource::fill(std::span<float> out) noexcept {
  std::size_t written = 0;
  while (written < out.size() && !ended_) {
    if (until_control_ == 0) {
      apply_controls();
      if (ended_) break;
    }
    const std::size_t run = std::min(until_control_, out.size() - written);
    const std::span<float> part = out.subspan(written, run);
    if (paused_) {
      std::fill(part.begin(), part.end(), 0.0f);
      until_control_ -= run;
      written += run;
      continue;
    }
    const std::size_t got = inner_->fill(part);
    until_control_ -= got;
    samples_at_format_ += got;
    written += got;
    if (got < run) {
      finish();
      break;
    }
  }
  return written;
}

std::optional<std::size_t> ControlledSource::span_length() const noexcept {
  if (ended_) return 0;
  return inner_->span_length();
}

void ControlledSource::apply_controls() noexcept {
  if (state_->stopped.load(std::memory_order_relaxed)) {
    finish();
    return;
  }
  paused_ = state_->paused.load(std::memory_order_relaxed);

  const std::uint16_t channels = std::max<std::uint16_t>(inner_->channels(), 1);
  const std::uint32_t rate = inner_->sample_rate();
  if (channels != format_channels_ || rate != format_rate_) {
    // Must come before the new format is stored, since played_ns reads the old one. On the first
    // call it adds 0.
    base_ns_ += played_ns();
    samples_at_format_ = 0;
    format_channels_ = channels;
    format_rate_ = rate;
  }
  state_->position_ns.store(base_ns_ + played_ns(), std::memory_order_relaxed);

  // Divided before the channels are multiplied in, to end on a whole frame: 44100 Hz stereo gives
  // 220 frames, 440 samples. Below 200 Hz this is 0, and the minimum of 1 keeps next from wrapping
  // the counter and fill from looping on empty runs.
  const std::size_t interval = static_cast<std::size_t>(rate) * 5 / 1000 * channels;
  until_control_ = std::max<std::size_t>(interval, 1);
}

std::uint64_t ControlledSource::played_ns() const noexcept {
  const std::uint64_t per_second = static_cast<std::uint64_t>(format_rate_) * format_channels_;
  if (per_second == 0) return 0;
  // Split so that the product with 10^9 stays small in long playback: 132300 samples of 44100 Hz
  // stereo are 1 s and a rest of 44100, together 1.5 s.
  const std::uint64_t seconds = samples_at_format_ / per_second;
  const std::uint64_t rest = samples_at_format_ % per_second;
  return seconds * 1'000'000'000 + rest * 1'000'000'000 / per_second;
}

void ControlledSource::finish() noexcept {
  if (ended_) return;
  ended_ = true;
  state_->unfinished.fetch_sub(1, std::memory_order_release);
}

VoiceSource::VoiceSource(std::shared_ptr<detail::VoiceState> state, Reaper& reaper,
                         std::uint16_t idle_channels, std::uint32_t idle_rate)
    : state_(std::move(state)),
      reaper_(&reaper),
      idle_channels_(idle_channels == 0 ? std::uint16_t{1} : idle_channels),
      idle_rate_(idle_rate) {}

std::optional<float> VoiceSource::next() noexcept {
  if (ended_) return std::nullopt;
  for (;;) {
    if (current_) {
      if (!current_ended_) {
        if (const std::optional<float> sample = current_->next()) return sample;
        current_ended_ = true;
      }
      if (!reaper_->retire(current_)) break;  // retry at a later sample; silence meanwhile
      current_ended_ = false;
    }
    // An idle frame once begun is completed before a new source starts, so that channels stay
    // aligned.
    if (idle_position_ != 0) break;
    if (state_->queue.try_dequeue(current_)) continue;
    if (state_->released.load(std::memory_order_acquire)) {
      // A source appended just before the release is in the queue by now.
      if (state_->queue.try_dequeue(current_)) continue;
      ended_ = true;
      return std::nullopt;
    }
    break;
  }
  if (++idle_position_ == idle_channels_) idle_position_ = 0;
  return 0.0f;
}

std::size_t VoiceSource::fill(std::span<float> out) noexcept {
  if (out.empty() || ended_) return 0;
  if (playing()) {
    const std::size_t got = current_->fill(out);
    // A short count is passed on as it is; the end is noted at the next call, when the source
    // gives 0.
    if (got > 0) return got;
    current_ended_ = true;
  }
  // The source has ended, or there is none: the sample-wise step retires
  // it and moves to the next source, or yields idle silence.
  const std::optional<float> first = next();
  if (!first) return 0;
  out[0] = *first;
  if (playing()) return 1;
  std::fill(out.begin() + 1, out.end(), 0.0f);
  // The call of next has already counted the first sample: 5 samples of stereo silence from
  // position 0 give (1 + 4) % 2 = 1.
  idle_position_ = static_cast<std::uint16_t>((idle_position_ + out.size() - 1) % idle_channels_);
  return out.size();
}

std::uint16_t VoiceSource::channels() const noexcept {
  return playing() ? current_->channels() : idle_channels_;
}

std::uint32_t VoiceSource::sample_rate() const noexcept {
  return playing() ? current_->sample_rate() : idle_rate_;
}

std::optional<std::size_t> VoiceSource::span_length() const noexcept {
  if (ended_) return 0;
  if (playing()) return current_->span_length();
  // Only the rest of the idle frame, as a source may start after it: with two channels, 2 at
  // position 0.
  return static_cast<std::size_t>(idle_channels_ - idle_position_);
}

}  // namespace audio::engine
