/*
 * Encodes the export inside the program: the pipeline's RGB pictures become I420, OpenH264 turns
 * them into access units, and the MP4 writer stores them alternating with the sound. The first
 * picture is encoded before the file is created, because the writer needs the parameter sets found
 * in its data. After each picture the sound due before the next one is written, so both advance
 * together. Errors and cancellation return early; only a complete run finishes the file and then
 * patches it.
 */
#include "video/h264_software.hpp"

#include <fmt/format.h>
#include <wels/codec_api.h>

#include <limits>

#include <algorithm>
#include <cmath>

#include "video/aac.hpp"
#include "video/mp4_patch.hpp"
#include "video/mp4_writer.hpp"

namespace video {
namespace {

// Written as a negated comparison so that NaN also becomes 0; converting it, or a value out of
// range, to a byte would be undefined.
std::uint8_t to_byte(float value) {
  if (!(value > 0.0F)) return 0;
  if (value >= 255.0F) return 255;
  return static_cast<std::uint8_t>(value);
}

// Owns one OpenH264 encoder: set up on the first picture, and uninitialised
// then destroyed on every exit.
class OpenH264Encoder final : public H264Encoder {
 public:
  // Takes over the encoder, which the destructor destroys; copying is forbidden because two owners
  // would destroy it twice.
  explicit OpenH264Encoder(ISVCEncoder* encoder) : encoder_(encoder) {}
  ~OpenH264Encoder() override {
    // Only an encoder whose setup succeeded is uninitialised; destroying happens in either case.
    if (initialised_) encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
  }
  OpenH264Encoder(const OpenH264Encoder&) = delete;
  OpenH264Encoder& operator=(const OpenH264Encoder&) = delete;

  core::Result<AccessUnit> encode(const I420Picture& picture) override {
    if (!initialised_) {
      if (auto ready = initialise(); !ready) return core::fail(ready.error());
    }
    constexpr int kSide = static_cast<int>(kFrameSize);
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = kSide;
    source.iPicHeight = kSide;
    source.iStride[0] = kSide;
    source.iStride[1] = source.iStride[2] = kSide / 2;
    // The library's plane pointers aren't const, hence the cast. The three planes lie one after
    // another: Y at 0, U at 1166400, V at 1458000.
    auto* planes = const_cast<unsigned char*>(picture.planes.data());
    source.pData[0] = planes;
    source.pData[1] = planes + std::size_t{kFrameSize} * kFrameSize;
    source.pData[2] = source.pData[1] + std::size_t{kFrameSize} * kFrameSize / 4;
    source.uiTimeStamp = 0;
    SFrameBSInfo info{};
    if (const int rc = encoder_->EncodeFrame(&source, &info); rc != cmResultSuccess) {
      return core::fail(fmt::format("OpenH264 refused the picture (code {})", rc));
    }
    AccessUnit unit;
    unit.keyframe = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
      const SLayerBSInfo& bits = info.sLayerInfo[layer];
      std::size_t size = 0;
      // A layer's NAL units lie back to back in one buffer, so their summed lengths give the bytes
      // to copy: 20, 4 and 900 make 924. They are copied because the buffer belongs to the
      // encoder.
      for (int nal = 0; nal < bits.iNalCount; ++nal) size += static_cast<std::size_t>(bits.pNalLengthInByte[nal]);
      unit.data.insert(unit.data.end(), bits.pBsBuf, bits.pBsBuf + size);
    }
    return unit;
  }

