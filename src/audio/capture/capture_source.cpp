#include "audio/capture/capture_source.hpp"

#include <algorithm>
#include <utility>

#include "core/saturating.hpp"

namespace audio::capture {

CaptureSource::CaptureSource(std::unique_ptr<engine::Source> inner, CaptureHandle handle,
                             std::uint32_t output_rate)
    : inner_(std::move(inner)),
      handle_(std::move(handle)),
      block_samples_(std::max<std::size_t>(chunk_frames(output_rate) * kChannels, kChannels)) {}

CaptureSource::~CaptureSource() {
  if (!start_frame_ || filled_ == 0) return;
  if (!block_ || overflowed_) {
    handle_.count_lost_block();
  } else if (!block_->empty()) {
    handle_.send(block_start(), std::move(*block_));
  }
}

std::optional<float> CaptureSource::next() noexcept {
  const std::optional<float> sample = inner_->next();
  if (sample && handle_.active()) capture(*sample);
  return sample;
}

std::size_t CaptureSource::fill(std::span<float> out) noexcept {
  const std::size_t got = inner_->fill(out);
  if (got > 0 && handle_.active()) {
    for (std::size_t i = 0; i < got; ++i) capture(out[i]);
  }
  return got;
}

void CaptureSource::capture(float sample) noexcept {
  if (!start_frame_) start_frame_ = handle_.frames_since_start();
  if (filled_ == 0 && !block_) block_ = handle_.take_block();
  if (block_ && !overflowed_) {
    if (block_->size() < block_->capacity()) {
      block_->push_back(sample);
    } else {
      // A pooled block shorter than this tap's blocks (a capture at another
      // rate than the output): growing it would allocate, so this block is
      // lost; the vector is kept for the next one.
      overflowed_ = true;
    }
  }
  ++filled_;
  samples_captured_ = core::saturating_add<std::uint64_t>(samples_captured_, 1);
  if (filled_ < block_samples_) return;

  if (!block_ || overflowed_) {
    handle_.count_lost_block();
    if (block_) block_->clear();
  } else if (handle_.send_block(block_start(), *block_)) {
    block_.reset();
  } else {
    block_->clear();  // not delivered: the capacity is kept for the next block
  }
  overflowed_ = false;
  filled_ = 0;
}

std::uint64_t CaptureSource::block_start() const noexcept {
  return *start_frame_ + samples_captured_ / kChannels - filled_ / kChannels;
}

}  // namespace audio::capture
