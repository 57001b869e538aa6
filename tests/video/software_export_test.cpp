// The in-process export: OpenH264 pictures, the AAC track, the MP4 as
// ffprobe and ffmpeg read it, and the failures of each stage.

#include "video/h264_software.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.hpp"
#include "video/aac.hpp"
#include "video/export_fixture.hpp"
#include "video/mp4_writer.hpp"

namespace video {
namespace {

using ::testing::HasSubstr;
using video_test::ExportData;
using video_test::ScratchFolder;
namespace fs = std::filesystem;

// Standard output comes first, then standard error, and a process that could not be run gives its
// error text instead. A test that expects an empty string therefore also fails when the tool is
// missing. The exit status is not looked at.
std::string run(const std::string& program, std::vector<std::string> arguments) {
  platform::Command command;
  command.program = program;
  command.arguments = std::move(arguments);
  const auto output = platform::run_process(command);
  return output ? output->standard_output + output->standard_error : output.error().full_message();
}

TEST(video_software_encoder, EveryPictureGivesASampleAndEverySixtiethIsAKeyframe) {
  auto encoder = make_openh264_encoder();
  ASSERT_TRUE(encoder) << encoder.error().full_message();
  I420Picture picture;
  std::vector<std::uint8_t> rgb(kFrameBytes);
  // p / 3 is the pixel's index and the remainder its column, so the three channels are equal and
  // the grey rises from left to right. Dividing by 5 keeps the value within a byte: column 1079
  // gives 215.
  for (std::size_t p = 0; p < rgb.size(); ++p) rgb[p] = static_cast<std::uint8_t>((p / 3) % kFrameSize / 5);
  rgb_to_i420(rgb, picture);
  std::vector<std::size_t> keyframes;
  // Pictures 0 to 120, so the third keyframe falls on the very last one.
  for (std::uint32_t i = 0; i < 121; ++i) {
    // A small bright square moving over a gradient: motion, but no scene change.
    for (std::size_t y = 500; y < 564; ++y) {
      // Only the luma plane is written. The picture is not reset between rounds, so earlier
      // squares stay and each round brightens just 4 new columns per row. The last square covers
      // columns 680 to 743, still inside the row.
      for (std::size_t x = 0; x < 64; ++x) picture.planes[y * kFrameSize + 200 + 4 * i + x] = 235;
    }
    const auto unit = (*encoder)->encode(picture);
    ASSERT_TRUE(unit) << i;
    EXPECT_FALSE(unit->data.empty()) << i;
    if (unit->keyframe) keyframes.push_back(i);
    // The first access unit has to carry the parameter sets itself, since a decoder can do nothing
    // with the slices before it has them.
    if (i == 0) {
      const ParameterSets sets = extract_parameter_sets(unit->data);
      ASSERT_TRUE(sets.sps && sets.pps);
      // The low five bits of the first byte are the NAL unit type, and 7 is a sequence parameter
      // set. The unit therefore starts at its header byte, without the start code.
      EXPECT_EQ((*sets.sps)[0] & 0x1F, 7);
    }
  }
  EXPECT_THAT(keyframes, ::testing::ElementsAre(0, 60, 120)) << ::testing::PrintToString(keyframes);
}

TEST(video_software_encoder, PicturesConvertWithTheLimitedRangeCoefficients) {
  std::vector<std::uint8_t> rgb(kFrameBytes, 0);
  for (std::size_t p = 0; p < rgb.size(); p += 3) rgb[p] = 255;  // pure red
  I420Picture picture;
  rgb_to_i420(rgb, picture);
  const std::size_t luma = std::size_t{kFrameSize} * kFrameSize;
  // The sum is 81.74, so the expected 81 shows that the fraction is dropped, not rounded.
  EXPECT_EQ(picture.planes[0], 81);                  // 0.2578125 x 255 + 16
  // The planes lie one after another: luma, then U, then V. Each chroma plane is halved in both
  // directions and so takes a quarter of the luma size, which puts V at luma + luma / 4.
  EXPECT_EQ(picture.planes[luma], 90);               // U
  EXPECT_EQ(picture.planes[luma + luma / 4], 239);   // V
}

TEST(video_parameter_sets, OnlyFourByteStartCodesSeparateUnits) {
  // Units of type 7, 8 and 5 (0x67, 0x68, 0x65). The slice at the end shows that the second set
  // stops at the next start code and does not run on to the end of the stream.
  const std::vector<std::uint8_t> stream{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9};
  const ParameterSets sets = extract_parameter_sets(stream);
  EXPECT_THAT(*sets.sps, ::testing::ElementsAre(0x67, 1, 2));
  EXPECT_THAT(*sets.pps, ::testing::ElementsAre(0x68, 3));
  const std::vector<std::uint8_t> short_codes{0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 3};
  const ParameterSets none = extract_parameter_sets(short_codes);
  EXPECT_FALSE(none.sps);
  EXPECT_FALSE(none.pps);
}

TEST(video_aac, FramesAreTimedFromZeroAndTheEncoderIsDrained) {
  // Interleaved stereo: 4,096 values are 2,048 per channel, or two AAC frames of 1,024.
  const std::vector<float> samples(4'096, 0.25F);
  const auto track = encode_audio_aac(samples, 48'000);
  ASSERT_TRUE(track) << track.error().full_message();
  // Two chunks in, and the frames still in the encoder's look-ahead out.
  ASSERT_GE(track->frames.size(), 3U);
  for (std::size_t k = 0; k < track->frames.size(); ++k) {
    // Times count from zero with no offset for the encoder's delay: frame 2 is at 2,048 / 48,000,
    // about 0.0427 s.
    EXPECT_DOUBLE_EQ(track->frames[k].pts, static_cast<double>(k) * 1'024 / 48'000);
    EXPECT_FALSE(track->frames[k].data.empty());
  }
  EXPECT_GE(track->audio_specific_config.size(), 2U);

  // No sound is a success with no frames, not an error.
  const auto empty = encode_audio_aac({}, 48'000);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->frames.empty());

  const auto refused = encode_audio_aac(samples, 50'000);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), ::testing::StartsWith("Failed to create AAC encoder: "));
}

TEST(video_software_export, WritesABaselineVideoThatDecodesCleanlyWithSoundInterleaved) {
  ScratchFolder scratch;
  // 0.2 s at 30 pictures a second gives the 6 pictures expected below.
  ExportData data(0.2);
  const fs::path out = scratch.path() / "v.mp4";
  const auto encoded = encode_video_software(data.input(), out);
  ASSERT_TRUE(encoded) << encoded.error().full_message();
  EXPECT_EQ(data.progress.load(), 100U);
  const std::string streams = video_test::probe_streams(out);
  EXPECT_THAT(streams, HasSubstr("codec_name=h264\nprofile=Constrained Baseline\nwidth=1080\nheight=1080\nr_frame_rate=30/1\nnb_frames=6"));
  EXPECT_THAT(streams, HasSubstr("codec_name=aac\nprofile=LC\nsample_rate=48000\nchannels=2"));
  // Decodes every stream and throws the result away. At this log level ffmpeg prints errors only,
  // so empty output means that it ran and met none.
  EXPECT_EQ(run("ffmpeg", {"-v", "error", "-i", out.string(), "-f", "null", "-"}), "");

  // The file keeps the writing order: each picture, then the sound up to the next one.
  std::istringstream packets(run("ffprobe", {"-v", "error", "-of", "csv=p=0", "-show_entries",
                                             "packet=codec_type,pts_time,pos", out.string()}));
  // The byte position comes first in the tuple, so that sorting puts the packets in file order
  // whatever order ffprobe lists them in.
  std::vector<std::tuple<long, std::string, double>> order;
  for (std::string line; std::getline(packets, line);) {
    std::istringstream fields(line);
    std::string type, time, pos;
    std::getline(fields, type, ',');
    std::getline(fields, time, ',');
    std::getline(fields, pos, ',');
    order.emplace_back(std::stol(pos), type, std::stod(time));
  }
  std::sort(order.begin(), order.end());
  // Between pictures j and j + 1 lies only sound from before (j + 1) / 30 s.
  double last_video = -1.0;
  // Sound is held back until the next picture's time is known, then checked against it. Before
  // picture 1 at 0.0333 s, the frames at 0 and 0.0213 s may appear, but the one at 0.0427 s must
  // come later.
  std::vector<double> sound_since_last_video;
  std::size_t pictures = 0;
  for (const auto& [pos, type, time] : order) {
    if (type != "video") {
      sound_since_last_video.push_back(time);
      continue;
    }
    for (double sound : sound_since_last_video) EXPECT_LT(sound, time + 1e-9) << "sound before picture " << time;
    sound_since_last_video.clear();
    EXPECT_GT(time, last_video);
    last_video = time;
    ++pictures;
  }
  EXPECT_EQ(pictures, 6U);
  EXPECT_FALSE(sound_since_last_video.empty());  // the rest of the sound follows the last picture
}

// Stands in for the real encoder and fails at one picture, counted from zero. Its other answers
// are a bare four-byte start code and the beginning of a keyframe slice, with no parameter sets,
// so it serves only exports that are meant to fail.
class RefusingEncoder final : public H264Encoder {
 public:
  explicit RefusingEncoder(std::uint32_t refused) : refused_(refused) {}
  core::Result<AccessUnit> encode(const I420Picture&) override {
    if (count_++ == refused_) return core::fail("refused");
    return AccessUnit{.data = {0, 0, 0, 1, 0x65, 0x88}, .keyframe = true};
  }

 private:
  std::uint32_t refused_;
  std::uint32_t count_ = 0;
};

TEST(video_software_export, EachStageFailsWithItsOwnMessage) {
  // The message is compared as a prefix, which leaves room for a cause after it.
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint32_t refused_frame;
    std::string message;
  };
  // At 0.5 s there are 15 pictures, numbered 0 to 14. Index 7 is the eighth, and 99 is never
  // reached, which leaves the sample rate as the only cause of failure in the last row.
  const std::vector<Case> cases{
      {"first picture refused", 48'000, 0, "H.264 encode failed on first frame"},
      {"eighth picture refused", 48'000, 7, "H.264 encode failed"},
      {"a rate the AAC encoder refuses", 50'000, 99, "Failed to create AAC encoder: "},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ExportData data(0.5, c.rate);
    // Only the encoder is replaced; the font is the embedded one. Each call makes a new encoder,
    // so its count starts from zero in every case.
    const SoftwareSeams seams{.make_encoder =
                                  [&]() -> core::Result<std::unique_ptr<H264Encoder>> {
                                    return std::unique_ptr<H264Encoder>(std::make_unique<RefusingEncoder>(c.refused_frame));
                                  },
                              .font = embedded_font_source()};
    const auto encoded = encode_video_software(data.input(), scratch.path() / "v.mp4", seams);
    ASSERT_FALSE(encoded) << c.name;
    EXPECT_THAT(encoded.error().message(), ::testing::StartsWith(c.message)) << c.name;
  }
}

TEST(video_software_export, AnEmptyMasterStillGivesOnePicture) {
  ScratchFolder scratch;
  ExportData data(0.0);
  const fs::path out = scratch.path() / "v.mp4";
  ASSERT_TRUE(encode_video_software(data.input(), out));
  // Only the video stream is selected, so a frame count from a sound track cannot satisfy the
  // match.
  EXPECT_THAT(run("ffprobe", {"-v", "error", "-select_streams", "v", "-of", "default=nw=1", "-show_entries",
                              "stream=nb_frames", out.string()}),
              HasSubstr("nb_frames=1"));
}

}  // namespace
}  // namespace video
