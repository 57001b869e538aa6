#pragma once
// PitchSource: varispeed by linear interpolation between two frames; the
// speed is 1 + `pitch`, read once per block and applied at each frame
// boundary. Until the first block with |pitch| >= 0.001 the stage passes
// samples through; once started it keeps resampling even at speed 1 (one
// frame late, interpolated at the fractional position reached), so a voice
// never jumps when the pitch returns to 0.
//
// A block first works out how many input frames it will move past, pulls
// that many from the stage inside in one block (as far as its input buffer,
// sized when the chain is built, holds them; further frames one at a time),
// then interpolates. The input is thus taken exactly as far as the output
// needs it. Audio render thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

template <typename Inner>
class PitchSource : public ChainStage<PitchSource<Inner>, Inner> {
 public:
  static constexpr float kBypassBelow = 0.001f;
  // Input frames a block can take from the stage inside at once.
  static constexpr std::size_t kInputFrames = 1024;

  PitchSource(Inner inner, SharedCells cells)
      : ChainStage<PitchSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(this->inner_.channels())),
        current_(channels_, 0.0f),
        next_(channels_, 0.0f),
        input_(kInputFrames * channels_, 0.0f) {}

  std::size_t process(std::span<float> out) noexcept {
    const float pitch = load_cell(cells_->pitch);
    if (!started_ && std::fabs(pitch) < kBypassBelow) return this->inner_.process(out);
    const float speed = 1.0f + pitch;
    take_input(frames_needed(out.size(), speed));
    if (!started_ && !start()) return 0;
    std::size_t i = channels_ == 2 && channel_ == 0 ? stereo_frames(out, speed) : 0;
    float* current = current_.data();
    float* next = next_.data();
    for (; i < out.size(); ++i) {
      if (ended_ && position_ >= 1.0f) return i;
      out[i] = ended_ ? current[channel_] : current[channel_] + (next[channel_] - current[channel_]) * position_;
      if (++channel_ == channels_) {
        channel_ = 0;
        position_ += speed;
        while (position_ >= 1.0f && !ended_) {
          position_ -= 1.0f;
          std::swap(current, next);
          current_.swap(next_);
          if (!load_frame(next)) ended_ = true;
        }
      }
    }
    return out.size();
  }

  // Whole stereo frames from the start of `out` until the input ends, with
  // the two frames in locals: the same steps as the loop in `process`.
  // Returns the samples written.
  std::size_t stereo_frames(std::span<float> out, float speed) noexcept {
    float current_left = current_[0];
    float current_right = current_[1];
    float next_left = next_[0];
    float next_right = next_[1];
    float position = position_;
    std::size_t i = 0;
    while (i + 1 < out.size() && !ended_) {
      out[i] = current_left + (next_left - current_left) * position;
      out[i + 1] = current_right + (next_right - current_right) * position;
      i += 2;
      position += speed;
      while (position >= 1.0f && !ended_) {
        position -= 1.0f;
        current_left = next_left;
        current_right = next_right;
        if (input_read_ < input_frames_) {
          next_left = input_[2 * input_read_];
          next_right = input_[2 * input_read_ + 1];
          ++input_read_;
          continue;
        }
        current_[0] = current_left;
        current_[1] = current_right;
        if (!load_frame(next_.data())) ended_ = true;
        next_left = next_[0];
        next_right = next_[1];
      }
    }
    current_[0] = current_left;
    current_[1] = current_right;
    next_[0] = next_left;
    next_[1] = next_right;
    position_ = position;
    return i;
  }

  // The inner span at this speed, rounded up.
  std::optional<std::size_t> span_length() const noexcept {
    const std::optional<std::size_t> inner = this->inner_.span_length();
    if (!inner) return std::nullopt;
    const double speed = 1.0 + static_cast<double>(load_cell(cells_->pitch));
    return static_cast<std::size_t>(std::ceil(static_cast<double>(*inner) / speed));
  }

  bool started() const noexcept { return started_; }

 private:
  // The input frames that `samples` output samples at `speed` move past,
  // with the two that the start loads: the same steps as the output loop,
  // without the samples.
  std::size_t frames_needed(std::size_t samples, float speed) const noexcept {
    if (ended_) return 0;
    std::size_t frames = started_ ? 0 : 2;
    std::uint16_t channel = channel_;
    float position = position_;
    std::size_t to_frame_end = static_cast<std::size_t>(channels_ - channel);
    while (samples >= to_frame_end) {
      samples -= to_frame_end;
      to_frame_end = channels_;
      position += speed;
      while (position >= 1.0f) {
        position -= 1.0f;
        // The input buffer holds no more; the rest come one at a time.
        if (++frames >= kInputFrames) return frames;
      }
    }
    return frames;
  }

  // Pulls up to `frames` whole frames from the stage inside into the input
  // buffer, for load_frame to hand out.
  void take_input(std::size_t frames) noexcept {
    input_frames_ = 0;
    input_read_ = 0;
    input_short_ = false;
    const std::size_t wanted = std::min(frames, kInputFrames) * channels_;
    if (wanted == 0) return;
    const std::size_t got = this->inner_.process(std::span<float>(input_.data(), wanted));
    input_frames_ = got / channels_;
    input_short_ = got < wanted;
  }

  // Fills the current frame and loads the next one. False when the input
  // ended before the current frame was full: the chain ends.
  bool start() noexcept {
    if (!load_frame(current_.data())) return false;
    if (!load_frame(next_.data())) ended_ = true;
    started_ = true;
    return true;
  }

  // One frame from the input buffer, or, past its end, straight from the
  // stage inside. False when the input ended before the frame was full.
  bool load_frame(float* frame) noexcept {
    if (input_read_ < input_frames_) {
      std::copy_n(input_.data() + input_read_ * channels_, channels_, frame);
      ++input_read_;
      return true;
    }
    if (input_short_) return false;
    return this->inner_.process(std::span<float>(frame, channels_)) == channels_;
  }

  SharedCells cells_;
  std::uint16_t channels_;
  std::vector<float> current_;
  std::vector<float> next_;
  std::vector<float> input_;
  std::size_t input_frames_ = 0;
  std::size_t input_read_ = 0;
  bool input_short_ = false;  // the stage inside ended while filling the input buffer
  std::uint16_t channel_ = 0;
  float position_ = 0.0f;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace audio::effects