 private:
  core::Result<void> initialise() {
    SEncParamExt p{};
    // Fills in the whole structure, so it must come before the settings that follow.
    encoder_->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = p.iPicHeight = static_cast<int>(kFrameSize);
    p.iTargetBitrate = static_cast<int>(kVideoBitRate);
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(kFramesPerSecond);
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    // The single layer repeats the size, rate and bit rate set above; change both places together.
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = layer.iVideoHeight = static_cast<int>(kFrameSize);
    layer.fFrameRate = static_cast<float>(kFramesPerSecond);
    layer.iSpatialBitrate = layer.iMaxSpatialBitrate = static_cast<int>(kVideoBitRate);
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = 1;
    layer.bVideoSignalTypePresent = false;
    p.iComplexityMode = MEDIUM_COMPLEXITY;
    p.uiIntraPeriod = kKeyframeInterval;
    // Keeps the parameter set ids the same at each keyframe, so the sets taken from the first
    // picture stay valid for the whole file.
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bEnableFrameSkip = true;
    p.iMinQp = 0;
    p.iMaxQp = 51;
    p.bEnableLongTermReference = false;
    p.iLtrMarkPeriod = 30;
    p.iMultipleThreadIdc = 0;
    p.iLoopFilterDisableIdc = 0;
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = true;
    p.bEnableAdaptiveQuant = true;
    p.bEnableSceneChangeDetect = true;
    if (const int rc = encoder_->InitializeExt(&p); rc != cmResultSuccess) {
      return core::fail(fmt::format("OpenH264 could not be set up (code {})", rc));
    }
    // Set as soon as the setup has succeeded, so that the destructor undoes it and later pictures
    // skip it.
    initialised_ = true;
    int quiet = WELS_LOG_QUIET;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return {};
  }

  ISVCEncoder* encoder_;
  bool initialised_ = false;
};

// The sound frames on their way into the file: encoded as the pictures
// reach their time, so no more than one is held.
class SoundTrack {
 public:
  explicit SoundTrack(AacEncoder encoder) : encoder_(std::move(encoder)) {}
  const std::vector<std::uint8_t>& audio_specific_config() const { return encoder_.audio_specific_config(); }

  // Writes every sound frame not written yet whose time is below `before`.
  core::Result<void> write_until(Mp4Writer& writer, double before) {
    // A frame can only be judged once it is encoded, so one that comes too late stays in waiting_
    // and the next call begins with it. With times 0, 0.021 and 0.043 and a limit of 0.033, two
    // are written and the third is held. The end of the sound counts as success.
    while (true) {
      if (!waiting_) {
        core::Result<std::optional<AacFrame>> frame = encoder_.next();
        if (!frame) return core::fail(frame.error());
        if (!*frame) return {};
        waiting_ = std::move(*frame);
      }
      if (waiting_->pts >= before) return {};
      if (auto written = writer.write_audio(written_, waiting_->data); !written) return written;
      // The number of the next sound frame in the file; it advances only after a successful write.
      ++written_;
      waiting_.reset();
    }
  }

 private:
  AacEncoder encoder_;
  std::optional<AacFrame> waiting_;  // encoded, not yet due
  std::uint64_t written_ = 0;
};

}  // namespace

// Expects a full picture in `rgb`. Luma uses the limited video range, black 16 and white 235.
void rgb_to_i420(std::span<const std::uint8_t> rgb, I420Picture& picture) {
  constexpr std::size_t kSide = kFrameSize;
  constexpr std::size_t kHalf = kSide / 2;
  std::uint8_t* y_plane = picture.planes.data();
  std::uint8_t* u_plane = y_plane + kSide * kSide;
  std::uint8_t* v_plane = u_plane + kHalf * kHalf;
  for (std::size_t i = 0; i < kSide * kSide; ++i) {
    const float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    y_plane[i] = to_byte(0.2578125F * r + 0.50390625F * g + 0.09765625F * b + 16.0F);
  }
  for (std::size_t by = 0; by < kHalf; ++by) {
    for (std::size_t bx = 0; bx < kHalf; ++bx) {
      float sum[3] = {0.0F, 0.0F, 0.0F};
      for (std::size_t dy = 0; dy < 2; ++dy) {
        for (std::size_t dx = 0; dx < 2; ++dx) {
          // Each chroma sample is the average of a 2 x 2 block. The factors of U and of V each add
          // up to 0, so grey gives 128 in both.
          const std::size_t at = 3 * ((2 * by + dy) * kSide + 2 * bx + dx);
          for (int c = 0; c < 3; ++c) sum[c] += rgb[at + c];
        }
      }
      const float r = sum[0] / 4.0F, g = sum[1] / 4.0F, b = sum[2] / 4.0F;
      u_plane[by * kHalf + bx] = to_byte(-0.1484375F * r - 0.2890625F * g + 0.4375F * b + 128.0F);
      v_plane[by * kHalf + bx] = to_byte(0.4375F * r - 0.3671875F * g - 0.0703125F * b + 128.0F);
    }
  }
}

