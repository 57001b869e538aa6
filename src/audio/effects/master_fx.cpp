/*
 * Renders the inner mix block by block and serves it through two read paths, single samples and
 * bulk copies. Both share one block, read position and end flag, so calls to them can be mixed
 * without losing or repeating a sample. When the block is used up, either path has the next one
 * rendered: pending sources start, the mix is collected, then the effects run over it.
 */
#include "audio/effects/master_fx.hpp"

#include <algorithm>
#include <span>
#include <utility>

namespace audio::effects {

PerformFxMasterSource::PerformFxMasterSource(std::unique_ptr<engine::MixerSource> inner,
                                             perform_fx::FxCommandReceiver commands,
                                             perform_fx::FxStatusSender status)
    : inner_(std::move(inner)),
      bus_(std::make_unique<perform_fx::PerformFxBus>(inner_->sample_rate(), std::move(commands),
                                                      std::move(status))),
      block_(kMaxBlockFrames * std::max<std::size_t>(inner_->channels(), 1), 0.0f) {}

std::optional<float> PerformFxMasterSource::next() noexcept {
  if (read_ == filled_) {
    // Once set, ended_ skips the refill, so the end is final even if the mixer gains sources
    // later.
    if (ended_ || !fill_and_process()) {
      ended_ = true;
      return std::nullopt;
    }
  }
  return block_[read_++];
}

std::size_t PerformFxMasterSource::fill(std::span<float> out) noexcept {
  std::size_t written = 0;
  while (written < out.size()) {
    if (read_ == filled_) {
      if (ended_ || !fill_and_process()) {
        ended_ = true;
        break;
      }
    }
    const std::size_t take = std::min(filled_ - read_, out.size() - written);
    std::copy_n(block_.data() + read_, take, out.data() + written);
    read_ += take;
    written += take;
  }
  return written;
}

bool PerformFxMasterSource::fill_and_process() noexcept {
  // Resetting the position drops whatever is unread, so next() and fill() come here only once
  // read_ has reached filled_.
  read_ = 0;
  inner_->start_pending();
  filled_ = inner_->fill(block_);
  if (filled_ == 0) return false;
  run_bus();
  return true;
}

void PerformFxMasterSource::run_bus() noexcept {
  const std::size_t channels = std::max<std::size_t>(inner_->channels(), 1);
  if (channels == 2) {
    bus_->process(std::span<float>(block_.data(), filled_));
    return;
  }
  if (channels == 1) {
    for (std::size_t i = 0; i < filled_; ++i) stereo_[2 * i] = stereo_[2 * i + 1] = block_[i];
    bus_->process(std::span<float>(stereo_.data(), 2 * filled_));
    for (std::size_t i = 0; i < filled_; ++i) block_[i] = (stereo_[2 * i] + stereo_[2 * i + 1]) * 0.5f;
    return;
  }
  // More channels: the bus works on the first two of each whole frame.
  const std::size_t frames = filled_ / channels;
  // Rounding down leaves a trailing partial frame untouched: 10 samples on 4 channels give 2
  // frames, and the last 2 samples skip the bus.
  for (std::size_t f = 0; f < frames; ++f) {
    stereo_[2 * f] = block_[f * channels];
    stereo_[2 * f + 1] = block_[f * channels + 1];
  }
  bus_->process(std::span<float>(stereo_.data(), 2 * frames));
  for (std::size_t f = 0; f < frames; ++f) {
    block_[f * channels] = stereo_[2 * f];
    block_[f * channels + 1] = stereo_[2 * f + 1];
  }
}

}  // namespace audio::effects
