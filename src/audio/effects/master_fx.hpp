#pragma once
// PerformFxMasterSource: the master bus. Every voice of the inner mixer
// reaches the output through it; it pulls the inner mix in blocks of at most
// 512 samples (whole frames), which the performance effects will work on,
// and hands the block out one sample at a time.
//
// It keeps the audio-side ends of the performance-effect channels: the
// command receiver and the status sender. Taking commands, starting
// effects, the history ring, the effects themselves and the status reports
// belong to the performance-effects bus; until it is built the block passes
// unchanged and no command is taken.
//
// Built on the main thread by the output player (allocates the block);
// pulled on the audio render thread, where it neither allocates nor locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/engine/mixer.hpp"
#include "audio/engine/source.hpp"
#include "perform_fx/command.hpp"

namespace audio::effects {

class PerformFxMasterSource final : public engine::Source {
 public:
  static constexpr std::size_t kMaxBlockSamples = 512;

  // `inner` is the inner mixer's render side, at the stream's rate and
  // channel count.
  PerformFxMasterSource(std::unique_ptr<engine::MixerSource> inner, perform_fx::FxCommandReceiver commands,
                        perform_fx::FxStatusSender status);

  std::optional<float> next() noexcept override;
  std::uint16_t channels() const noexcept override { return inner_->channels(); }
  std::uint32_t sample_rate() const noexcept override { return inner_->sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

  // Renders the next block: takes in the inner mixer's pending sources,
  // then collects up to a block of samples from it, stopping early when the
  // mix has no source. False only when nothing was collected; the source
  // then ends.
  bool fill_and_process() noexcept;

  // Samples in a full block: the largest whole number of frames in 512.
  std::size_t block_capacity() const noexcept { return block_.size(); }
  std::size_t block_fill() const noexcept { return filled_; }

 private:
  std::unique_ptr<engine::MixerSource> inner_;
  perform_fx::FxCommandReceiver commands_;
  perform_fx::FxStatusSender status_;
  std::vector<float> block_;
  std::size_t filled_ = 0;
  std::size_t read_ = 0;
  bool ended_ = false;
};

}  // namespace audio::effects