// Only creates the encoder. Its settings are applied on the first picture, so errors in them
// surface there.
core::Result<std::unique_ptr<H264Encoder>> make_openh264_encoder() {
  ISVCEncoder* encoder = nullptr;
  if (const int rc = WelsCreateSVCEncoder(&encoder); rc != 0 || encoder == nullptr) {
    return core::fail(core::Error(fmt::format("OpenH264 error {}", rc)).context("Failed to create H.264 encoder"));
  }
  return std::unique_ptr<H264Encoder>(std::make_unique<OpenH264Encoder>(encoder));
}

// Encoder and sound are opened, and the first picture is encoded, before the output is created; a
// failure in any of these leaves `output` untouched.
core::Result<void> encode_video_software(const ExportInput& input, const std::filesystem::path& output,
                                         const SoftwareSeams& seams) {
  core::Result<std::unique_ptr<H264Encoder>> encoder = seams.make_encoder();
  if (!encoder) return core::fail(encoder.error());
  core::Result<AacEncoder> encoder_of_sound = AacEncoder::open(input.master, input.sample_rate);
  if (!encoder_of_sound) return core::fail(encoder_of_sound.error());
  SoundTrack sound(std::move(*encoder_of_sound));

  // Carries state between pictures, so they are rendered in order from 0.
  FramePipeline pipeline(input, seams.font);
  I420Picture picture;
  rgb_to_i420(pipeline.render(0), picture);
  core::Result<AccessUnit> first = (*encoder)->encode(picture);
  if (!first) return core::fail(first.error().context("H.264 encode failed on first frame"));

  core::Result<Mp4Writer> writer =
      Mp4Writer::create(output, input.sample_rate, extract_parameter_sets(first->data), sound.audio_specific_config());
  if (!writer) return core::fail(writer.error());
  if (auto written = writer->write_video(0, first->data, first->keyframe); !written) {
    return core::fail(written.error().context("Failed to write first video frame"));
  }
  input.progress.store(0);
  // Sound that starts before picture 1, at 1/30 s.
  if (auto written = sound.write_until(*writer, 1.0 / kFramesPerSecond); !written) return written;

  const std::uint32_t frame_count = software_frame_count(input.master.size(), input.sample_rate);
  // Picture 0 is already written, so a count of 0 or 1 skips the loop and still gives a file with
  // one picture.
  for (std::uint32_t i = 1; i < frame_count; ++i) {
    // Checked once per picture, so a cancel takes effect after the current one at the latest.
    if (input.cancel.load()) return core::fail("Video generation cancelled");
    input.progress.store(percent_of(i, frame_count));
    rgb_to_i420(pipeline.render(i), picture);
    core::Result<AccessUnit> unit = (*encoder)->encode(picture);
    if (!unit) return core::fail(unit.error().context("H.264 encode failed"));
    if (auto written = writer->write_video(i, unit->data, unit->keyframe); !written) return written;
    // Frame i lasts until this time; sound from then on waits for the next round.
    const double next_time = static_cast<double>(i + 1) / kFramesPerSecond;
    if (auto written = sound.write_until(*writer, next_time); !written) return written;
  }
  // No frame time reaches this limit, so the rest of the sound is written, even beyond the last
  // picture.
  if (auto written = sound.write_until(*writer, std::numeric_limits<double>::max()); !written) return written;
  input.progress.store(100);
  pipeline.log_timings(frame_count);
  // The patch works on the file by its path, so the writer must have finished it first.
  if (auto finished = writer->finish(); !finished) return finished;
  return patch_mp4_container(output);
}

}  // namespace video
