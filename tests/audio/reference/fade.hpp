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
#include <utility>

#include "audio/reference/stage.hpp"
#include "core/saturating.hpp"

namespace reference_chain {

// The voice's stop flag, shared by the player (which raises it) and the
// voice's fade stage.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class FadePhase : std::uint8_t { FadeIn, Playing, FadeOut, SilentTail, Done };

template <typename Inner>
class FadeEnvelopeSource {
 public:
  static constexpr std::uint64_t kFadeFrames = 128;
  static constexpr std::uint64_t kSilentFrames = 512;

  FadeEnvelopeSource(Inner inner, StopFlag stop)
      : inner_(std::move(inner)), stop_(std::move(stop)), channels_(frame_size(inner_.channels())) {}

  bool pull(float& sample) noexcept {
    if ((phase_ == FadePhase::FadeIn || phase_ == FadePhase::Playing) && stop_requested()) {
      phase_ = FadePhase::FadeOut;
      fade_out_samples_ = 0;
    }
    switch (phase_) {
      case FadePhase::Playing:
        if (!inner_.pull(sample)) return false;
        // Lives as long as a looped voice: saturates instead of wrapping.
        fade_in_samples_ = core::saturating_add<std::uint64_t>(fade_in_samples_, 1);
        return true;
      case FadePhase::FadeIn:
        return fade_in(sample);
      case FadePhase::FadeOut:
        return fade_out(sample);
      case FadePhase::SilentTail:
        return silent_tail(sample);
      case FadePhase::Done:
        break;
    }
    return false;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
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
    return inner_.span_length();
  }

  FadePhase phase() const noexcept { return phase_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  bool stop_requested() const noexcept {
    return stop_ && stop_->load(std::memory_order_relaxed);
  }

  bool fade_in(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    const std::uint64_t frame = fade_in_samples_ / channels_;
    if (frame >= kFadeFrames) {
      phase_ = FadePhase::Playing;
    } else {
      sample *= std::sin(static_cast<float>(frame) * (1.0f / 128.0f) * half_pi());
    }
    ++fade_in_samples_;
    return true;
  }

  bool fade_out(float& sample) noexcept {
    // Once the input has ended the fade runs on over silence.
    if (!inner_.pull(sample)) sample = 0.0f;
    const std::uint64_t frame = fade_out_samples_ / channels_;
    if (frame > kFadeFrames - 1) {
      // The change to the silent tail is itself one 0.0 sample; the pulled
      // sample is dropped.
      phase_ = FadePhase::SilentTail;
      tail_samples_ = 0;
      sample = 0.0f;
      return true;
    }
    ++fade_out_samples_;
    sample *= std::sin((1.0f - static_cast<float>(frame) / 128.0f) * half_pi());
    return true;
  }

  bool silent_tail(float& sample) noexcept {
    if (tail_samples_ / channels_ > kSilentFrames - 1) {
      phase_ = FadePhase::Done;
      return false;
    }
    ++tail_samples_;
    sample = 0.0f;
    return true;
  }

  static constexpr float half_pi() noexcept { return std::numbers::pi_v<float> / 2.0f; }

  static std::size_t remaining(std::uint64_t total, std::uint64_t done) noexcept {
    return core::clamp_cast<std::size_t>(core::saturating_sub(total, done));
  }

  Inner inner_;
  StopFlag stop_;
  std::uint16_t channels_;
  FadePhase phase_ = FadePhase::FadeIn;
  std::uint64_t fade_in_samples_ = 0;
  std::uint64_t fade_out_samples_ = 0;
  std::uint64_t tail_samples_ = 0;
};

}  // namespace reference_chain
