#pragma once
// The render side of the output player: the object the stream calls for
// every buffer. It pulls the output mixer sample by sample, converts each
// sample to the device's format, and counts stream errors.
//
// Until the player has built its graph (and whenever a buffer cannot be
// produced) it writes the format's silence, never leaving a buffer as it
// was: a device plays whatever the buffer holds.
//
// Threads: `prepare` and `install` on the main thread, before and after the
// stream opens; render, render_failed and error on the render thread (error
// also on a backend thread). The error record is lock-free.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/engine/backend.hpp"
#include "audio/engine/mixer.hpp"

namespace audio::player {

// The stream's error count and the kind of its first error, shared by the
// render side and the player.
class StreamErrors {
 public:
  // Any thread: counts one error (saturating) and keeps the first kind.
  void record(engine::StreamErrorKind kind) noexcept;
  std::uint64_t count() const noexcept { return count_.load(std::memory_order_acquire); }
  // The kind of the first error, once it has been recorded.
  std::optional<engine::StreamErrorKind> first_kind() const noexcept;

 private:
  static constexpr int kNone = -1;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<int> first_kind_{kNone};
};

class RenderContext final : public engine::StreamCallbacks {
 public:
  explicit RenderContext(std::shared_ptr<StreamErrors> errors) : errors_(std::move(errors)) {}

  // Main thread, before the stream with `config` opens.
  void prepare(const engine::StreamConfig& config) noexcept { config_ = config; }
  // Main thread: the output mixer's render side, from now on pulled for
  // every buffer. The context owns it until it is destroyed.
  void install(std::unique_ptr<engine::MixerSource> output_mix) noexcept;

  void render(std::byte* buffer, std::size_t frames) noexcept override;
  // The backend could not produce the buffer: silence, and one error.
  void render_failed(std::byte* buffer, std::size_t frames, engine::StreamErrorKind kind) noexcept override;
  void error(engine::StreamErrorKind kind) noexcept override { errors_->record(kind); }

 private:
  static constexpr std::size_t kScratchSamples = 1024;

  std::shared_ptr<StreamErrors> errors_;
  engine::StreamConfig config_;
  std::unique_ptr<engine::MixerSource> owned_mix_;
  std::atomic<engine::MixerSource*> mix_{nullptr};
  std::array<float, kScratchSamples> scratch_{};
};

}  // namespace audio::player
