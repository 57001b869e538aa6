#pragma once
// PositionTrackingSource: the session clock. An endless silent source in the
// stream's format that adds 1 to the played-frame counter for every frame
// pulled from it. It plays on the clock voice of the output mixer, outside
// the effects, so the counter rises by exactly one for every frame the
// device takes, from 0 at the player's creation, and stands still while the
// device takes nothing.
//
// Render thread (the only writer of the counter); the counter is read with
// atomic loads anywhere.

#include <atomic>
#include <cstdint>
#include <memory>
#include <algorithm>
#include <optional>
#include <span>

#include "audio/engine/source.hpp"

namespace audio::player {

using PlayedFrames = std::shared_ptr<std::atomic<std::uint64_t>>;

class PositionTrackingSource final : public engine::Source {
 public:
  PositionTrackingSource(std::uint16_t channels, std::uint32_t sample_rate, PlayedFrames played_frames)
      : channels_(channels == 0 ? std::uint16_t{1} : channels),
        sample_rate_(sample_rate),
        played_frames_(std::move(played_frames)) {}

  std::optional<float> next() noexcept override {
    if (++in_frame_ == channels_) {
      in_frame_ = 0;
      // One writer, so a load and a store make the saturating increment.
      const std::uint64_t frames = played_frames_->load(std::memory_order_relaxed);
      if (frames != UINT64_MAX) played_frames_->store(frames + 1, std::memory_order_relaxed);
    }
    return 0.0f;
  }
  std::size_t fill(std::span<float> out) noexcept override {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t counted = in_frame_ + out.size();
    in_frame_ = static_cast<std::uint16_t>(counted % channels_);
    const std::uint64_t frames = played_frames_->load(std::memory_order_relaxed);
    const std::uint64_t added = counted / channels_;
    played_frames_->store(frames > UINT64_MAX - added ? UINT64_MAX : frames + added, std::memory_order_relaxed);
    return out.size();
  }
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return sample_rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

 private:
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
  PlayedFrames played_frames_;
  std::uint16_t in_frame_ = 0;  // samples counted in the current frame
};

}  // namespace audio::player
