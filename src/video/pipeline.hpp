#pragma once
// The frame loop's shared half: everything an export keeps for drawing its
// frames (one frame buffer, the screen-effect context, the renderer's carry
// and the title font) and the three steps that make frame i. Also the
// export's fixed numbers and its frame counts. The export's thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "video/crt.hpp"
#include "video/font.hpp"
#include "video/frame.hpp"
#include "video/job.hpp"

namespace video {

inline constexpr std::uint32_t kVideoBitRate = 6'000'000;
inline constexpr std::uint32_t kAudioBitRate = 192'000;
inline constexpr std::uint32_t kKeyframeInterval = 60;
inline constexpr std::uint64_t kSmallestOutput = 1'024;

// The part of a job an encoder path needs (the job keeps ownership).
struct ExportInput {
  const LevelEnvelopes& channel_levels;
  const ChannelColours& channel_colours;
  const DuckSources& duck_sources;
  std::span<const float> master;  // interleaved stereo
  std::uint32_t sample_rate = 0;  // above 0
  std::atomic<std::uint32_t>& progress;
  const std::atomic<bool>& cancel;
};

// ceil(frames / rate x 30) for the in-process encoders, at least 1.
std::uint32_t software_frame_count(std::size_t master_samples, std::uint32_t sample_rate);
// floor(frames x 30 / rate) for ffmpeg, at least 1.
std::uint32_t ffmpeg_frame_count(std::size_t master_samples, std::uint32_t sample_rate);
// i x 100 / count.
std::uint32_t percent_of(std::uint32_t frame, std::uint32_t count);

// Reads the embedded font: the font, or none after logging why.
using FontSource = std::function<core::Result<TitleFont>()>;
FontSource embedded_font_source();

class FramePipeline {
 public:
  // Allocates the buffer and the effect context and loads the font through
  // `font` (a failure is logged as "Failed to load brand font: {}" and the
  // frames then carry no title).
  FramePipeline(const ExportInput& input, const FontSource& font = embedded_font_source());

  // Draws frame `index` (frames must come in order from 0) and returns the
  // finished picture, valid until the next call.
  std::span<const std::uint8_t> render(std::uint32_t index);

  const CrtTimings& timings() const { return crt_.timings; }
  // Logs the screen effects' time summary when any frame was timed.
  void log_timings(std::uint32_t frame_count) const;

 private:
  const ExportInput& input_;
  std::vector<std::uint8_t> frame_;
  CrtContext crt_;
  RendererCarry carry_;
  std::optional<TitleFont> font_;
};

}  // namespace video
