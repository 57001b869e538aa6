#pragma once
// PerformFxMasterSource: the master bus. Every voice of the inner mixer
// reaches the output through it; it pulls the inner mix in blocks of at most
// 256 frames, runs the performance effects (perform_fx::PerformFxBus) over
// each block and hands the block out one sample at a time.
//
// The bus always works in interleaved stereo: a mono stream is widened to
// frames for it and folded back to (L + R) / 2; on a stream of more than two
// channels it works on the first two and the others pass unchanged.
//
// Built on the main thread by the output player (the bus sizes and zeroes
// its buffers there); pulled on the audio render thread, where it neither
// allocates, frees nor locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/engine/mixer.hpp"
#include "audio/engine/source.hpp"
#include "perform_fx/bus.hpp"
#include "perform_fx/command.hpp"

namespace audio::effects {

class PerformFxMasterSource final : public engine::Source {
 public:
  static constexpr std::size_t kMaxBlockFrames = perform_fx::PerformFxBus::kMaxBlockSamples / 2;

  // `inner` is the inner mixer's render side, at the stream's rate and
  // channel count.
  PerformFxMasterSource(std::unique_ptr<engine::MixerSource> inner, perform_fx::FxCommandReceiver commands,
                        perform_fx::FxStatusSender status);

  std::optional<float> next() noexcept override;
  // The same samples, copied from the blocks.
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override { return inner_->channels(); }
  std::uint32_t sample_rate() const noexcept override { return inner_->sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

  // Renders the next block: takes in the inner mixer's pending sources,
  // collects up to a block from it (stopping early when the mix has no
  // source), then runs the bus over it. False only when nothing was
  // collected; the source then ends.
  bool fill_and_process() noexcept;

  // Samples in a full block: 256 frames of the stream.
  std::size_t block_capacity() const noexcept { return block_.size(); }
  std::size_t block_fill() const noexcept { return filled_; }
  const perform_fx::PerformFxBus& bus() const noexcept { return *bus_; }

 private:
  void run_bus() noexcept;

  std::unique_ptr<engine::MixerSource> inner_;
  std::unique_ptr<perform_fx::PerformFxBus> bus_;
  std::vector<float> block_;
  std::array<float, perform_fx::PerformFxBus::kMaxBlockSamples> stereo_{};
  std::size_t filled_ = 0;
  std::size_t read_ = 0;
  bool ended_ = false;
};

}  // namespace audio::effects
