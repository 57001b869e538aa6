/*
 * Works out how many frames an export has and draws them one after another into a single reused
 * buffer. The effect context and the renderer's carry live on between render calls, so a frame can
 * depend on those before it.
 */
#include "video/pipeline.hpp"

#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "logging/log.hpp"

namespace video {
namespace {

constexpr logging::Logger kLog{"velko_sampler::video"};

}  // namespace

// Samples are interleaved stereo, hence the halving. 100,000 samples at 48,000 Hz are 50,000
// frames, or 31.25 pictures, which gives 32 here and 31 in ffmpeg_frame_count.
std::uint32_t software_frame_count(std::size_t master_samples, std::uint32_t sample_rate) {
  const std::uint64_t frames = master_samples / 2;
  const double count = std::ceil(static_cast<double>(frames) / static_cast<double>(sample_rate) * kFramesPerSecond);
  return std::max<std::uint32_t>(core::saturating_cast<std::uint32_t>(count), 1);
}

std::uint32_t ffmpeg_frame_count(std::size_t master_samples, std::uint32_t sample_rate) {
  const std::uint64_t frames = master_samples / 2;
  const std::uint64_t count = core::saturating_mul(frames, std::uint64_t{kFramesPerSecond}) / sample_rate;
  return std::max<std::uint32_t>(core::clamp_cast<std::uint32_t>(count), 1);
}

// The product is widened because frame x 100 would overflow 32 bits from frame 42,949,673 on.
std::uint32_t percent_of(std::uint32_t frame, std::uint32_t count) {
  return count == 0 ? 100 : static_cast<std::uint32_t>(std::uint64_t{frame} * 100 / count);
}

FontSource embedded_font_source() {
  return [] { return TitleFont::load(embedded_title_font()); };
}

// Only a reference to input is kept, so it must outlive the pipeline.
FramePipeline::FramePipeline(const ExportInput& input, const FontSource& font)
    : input_(input), frame_(kFrameBytes) {
  if (core::Result<TitleFont> loaded = font()) {
    font_ = std::move(*loaded);
  } else {
    kLog.warn("{}", loaded.error().full_message());
  }
  input_.progress.store(0);
}

// The effects change the picture already drawn, and the logo goes on last so that they do not
// touch it.
std::span<const std::uint8_t> FramePipeline::render(std::uint32_t index) {
  const FrameBuffer buffer(frame_);
  render_frame(buffer, input_.channel_levels, input_.channel_colours, input_.duck_sources, level_bin(index), index,
               carry_, font_ ? &*font_ : nullptr);
  apply_crt_effects(buffer, crt_, index);
  render_logo_overlay(buffer, index);
  return frame_;
}

void FramePipeline::log_timings(std::uint32_t frame_count) const {
  const CrtTimings& t = crt_.timings;
  if (t.frames == 0) return;
  kLog.info(
      "CRT timing: total {:.1f}ms ({:.2f}ms/frame), static {:.1f}ms, dynamic {:.1f}ms, upsample {:.1f}ms over {} "
      "frames ({} total)",
      t.total_ms, t.total_ms / static_cast<double>(t.frames), t.static_ms, t.dynamic_ms, t.upsample_ms, t.frames,
      frame_count);
}

}  // namespace video
