#pragma once
// CaptureSource: the capture tap of a pad voice during a bounce. It wraps
// the pad's chain (already converted to 2 channels at the output rate),
// passes every sample through unchanged and, while the capture is active,
// copies the samples into 50 ms blocks that it hands to its CaptureHandle,
// each stamped with its first frame on the bounce timeline: the frame of the
// voice's first captured sample (from the capture's clock) plus the samples
// captured before the block. The last, shorter block is sent when the tap is
// destroyed.
//
// Render thread for `next` (no allocation: blocks come from the capture's
// pool; without one a block's samples are lost and counted, the timeline
// stays exact). Built and destroyed on the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/capture/capture.hpp"
#include "audio/engine/source.hpp"

namespace audio::capture {

class CaptureSource final : public engine::Source {
 public:
  static constexpr std::uint16_t kChannels = 2;

  // `output_rate` sets the block length (output_rate × 50 / 1000 frames).
  CaptureSource(std::unique_ptr<engine::Source> inner, CaptureHandle handle, std::uint32_t output_rate);
  // Sends what the current block holds.
  ~CaptureSource() override;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  std::optional<float> next() noexcept override;
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override { return inner_->channels(); }
  std::uint32_t sample_rate() const noexcept override { return inner_->sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept override { return inner_->span_length(); }

 private:
  void capture(float sample) noexcept;
  // The timeline frame of the current block's first sample.
  std::uint64_t block_start() const noexcept;

  std::unique_ptr<engine::Source> inner_;
  CaptureHandle handle_;
  std::size_t block_samples_;
  std::optional<std::vector<float>> block_;  // none: this block's samples are lost
  bool overflowed_ = false;                  // the pooled block was too short: this block is lost
  std::size_t filled_ = 0;                   // samples of the current block, kept or lost
  std::optional<std::uint64_t> start_frame_;
  std::uint64_t samples_captured_ = 0;
};

}  // namespace audio::capture
