#pragma once
// Writes the in-process encoders' MP4 through libavformat's "mp4" muxer:
// the H.264 track first (its SPS and PPS as the track's configuration,
// samples as Annex B access units at 1/30 s ticks), then the AAC track
// (raw frames at 1/rate ticks, 1,024 each), the movie box ahead of the data.
// Samples are written in the order they are given, which the file keeps.
// The export's thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"

struct AVFormatContext;

namespace video {

struct ParameterSets {
  std::optional<std::vector<std::uint8_t>> sps;
  std::optional<std::vector<std::uint8_t>> pps;
};

// The SPS and PPS of an Annex B access unit (4-byte start codes only).
ParameterSets extract_parameter_sets(std::span<const std::uint8_t> annex_b);

class Mp4Writer {
 public:
  // Creates `path` (truncating it) and writes the header. Fails with "Failed
  // to create output file: {}" or "Failed to build MP4 muxer".
  static core::Result<Mp4Writer> create(const std::filesystem::path& path, std::uint32_t sample_rate,
                                        const ParameterSets& parameter_sets,
                                        std::span<const std::uint8_t> audio_specific_config);

  Mp4Writer(Mp4Writer&& other) noexcept;
  Mp4Writer& operator=(Mp4Writer&&) = delete;
  ~Mp4Writer();

  // Video frame `index` (time index / 30 s). Fails with the muxer's message.
  core::Result<void> write_video(std::uint64_t index, std::span<const std::uint8_t> access_unit, bool keyframe);
  // Sound frame `index` (time index x 1,024 / rate).
  core::Result<void> write_audio(std::uint64_t index, std::span<const std::uint8_t> frame);
  // Writes the index and closes the file: "Failed to finalize MP4 file".
  core::Result<void> finish();

 private:
  explicit Mp4Writer(AVFormatContext* context) : context_(context) {}
  core::Result<void> write(int stream, std::int64_t pts, std::int64_t duration, std::span<const std::uint8_t> data,
                           bool keyframe);

  AVFormatContext* context_ = nullptr;
};

}  // namespace video
