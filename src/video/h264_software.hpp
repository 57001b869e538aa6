#pragma once
// The export without ffmpeg: frames are converted to I420 and encoded in
// process with OpenH264 (Baseline profile), the master with libavcodec's
// AAC, and both written frame by frame into an MP4 whose boxes are then
// completed (mp4_patch.hpp). The export's thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "video/pipeline.hpp"

namespace video {

// A 1080 x 1080 picture in I420: the Y plane, then U and V at half size.
struct I420Picture {
  std::vector<std::uint8_t> planes = std::vector<std::uint8_t>(std::size_t{kFrameSize} * kFrameSize * 3 / 2);
};

// BT.601 limited range: Y per pixel, U and V per 2 x 2 block from its mean.
void rgb_to_i420(std::span<const std::uint8_t> rgb, I420Picture& picture);

struct AccessUnit {
  std::vector<std::uint8_t> data;  // NAL units with 4-byte start codes
  bool keyframe = false;
};

class H264Encoder {
 public:
  virtual ~H264Encoder() = default;
  // Encodes the next picture; an error when the encoder refuses it.
  virtual core::Result<AccessUnit> encode(const I420Picture& picture) = 0;
};

// OpenH264 with the export's settings (6 Mbit/s, a keyframe every 60
// frames), set up on the first picture. Fails with "Failed to create H.264
// encoder".
core::Result<std::unique_ptr<H264Encoder>> make_openh264_encoder();

struct SoftwareSeams {
  std::function<core::Result<std::unique_ptr<H264Encoder>>()> make_encoder = make_openh264_encoder;
  FontSource font = embedded_font_source();
};

// Encodes the whole export into `output`.
core::Result<void> encode_video_software(const ExportInput& input, const std::filesystem::path& output,
                                         const SoftwareSeams& seams = {});

}  // namespace video
