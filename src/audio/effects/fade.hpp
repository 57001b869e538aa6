#pragma once
// FadeEnvelopeSource: a click-free start and the fade-out after a stop.
// A voice fades in over its first 128 frames (sine rise, so the first sample
// is 0.0). When the voice's stop flag is raised it fades out over 128 frames,
// emits one 0.0 sample at the change, 512 silent frames, and ends. A sample
// that simply runs out ends at once without a fade: samples normally end
// quietly. Frame numbers are sample counts divided by the channel count.
//
// Audio render thread; the stop flag is raised by the main thread.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <algorithm>
#include <utility>

#include "audio/effects/stage.hpp"
#include "core/saturating.hpp"

namespace audio::effects {

// The voice's stop flag, shared by the player (which raises it) and the
// voice's fade stage.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class FadePhase : std::uint8_t { FadeIn, Playing, FadeOut, SilentTail, Done };

template <typename Inner>
class FadeEnvelopeSource : public ChainStage<FadeEnvelopeSource<Inner>, Inner> {
 public:
  static constexpr std::uint64_t kFadeFrames = 128;
  static constexpr std::uint64_t kSilentFrames = 512;

  FadeEnvelopeSource(Inner inner, StopFlag stop)
      : ChainStage<FadeEnvelopeSource<Inner>, Inner>(std::move(inner)),
        stop_(std::move(stop)),
        channels_(frame_size(this->inner_.channels())) {}

  std::size_t process(std::span<float> out) noexcept {
    if (ended_) return 0;
    if ((phase_ == FadePhase::FadeIn || phase_ == FadePhase::Playing) && stop_requested()) {
      phase_ = FadePhase::FadeOut;
      fade_out_samples_ = 0;
    }
    std::size_t written = 0;
    while (written < out.size()) {
      const std::span<float> rest = out.subspan(written);
      std::size_t step = 0;
      switch (phase_) {
        case FadePhase::FadeIn:
          step = fade_in(rest);
          break;
        case FadePhase::Playing:
          step = play(rest);
          break;
        case FadePhase::FadeOut:
          step = fade_out(rest);
          break;
        case FadePhase::SilentTail:
          step = silent_tail(rest);
          break;
        case FadePhase::Done:
          return written;
      }
      written += step;
      if (step == 0 || ended_) return written;
    }
    return written;
  }

  std::optional<std::size_t> span_length() const noexcept {
    switch (phase_) {
      case FadePhase::FadeOut:
        return remaining(channels_ * (kFadeFrames + kSilentFrames), fade_out_samples_);
      case FadePhase::SilentTail:
        return remaining(channels_ * kSilentFrames, tail_samples_);
      case FadePhase::Done:
        return 0;
      case FadePhase::FadeIn:
      case FadePhase::Playing:
        break;
    }
    return this->inner_.span_length();
  }

  FadePhase phase() const noexcept { return phase_; }

 private:
  bool stop_requested() const noexcept {
    return stop_ && stop_->load(std::memory_order_relaxed);
  }

  // Each phase fills what it can of `out` and returns how many it wrote.
  // Running out of input in the fade-in or while playing ends the chain at
  // once (ended_); the phase changes leave the loop to the next phase.

  std::size_t fade_in(std::span<float> out) noexcept {
    const std::uint64_t fade_samples = kFadeFrames * channels_;
    // Samples still under the rising gain; the one after them passes at 1
    // and is the first of the playing phase.
    const std::size_t rising = static_cast<std::size_t>(
        std::min<std::uint64_t>(fade_samples - std::min(fade_in_samples_, fade_samples), out.size()));
    const std::size_t wanted = rising < out.size() ? rising + 1 : rising;
    const std::size_t got = this->inner_.process(out.first(wanted));
    const std::size_t faded = std::min(got, rising);
    for (std::size_t i = 0; i < faded; ++i) {
      const std::uint64_t frame = (fade_in_samples_ + i) / channels_;
      out[i] *= std::sin(static_cast<float>(frame) * (1.0f / 128.0f) * half_pi());
    }
    fade_in_samples_ += got;
    if (got > rising) phase_ = FadePhase::Playing;
    if (got < wanted) ended_ = true;
    return got;
  }

  std::size_t play(std::span<float> out) noexcept {
    const std::size_t got = this->inner_.process(out);
    // Lives as long as a looped voice: saturates instead of wrapping.
    fade_in_samples_ = core::saturating_add<std::uint64_t>(fade_in_samples_, got);
    if (got < out.size()) ended_ = true;
    return got;
  }

  std::size_t fade_out(std::span<float> out) noexcept {
    // Every fade-out sample pulls one input sample, and so does the change
    // to the silent tail, whose own output is 0.0 (the pulled one is
    // dropped). Once the input has ended the fade runs on over silence.
    const std::uint64_t fade_samples = kFadeFrames * channels_;
    const std::size_t fading = static_cast<std::size_t>(
        std::min<std::uint64_t>(fade_samples - std::min(fade_out_samples_, fade_samples), out.size()));
    const std::size_t wanted = fading < out.size() ? fading + 1 : fading;
    const std::size_t got = this->inner_.process(out.first(wanted));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.begin() + static_cast<std::ptrdiff_t>(wanted), 0.0f);
    for (std::size_t i = 0; i < fading; ++i) {
      const std::uint64_t frame = (fade_out_samples_ + i) / channels_;
      out[i] *= std::sin((1.0f - static_cast<float>(frame) / 128.0f) * half_pi());
    }
    fade_out_samples_ += fading;
    if (wanted > fading) {
      out[fading] = 0.0f;
      phase_ = FadePhase::SilentTail;
      tail_samples_ = 0;
    }
    return wanted;
  }

  std::size_t silent_tail(std::span<float> out) noexcept {
    const std::uint64_t tail_samples = kSilentFrames * channels_;
    const std::size_t silent = static_cast<std::size_t>(
        std::min<std::uint64_t>(tail_samples - std::min(tail_samples_, tail_samples), out.size()));
    std::fill_n(out.begin(), silent, 0.0f);
    tail_samples_ += silent;
    if (silent < out.size()) phase_ = FadePhase::Done;
    return silent;
  }

  static constexpr float half_pi() noexcept { return std::numbers::pi_v<float> / 2.0f; }

  static std::size_t remaining(std::uint64_t total, std::uint64_t done) noexcept {
    return core::clamp_cast<std::size_t>(core::saturating_sub(total, done));
  }

  StopFlag stop_;
  std::uint16_t channels_;
  FadePhase phase_ = FadePhase::FadeIn;
  bool ended_ = false;  // the input ran out before a stop: the chain has ended
  std::uint64_t fade_in_samples_ = 0;
  std::uint64_t fade_out_samples_ = 0;
  std::uint64_t tail_samples_ = 0;
};

}  // namespace audio::effects
