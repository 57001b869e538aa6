#pragma once
// Voice: a playback queue whose output is one source of a mixer. Sources
// appended to it play one after another, each wrapped in the voice's
// controls (paused, stopped, position), which the render thread applies at
// control points every 5 ms of played audio: every (sample rate × 5 / 1000)
// × channels samples of the source, at least 1. A voice sounds while some
// appended source has not finished.
//
// Dropping a Voice stops it at its next control point; a voice released
// with `detach` plays what it holds to its end. Either way its render side
// ends once its queue is empty and goes to the mixer's reaper.
//
// Threads: Voice on the main thread only. Its render side (VoiceSource and
// the wrapper of each appended source) runs on the audio render thread and
// shares only the atomics of VoiceState and a single-producer queue with it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <readerwriterqueue/readerwriterqueue.h>

#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "audio/engine/source.hpp"

namespace audio::engine {

namespace detail {

// What a Voice shares with its render side.
struct VoiceState {
  static constexpr std::size_t kQueueCapacity = 4;

  moodycamel::ReaderWriterQueue<std::unique_ptr<Source>> queue{kQueueCapacity};
  std::atomic<bool> paused{false};
  std::atomic<bool> stopped{false};
  // No source will be appended any more: the render side ends when empty.
  std::atomic<bool> released{false};
  // Play time of the current source, published at its control points.
  std::atomic<std::uint64_t> position_ns{0};
  // Sources appended and not finished yet.
  std::atomic<std::uint32_t> unfinished{0};
};

}  // namespace detail

class Voice {
 public:
  // A new, empty, unpaused voice whose output is added to `mixer` (whose
  // reaper takes the sources that end).
  explicit Voice(const Mixer& mixer);
  ~Voice();
  Voice(Voice&& other) noexcept = default;
  Voice& operator=(Voice&& other) noexcept;
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Queues `source` behind what the voice holds. May allocate.
  void append(std::unique_ptr<Source> source);

  void set_paused(bool paused) noexcept;
  bool is_paused() const noexcept;
  // The current source ends at its next control point, and so does every
  // source that starts after this.
  void stop() noexcept;
  // Some appended source has not finished.
  bool is_sounding() const noexcept;
  // Play time of the current source as of its last control point.
  std::chrono::nanoseconds position() const noexcept;

  // Lets the voice play out what it holds, and gives up the handle.
  void detach() && noexcept;

 private:
  void release(bool stop) noexcept;

  std::shared_ptr<detail::VoiceState> state_;
};

// The source each appended source is wrapped in: it applies the voice's
// controls at its control points, tracks the play time and counts itself
// finished once, when it ends or is stopped. Render thread.
//
// It does not own the voice's state (the state's queue owns it until it
// starts): only the voice's render side pulls it, and that side keeps the
// state alive.
class ControlledSource final : public Source {
 public:
  ControlledSource(std::unique_ptr<Source> inner, detail::VoiceState& state);

  std::optional<float> next() noexcept override;
  // The same samples as `next`, up to the next control point at a time.
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override { return inner_->channels(); }
  std::uint32_t sample_rate() const noexcept override { return inner_->sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept override;

 private:
  void apply_controls() noexcept;
  void finish() noexcept;

  std::unique_ptr<Source> inner_;
  detail::VoiceState* state_;
  std::size_t until_control_ = 0;  // samples to the next control point
  bool paused_ = false;
  bool ended_ = false;
  // Nanoseconds of the samples at the current format.
  std::uint64_t played_ns() const noexcept;

  // Play time: the time of earlier formats plus the samples at this one.
  std::uint64_t base_ns_ = 0;
  std::uint64_t samples_at_format_ = 0;
  std::uint16_t format_channels_ = 0;
  std::uint32_t format_rate_ = 0;
};

// The output of a voice's queue. While the queue is empty and the voice not
// released it yields silence in the idle format (the mixer's). Render thread.
//
// `fill` never mixes two formats in one call: it stops at the end of a
// source, and the first sample of the next one comes alone, so that the
// format reported after a fill is that of every sample it wrote. While idle
// it fills the whole block with silence; a source appended meanwhile starts
// at the next block.
class VoiceSource final : public Source {
 public:
  VoiceSource(std::shared_ptr<detail::VoiceState> state, Reaper& reaper, std::uint16_t idle_channels,
              std::uint32_t idle_rate);

  std::optional<float> next() noexcept override;
  std::size_t fill(std::span<float> out) noexcept override;
  std::uint16_t channels() const noexcept override;
  std::uint32_t sample_rate() const noexcept override;
  std::optional<std::size_t> span_length() const noexcept override;

 private:
  bool playing() const noexcept { return current_ != nullptr && !current_ended_; }

  std::shared_ptr<detail::VoiceState> state_;
  Reaper* reaper_;  // the mixer's; not owned
  std::unique_ptr<Source> current_;
  bool current_ended_ = false;  // current_ ended but the reaper had no room yet
  bool ended_ = false;
  std::uint16_t idle_channels_;
  std::uint32_t idle_rate_;
  std::uint16_t idle_position_ = 0;
};

}  // namespace audio::engine
