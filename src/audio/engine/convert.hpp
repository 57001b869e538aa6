#pragma once
// ConvertedSource: a source brought to a fixed channel count and sample rate,
// the form in which every source joins a mixer (and a pad chain reaches a
// capture tap).
//
// Channels: mono goes to every output channel, several channels to mono are
// averaged, otherwise input channel i goes to output channel i (surplus input
// channels are dropped, missing ones stay silent).
// Rate: while the input runs at the output rate its frames pass unchanged;
// from the first frame at another rate on, frames are interpolated with a
// 4-point cubic (Catmull-Rom) kernel at an exact rational step, so no drift
// builds up. The input's format is read at every input frame, so it may
// change between frames (a voice moving to its next source).
//
// The input is taken in blocks (`fill`), as many samples as the output
// block needs, and the format of each input block is the one its source
// reports after it. Built on the main thread, which allocates the frame and
// input buffers; pulled on the audio render thread without allocating. The
// output ends after the last input frame has been passed or interpolated
// past.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/engine/source.hpp"

namespace audio::engine {

class ConvertedSource final : public Source {
 public:
  // A zero channel count or rate is taken as 1 channel, or 44,100 Hz.
  ConvertedSource(std::unique_ptr<Source> inner, std::uint16_t channels, std::uint32_t sample_rate);

  std::optional<float> next() noexcept override;
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return sample_rate_; }
  // The output format never changes.
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

  Source& inner() noexcept { return *inner_; }

 private:
  // Points out_frame_ at the next output frame; false at the end.
  bool produce_frame() noexcept;
  // Whole interpolated frames written straight into `out`, as many as fit,
  // while every frame they read is already in the input block; returns the
  // samples written. The same arithmetic as `produce_frame`, without its
  // per-sample bookkeeping.
  std::size_t interpolate_buffered(std::span<float> out) noexcept;
  // Whether `interpolate_buffered` can produce the next frame.
  bool interpolating_steadily() const noexcept { return interpolating_ && real_ahead_ > 0; }
  // From the frame just read on, frames are interpolated: reads two ahead.
  void start_interpolating() noexcept;
  // Reads one input frame mapped to the output channels into `out`; false
  // (and zeros) once the input has ended before the frame's first sample.
  bool read_mapped_frame(float* out) noexcept;
  void load_history_back() noexcept;
  // Frames n, n+1, n+2 move to slots 0 to 2.
  void shift_history() noexcept;
  // The next input sample, from the input block (taking the next block when
  // it is used up); none once the input has ended.
  std::optional<float> take_input() noexcept;
  // The input samples that `frames` more output frames will read, as far
  // as the current input format tells; the input blocks are sized by it.
  std::size_t input_needed(std::size_t frames) const noexcept;
  float* history(std::size_t slot) noexcept { return history_.data() + slot * channels_; }

  std::unique_ptr<Source> inner_;
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
  std::vector<float> frame_;          // the interpolated output frame
  const float* out_frame_ = nullptr;  // the frame being handed out
  std::vector<float> history_;        // input frames n−1, n, n+1, n+2, mapped to the output channels
  std::uint16_t out_position_ = 0;
  std::uint8_t direct_slot_ = 0;  // the history slot the next frame at the output rate goes to
  std::uint32_t input_rate_ = 0;  // of the input frame read last
  std::vector<float> input_;      // the input block
  std::size_t input_read_ = 0;
  std::size_t input_filled_ = 0;
  std::uint16_t block_channels_ = 1;  // the input block's format
  std::uint32_t block_rate_ = 0;
  std::size_t planned_ = 0;  // input samples the current output block still needs
  bool interpolating_ = false;
  // Fraction of the way from frame n to n+1, in units of 1 / sample_rate_.
  std::uint64_t phase_ = 0;
  // Real (not past-the-end) frames among history slots 1 to 3; they come first.
  int real_ahead_ = 0;
  bool input_ended_ = false;
  bool ended_ = false;
};

// `source` unchanged when it already has the format, else wrapped.
std::unique_ptr<Source> convert_to(std::unique_ptr<Source> source, std::uint16_t channels,
                                   std::uint32_t sample_rate);

}  // namespace audio::engine
