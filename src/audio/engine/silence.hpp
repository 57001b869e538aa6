#pragma once
// SilentSource: an endless source of 0.0 samples in a fixed format. The
// output player puts one in the inner mixer, so that the mix never runs dry
// and the master bus never ends; the session clock counts frames of one.
// Built on the main thread, pulled on the audio render thread.

#include <cstdint>
#include <algorithm>
#include <optional>
#include <span>

#include "audio/engine/source.hpp"

namespace audio::engine {

class SilentSource final : public Source {
 public:
  SilentSource(std::uint16_t channels, std::uint32_t sample_rate) noexcept
      : channels_(channels == 0 ? std::uint16_t{1} : channels), sample_rate_(sample_rate) {}

  std::optional<float> next() noexcept override { return 0.0f; }
  std::size_t fill(std::span<float> out) noexcept override {
    std::fill(out.begin(), out.end(), 0.0f);
    return out.size();
  }
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return sample_rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

 private:
  std::uint16_t channels_;
  std::uint32_t sample_rate_;
};

}  // namespace audio::engine
