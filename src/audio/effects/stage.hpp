#pragma once
// What the stages of a pad effect chain share. Each stage is a class
// template over the stage inside it (see chain.hpp) and works on blocks of
// interleaved samples: `process(out)` fills `out` with the stage's next
// samples, pulling its inner stage for as many as it needs, and returns how
// many it wrote; fewer than asked means the stage has ended. A stage reads
// its parameter cells once per block, so a setting changed by the main
// thread is heard from the next block on.
//
// `pull(sample)`, one sample at a time, is a block of one: for the callers
// that want single samples (tools, tests); the render path uses blocks.
//
// Audio render thread: nothing here allocates, locks or logs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace audio::effects {

// Relaxed load of a parameter cell, once per block.
template <typename T>
T load_cell(const std::atomic<T>& cell) noexcept {
  return cell.load(std::memory_order_relaxed);
}

// The interleaved frame size a stage counts channel positions with. Decoded
// audio always has a channel, but a zero must not become a division by zero.
constexpr std::uint16_t frame_size(std::uint16_t channels) noexcept {
  return channels == 0 ? std::uint16_t{1} : channels;
}

// The channel position after `position`, wrapping at the frame size.
constexpr std::uint16_t next_position(std::uint16_t position, std::uint16_t channels) noexcept {
  const auto next = static_cast<std::uint16_t>(position + 1);
  return next >= channels ? std::uint16_t{0} : next;
}

// The base of every stage: owns the stage inside it, forwards the format
// and span queries to it, and offers the single-sample `pull` on top of the
// derived stage's `process`. A stage whose span differs (fade, reverb,
// pitch) declares its own `span_length`.
template <typename Derived, typename Inner>
class ChainStage {
 public:
  explicit ChainStage(Inner inner) : inner_(std::move(inner)) {}

  bool pull(float& sample) noexcept {
    return static_cast<Derived&>(*this).process(std::span<float>(&sample, 1)) == 1;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 protected:
  Inner inner_;
};

}  // namespace audio::effects
