#pragma once
// PitchSource: varispeed by linear interpolation between two frames; the
// speed is 1 + `pitch`, read every request and applied at each frame
// boundary. Until the first request with |pitch| >= 0.001 the stage passes
// samples through; once started it keeps resampling even at speed 1 (one
// frame late, interpolated at the fractional position reached), so a voice
// never jumps when the pitch returns to 0. Audio render thread.

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

template <typename Inner>
class PitchSource {
 public:
  static constexpr float kBypassBelow = 0.001f;

  PitchSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(inner_.channels())),
        current_(channels_, 0.0f),
        next_(channels_, 0.0f) {}

  bool pull(float& sample) noexcept {
    const float pitch = load_cell(cells_->pitch);
    if (!started_) {
      if (std::fabs(pitch) < kBypassBelow) return inner_.pull(sample);
      if (!start()) return false;
    }
    if (ended_ && position_ >= 1.0f) return false;
    sample = ended_ ? current_[channel_]
                    : current_[channel_] + (next_[channel_] - current_[channel_]) * position_;
    if (++channel_ == channels_) {
      channel_ = 0;
      position_ += 1.0f + pitch;
      while (position_ >= 1.0f && !ended_) {
        position_ -= 1.0f;
        current_.swap(next_);
        if (!load_frame(next_)) ended_ = true;
      }
    }
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  // The inner span at this speed, rounded up.
  std::optional<std::size_t> span_length() const noexcept {
    const std::optional<std::size_t> inner = inner_.span_length();
    if (!inner) return std::nullopt;
    const double speed = 1.0 + static_cast<double>(load_cell(cells_->pitch));
    return static_cast<std::size_t>(std::ceil(static_cast<double>(*inner) / speed));
  }

  bool started() const noexcept { return started_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  // Fills the current frame and loads the next one. False when the input
  // ended before the current frame was full: the chain ends.
  bool start() noexcept {
    if (!load_frame(current_)) return false;
    if (!load_frame(next_)) ended_ = true;
    started_ = true;
    return true;
  }

  bool load_frame(std::vector<float>& frame) noexcept {
    for (float& sample : frame) {
      if (!inner_.pull(sample)) return false;
    }
    return true;
  }

  Inner inner_;
  SharedCells cells_;
  std::uint16_t channels_;
  std::vector<float> current_;
  std::vector<float> next_;
  std::uint16_t channel_ = 0;
  float position_ = 0.0f;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace reference_chain
