#include "audio/effects/master_fx.hpp"

#include <algorithm>
#include <utility>

namespace audio::effects {
namespace {

std::size_t whole_frames_block(std::uint16_t channels) {
  const std::size_t frame = std::max<std::size_t>(channels, 1);
  const std::size_t samples = PerformFxMasterSource::kMaxBlockSamples / frame * frame;
  return std::max(samples, frame);
}

}  // namespace

PerformFxMasterSource::PerformFxMasterSource(std::unique_ptr<engine::MixerSource> inner,
                                             perform_fx::FxCommandReceiver commands,
                                             perform_fx::FxStatusSender status)
    : inner_(std::move(inner)),
      commands_(std::move(commands)),
      status_(std::move(status)),
      block_(whole_frames_block(inner_->channels()), 0.0f) {}

std::optional<float> PerformFxMasterSource::next() noexcept {
  if (read_ == filled_) {
    if (ended_ || !fill_and_process()) {
      ended_ = true;
      return std::nullopt;
    }
  }
  return block_[read_++];
}

bool PerformFxMasterSource::fill_and_process() noexcept {
  filled_ = 0;
  read_ = 0;
  inner_->start_pending();
  while (filled_ < block_.size()) {
    const std::optional<float> sample = inner_->next();
    if (!sample) break;
    block_[filled_++] = *sample;
  }
  return filled_ > 0;
}

}  // namespace audio::effects
