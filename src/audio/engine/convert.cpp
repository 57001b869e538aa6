#include "audio/engine/convert.hpp"

#include <algorithm>
#include <utility>

namespace audio::engine {
namespace {

constexpr std::uint32_t kFallbackRate = 44'100;

// Catmull-Rom interpolation between x0 and x1 at t in [0, 1).
float interpolate(float x_before, float x0, float x1, float x_after, float t) noexcept {
  const float c1 = 0.5f * (x1 - x_before);
  const float c2 = x_before - 2.5f * x0 + 2.0f * x1 - 0.5f * x_after;
  const float c3 = 0.5f * (x_after - x_before) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

}  // namespace

ConvertedSource::ConvertedSource(std::unique_ptr<Source> inner, std::uint16_t channels,
                                 std::uint32_t sample_rate)
    : inner_(std::move(inner)),
      channels_(channels == 0 ? std::uint16_t{1} : channels),
      sample_rate_(sample_rate == 0 ? kFallbackRate : sample_rate),
      frame_(channels_, 0.0f),
      history_(4 * static_cast<std::size_t>(channels_), 0.0f) {}

std::optional<float> ConvertedSource::next() noexcept {
  if (ended_) return std::nullopt;
  if (out_position_ == 0 && !produce_frame()) {
    ended_ = true;
    return std::nullopt;
  }
  const float sample = out_frame_[out_position_];
  if (++out_position_ == channels_) out_position_ = 0;
  return sample;
}

bool ConvertedSource::produce_frame() noexcept {
  if (!interpolating_) {
    // Frames at the output rate are handed out from where they were read;
    // the two history slots take turns, so the frame before stays at hand
    // should the interpolation start.
    float* slot = history(direct_slot_);
    if (!read_mapped_frame(slot)) return false;
    if (input_rate_ == sample_rate_) {
      out_frame_ = slot;
      direct_slot_ ^= 1;
      return true;
    }
    if (direct_slot_ == 0) std::swap_ranges(history(0), history(0) + channels_, history(1));
    start_interpolating();
    out_frame_ = frame_.data();
  }
  if (real_ahead_ == 0) return false;
  const float* before = history(0);
  const float* x0 = history(1);
  const float* x1 = history(2);
  const float* after = history(3);
  if (phase_ == 0) {
    std::copy(x0, x0 + channels_, frame_.begin());
  } else {
    const float t = static_cast<float>(static_cast<double>(phase_) / sample_rate_);
    for (std::uint16_t c = 0; c < channels_; ++c) {
      frame_[c] = interpolate(before[c], x0[c], x1[c], after[c], t);
    }
  }
  phase_ += input_rate_;
  while (phase_ >= sample_rate_) {
    phase_ -= sample_rate_;
    std::copy(history_.begin() + channels_, history_.end(), history_.begin());
    if (real_ahead_ > 0) --real_ahead_;
    load_history_back();
  }
  return true;
}

void ConvertedSource::start_interpolating() noexcept {
  interpolating_ = true;
  phase_ = 0;
  real_ahead_ = 1;
  if (read_mapped_frame(history(2))) ++real_ahead_;
  load_history_back();
}

void ConvertedSource::load_history_back() noexcept {
  if (read_mapped_frame(history(3))) ++real_ahead_;
}

bool ConvertedSource::read_mapped_frame(float* out) noexcept {
  const std::optional<float> first = input_ended_ ? std::nullopt : inner_->next();
  if (!first) {
    input_ended_ = true;
    std::fill(out, out + channels_, 0.0f);
    return false;
  }
  // Read after the frame's first sample: a queue reports the format of the
  // source it has just moved to.
  const std::uint16_t in_channels = std::max<std::uint16_t>(inner_->channels(), 1);
  const std::uint32_t in_rate = inner_->sample_rate();
  input_rate_ = in_rate == 0 ? sample_rate_ : in_rate;

  if (in_channels == 1) {
    std::fill(out, out + channels_, *first);
    return true;
  }
  if (in_channels == channels_) {
    out[0] = *first;
    for (std::uint16_t c = 1; c < channels_; ++c) {
      const std::optional<float> sample = inner_->next();
      if (!sample) {
        // Ended inside the frame: what arrived is kept, the rest is silence.
        input_ended_ = true;
        std::fill(out + c, out + channels_, 0.0f);
        break;
      }
      out[c] = *sample;
    }
    return true;
  }
  std::fill(out, out + channels_, 0.0f);
  float sum = *first;
  if (channels_ != 1) out[0] = *first;
  for (std::uint16_t c = 1; c < in_channels; ++c) {
    const std::optional<float> sample = inner_->next();
    if (!sample) {
      input_ended_ = true;
      break;
    }
    sum += *sample;
    if (channels_ != 1 && c < channels_) out[c] = *sample;
  }
  if (channels_ == 1) out[0] = sum / static_cast<float>(in_channels);
  return true;
}

std::unique_ptr<Source> convert_to(std::unique_ptr<Source> source, std::uint16_t channels,
                                   std::uint32_t sample_rate) {
  if (source->channels() == channels && source->sample_rate() == sample_rate &&
      source->span_length() == std::nullopt) {
    return source;
  }
  return std::make_unique<ConvertedSource>(std::move(source), channels, sample_rate);
}

}  // namespace audio::engine
