/*
 * Fills each device buffer from the installed mix and keeps the record of stream errors. The mix
 * produces floats a block at a time into a fixed scratch array, and each block is then written out
 * in the device's format. A buffer gets plain silence while no mix is installed or when the
 * backend reports a failure.
 */
#include "audio/player/render_context.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "audio/engine/sample_format.hpp"
#include "core/float_env.hpp"

namespace audio::player {

void StreamErrors::record(engine::StreamErrorKind kind) noexcept {
  int none = kNone;
  // The exchange succeeds only while no kind is stored. It comes before the count rises, so a
  // reader who sees a nonzero count also finds a kind.
  first_kind_.compare_exchange_strong(none, static_cast<int>(kind), std::memory_order_acq_rel);
  std::uint64_t count = count_.load(std::memory_order_relaxed);
  while (count != std::numeric_limits<std::uint64_t>::max() &&
         !count_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
  }
}

std::optional<engine::StreamErrorKind> StreamErrors::first_kind() const noexcept {
  const int kind = first_kind_.load(std::memory_order_acquire);
  if (kind == kNone) return std::nullopt;
  return static_cast<engine::StreamErrorKind>(kind);
}

void RenderContext::install(std::unique_ptr<engine::MixerSource> output_mix) noexcept {
  owned_mix_ = std::move(output_mix);
  // The release store pairs with the acquire load in render.
  mix_.store(owned_mix_.get(), std::memory_order_release);
}

void RenderContext::render(std::byte* buffer, std::size_t frames) noexcept {
  const std::size_t total = frames * config_.channels;
  engine::MixerSource* mix = mix_.load(std::memory_order_acquire);
  if (mix == nullptr) {
    engine::write_silence(config_.format, total, buffer);
    return;
  }
  const core::FlushDenormals flush_denormals;
  const std::size_t sample_size = engine::sample_bytes(config_.format);
  for (std::size_t done = 0; done < total;) {
    // 600 stereo frames are 1200 samples, handled as blocks of 1024 and 176.
    const std::size_t count = std::min(kScratchSamples, total - done);
    const std::span<float> block(scratch_.data(), count);
    // A mix without a source gives silence.
    const std::size_t mixed = mix->fill(block);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(mixed), block.end(), 0.0f);
    engine::write_samples(config_.format, std::span<const float>(scratch_.data(), count),
                          buffer + done * sample_size);
    done += count;
  }
}

void RenderContext::render_failed(std::byte* buffer, std::size_t frames,
                                  engine::StreamErrorKind kind) noexcept {
  engine::write_silence(config_.format, frames * config_.channels, buffer);
  errors_->record(kind);
}

}  // namespace audio::player
