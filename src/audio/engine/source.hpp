#pragma once
// The pull-source interface of the audio output: a source hands out one
// interleaved 32-bit float sample per request until it ends, and tells its
// consumer the format (channel count, sample rate) of what it yields and how
// many samples remain before that format may change. Mixers, converters and
// the voices of the output player pull sources; the pad effect chains and the
// sample buffers are sources.
//
// Threads: a source is built on the main thread (where it may allocate) and
// then pulled on the audio render thread only, where `next` must not
// allocate, lock or log. It may be destroyed on any thread that is not the
// render thread.
//
// Contract of every source:
// - once `next` has returned std::nullopt the source has ended, and every
//   later call returns std::nullopt as well;
// - `channels` and `sample_rate` are fixed for the current span.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace audio::engine {

class Source {
 public:
  virtual ~Source() = default;

  // The next interleaved sample, or std::nullopt once the source has ended.
  virtual std::optional<float> next() noexcept = 0;

  // The next samples into `out`, as many as fit: the same samples as that
  // many calls of `next`. Returns how many it wrote; fewer than out.size()
  // means the source has ended (a mixer: has no source at the moment).
  // Sources that can work in blocks override it; this one calls `next`.
  virtual std::size_t fill(std::span<float> out) noexcept {
    std::size_t written = 0;
    for (; written < out.size(); ++written) {
      const std::optional<float> sample = next();
      if (!sample) break;
      out[written] = *sample;
    }
    return written;
  }

  // Channel count of the samples (interleaved frame size), at least 1.
  virtual std::uint16_t channels() const noexcept = 0;

  // Frames per second.
  virtual std::uint32_t sample_rate() const noexcept = 0;

  // Samples left before the format may change (0 when the source is done);
  // std::nullopt when the format never changes for the rest of the source.
  virtual std::optional<std::size_t> span_length() const noexcept = 0;
};

// What the compile-time stages of a chain offer: the calls of Source without
// virtual dispatch. `process(out)` is `fill`: the stage fills a block in
// place and returns how many samples it wrote; `pull` is a block of one. A
// chain of stages is type-erased only at its top (StageSource), so a block
// costs one virtual call per chain.
template <typename T>
concept SampleStage = requires(T& stage, const T& const_stage, float& sample, std::span<float> out) {
  { stage.process(out) } noexcept -> std::same_as<std::size_t>;
  { stage.pull(sample) } noexcept -> std::same_as<bool>;
  { const_stage.channels() } noexcept -> std::same_as<std::uint16_t>;
  { const_stage.sample_rate() } noexcept -> std::same_as<std::uint32_t>;
  { const_stage.span_length() } noexcept -> std::same_as<std::optional<std::size_t>>;
};

// Wraps a stage (or a whole chain of stages) as a Source.
template <SampleStage Stage>
class StageSource final : public Source {
 public:
  explicit StageSource(Stage stage) : stage_(std::move(stage)) {}

  std::optional<float> next() noexcept override {
    float sample;
    if (!stage_.pull(sample)) return std::nullopt;
    return sample;
  }
  std::size_t fill(std::span<float> out) noexcept override { return stage_.process(out); }
  std::uint16_t channels() const noexcept override { return stage_.channels(); }
  std::uint32_t sample_rate() const noexcept override { return stage_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept override {
    return stage_.span_length();
  }

  // The wrapped stage, for inspection by its builder and by tests.
  Stage& stage() noexcept { return stage_; }
  const Stage& stage() const noexcept { return stage_; }

 private:
  Stage stage_;
};

}  // namespace audio::engine
