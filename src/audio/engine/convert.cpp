#include "audio/engine/convert.hpp"

#include <algorithm>
#include <utility>

namespace audio::engine {
namespace {

constexpr std::uint32_t kFallbackRate = 44'100;
// The input block: enough for a 1024-sample output block from twice the
// output rate.
constexpr std::size_t kInputSamples = 4096;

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
      history_(4 * static_cast<std::size_t>(channels_), 0.0f),
      input_(kInputSamples, 0.0f) {}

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

std::size_t ConvertedSource::fill(std::span<float> out) noexcept {
  std::size_t written = 0;
  bool planned = false;
  while (written < out.size() && !ended_) {
    if (out_position_ == 0) {
      if (planned && interpolating_steadily()) {
        const std::size_t direct = interpolate_buffered(out.subspan(written));
        written += direct;
        if (direct > 0) continue;
      }
      if (!produce_frame()) {
        ended_ = true;
        break;
      }
      // From the first frame on the input's format is known: the rest of
      // the block takes its input in blocks of exactly what it reads.
      if (!planned) {
        planned = true;
        const std::size_t rest = out.size() - written;
        const std::size_t frames_left = rest > channels_ ? (rest - 1) / channels_ : 0;
        const std::size_t buffered = input_filled_ - input_read_;
        const std::size_t needed = input_needed(frames_left);
        planned_ = needed > buffered ? needed - buffered : 0;
      }
    }
    const std::size_t take = std::min<std::size_t>(channels_ - out_position_, out.size() - written);
    std::copy_n(out_frame_ + out_position_, take, out.data() + written);
    written += take;
    out_position_ = static_cast<std::uint16_t>((out_position_ + take) % channels_);
  }
  planned_ = 0;
  return written;
}

std::size_t ConvertedSource::input_needed(std::size_t frames) const noexcept {
  const std::size_t in_channels = std::max<std::uint16_t>(inner_->channels(), 1);
  const std::uint32_t in_rate = inner_->sample_rate() == 0 ? sample_rate_ : inner_->sample_rate();
  if (!interpolating_) return frames * in_channels;
  // Each output frame moves the phase on by the input rate; every whole
  // output rate passed reads one input frame.
  const std::uint64_t reads = (phase_ + static_cast<std::uint64_t>(frames) * in_rate) / sample_rate_;
  return static_cast<std::size_t>(reads) * in_channels;
}

std::optional<float> ConvertedSource::take_input() noexcept {
  if (input_read_ == input_filled_) {
    // Past the planned samples, one at a time: nothing is read before it is
    // needed.
    const std::size_t want = std::min(std::max<std::size_t>(planned_, 1), input_.size());
    input_read_ = 0;
    input_filled_ = inner_->fill(std::span<float>(input_.data(), want));
    if (input_filled_ == 0) return std::nullopt;
    planned_ -= std::min(planned_, input_filled_);
    block_channels_ = std::max<std::uint16_t>(inner_->channels(), 1);
    block_rate_ = inner_->sample_rate();
  }
  return input_[input_read_++];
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
    shift_history();
    if (real_ahead_ > 0) --real_ahead_;
    load_history_back();
  }
  return true;
}

std::size_t ConvertedSource::interpolate_buffered(std::span<float> out) noexcept {
  const std::size_t channels = channels_;
  const std::uint32_t rate = sample_rate_;
  float* const before = history(0);
  float* const x0 = history(1);
  float* const x1 = history(2);
  float* const after = history(3);
  std::size_t written = 0;
  while (written + channels <= out.size() && interpolating_steadily()) {
    float* const frame = out.data() + written;
    if (phase_ == 0) {
      std::copy(x0, x0 + channels, frame);
    } else {
      const float t = static_cast<float>(static_cast<double>(phase_) / rate);
      for (std::size_t c = 0; c < channels; ++c) frame[c] = interpolate(before[c], x0[c], x1[c], after[c], t);
    }
    written += channels;
    phase_ += input_rate_;
    while (phase_ >= rate) {
      phase_ -= rate;
      shift_history();
      if (real_ahead_ > 0) --real_ahead_;
      // A whole frame already in the input block is read in place; anything
      // else (a new block, the end, another layout) the sample-wise way.
      const std::size_t in_channels = block_channels_;
      const bool mapped_in_place = in_channels == 1 || in_channels == channels;
      if (!input_ended_ && mapped_in_place && input_filled_ - input_read_ >= in_channels) {
        const float* const sample = input_.data() + input_read_;
        input_read_ += in_channels;
        if (in_channels == 1) {
          std::fill(after, after + channels, *sample);
        } else {
          std::copy(sample, sample + channels, after);
        }
        input_rate_ = block_rate_ == 0 ? rate : block_rate_;
        ++real_ahead_;
      } else {
        load_history_back();
      }
    }
  }
  return written;
}

void ConvertedSource::shift_history() noexcept {
  float* const h = history_.data();
  if (channels_ == 2) {
    // The usual stereo case without a call to memmove for six floats.
    h[0] = h[2];
    h[1] = h[3];
    h[2] = h[4];
    h[3] = h[5];
    h[4] = h[6];
    h[5] = h[7];
    return;
  }
  std::copy(history_.begin() + channels_, history_.end(), history_.begin());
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
  const std::optional<float> first = input_ended_ ? std::nullopt : take_input();
  if (!first) {
    input_ended_ = true;
    std::fill(out, out + channels_, 0.0f);
    return false;
  }
  // The format of the block the frame's first sample came in: a queue
  // reports the format of the source it has just moved to.
  const std::uint16_t in_channels = block_channels_;
  const std::uint32_t in_rate = block_rate_;
  input_rate_ = in_rate == 0 ? sample_rate_ : in_rate;

  if (in_channels == 1) {
    std::fill(out, out + channels_, *first);
    return true;
  }
  if (in_channels == channels_) {
    out[0] = *first;
    for (std::uint16_t c = 1; c < channels_; ++c) {
      const std::optional<float> sample = take_input();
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
    const std::optional<float> sample = take_input();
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
