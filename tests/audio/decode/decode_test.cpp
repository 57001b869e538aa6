/*
 * Decodes files and byte buffers and checks samples, rate, channels, peaks and the error of each
 * failing step. The DecodeFormats tests share one folder of tones that ffmpeg makes before the
 * first of them runs, and they only read from it. The other tests build their own folder, often
 * with hand-made WAV bytes whose decoded values can be worked out exactly. Most file decodes go
 * through fast_decode, which uses neither library nor analyses, so its results depend on the
 * decoder and the peaks alone.
 */
#include "audio/decode/decode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decode/audio_fixtures.hpp"
#include "audio/decode/peaks.hpp"
#include "audio/wav/pcm16.hpp"

namespace {

using audio::decode::decode_audio_file_with_mode;
using audio::decode::DecodedAudio;
using audio_fixtures::ScratchFolder;

// Looks at the interleaved values of all channels together. An empty vector gives 0, and a NaN is
// passed over because std::max keeps its first argument when the comparison is false.
float loudest(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (const float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

std::vector<std::uint8_t> pcm16_le(std::initializer_list<std::int16_t> values) {
  std::vector<std::uint8_t> data;
  for (const std::int16_t v : values) {
    // The masks work on the value widened to int, so negative samples come out in two's
    // complement: -32768 becomes 00 80, and 16384 becomes 00 40.
    data.push_back(static_cast<std::uint8_t>(v & 0xff));
    data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
  }
  return data;
}

// `count` mono 16-bit frames at a quarter of full scale.
std::vector<std::uint8_t> quarter_scale_frames(int count) {
  std::vector<std::uint8_t> data;
  // 8192 / 32768 = 0.25, which a float holds exactly, so tests can compare with ==. Each frame
  // takes two bytes: 600 frames make 1,200.
  for (int i = 0; i < count; ++i) {
    const auto more = pcm16_le({8192});
    data.insert(data.end(), more.begin(), more.end());
  }
  return data;
}

// A null library and fast mode: the kind is guessed from the file name and loop_analysis stays
// empty.
core::Result<DecodedAudio> fast_decode(const std::filesystem::path& path, std::size_t peaks = 64) {
  return decode_audio_file_with_mode(path, peaks, nullptr, true);
}

// One file per container and codec the decoder supports, and the codecs it
// recognises but refuses, all made once for the suite.
class DecodeFormats : public ::testing::Test {
 protected:
  struct Format {
    std::string name;
    // The extension also selects the container, as ffmpeg derives the output format from it.
    std::string file;
    std::vector<std::string> codec;
    bool exact_length = false;  // PCM keeps every frame; lossy codecs pad
  };

  // gtest calls this once before the first test of the suite, so the many ffmpeg runs are not
  // repeated for each test.
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder();
    for (const Format& f : decodable()) {
      audio_fixtures::ffmpeg_sine(*folder_ / f.file, 1.0, 44100, 2, f.codec);
    }
    for (const Format& f : refused()) {
      audio_fixtures::ffmpeg_sine(*folder_ / f.file, 1.0, 44100, 2, f.codec);
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    // Cleared so that no dangling pointer is left once the suite is over.
    folder_ = nullptr;
  }

  // Entries without the trailing true may differ in length. ADPCM is among them because it works
  // in blocks of fixed size, and one second of audio need not fill the last one.
  static std::vector<Format> decodable() {
    return {
        {"WAV 16-bit", "tone_s16.wav", {"-c:a", "pcm_s16le"}, true},
        {"WAV 8-bit unsigned", "tone_u8.wav", {"-c:a", "pcm_u8"}, true},
        {"WAV 24-bit", "tone_s24.wav", {"-c:a", "pcm_s24le"}, true},
        {"WAV 32-bit", "tone_s32.wav", {"-c:a", "pcm_s32le"}, true},
        {"WAV float", "tone_f32.wav", {"-c:a", "pcm_f32le"}, true},
        {"WAV double", "tone_f64.wav", {"-c:a", "pcm_f64le"}, true},
        {"WAV A-law", "tone_alaw.wav", {"-c:a", "pcm_alaw"}, true},
        {"WAV mu-law", "tone_mulaw.wav", {"-c:a", "pcm_mulaw"}, true},
        {"WAV MS ADPCM", "tone_msadpcm.wav", {"-c:a", "adpcm_ms"}},
        {"WAV IMA ADPCM", "tone_ima.wav", {"-c:a", "adpcm_ima_wav"}},
        {"AIFF 16-bit big-endian", "tone.aiff", {"-c:a", "pcm_s16be"}, true},
        {"AIFF 24-bit big-endian", "tone24.aif", {"-c:a", "pcm_s24be"}, true},
        {"FLAC", "tone.flac", {"-c:a", "flac"}, true},
        {"MP3 with ID3v2 tag", "tone.mp3", {"-c:a", "libmp3lame", "-metadata", "title=tone"}},
        {"ADTS AAC", "tone.aac", {"-c:a", "aac"}},
        {"MP4 AAC", "tone.m4a", {"-c:a", "aac"}},
        {"MP4 MP3", "tone_mp3.mp4", {"-c:a", "libmp3lame"}},
        {"Ogg Vorbis", "tone.ogg", {"-c:a", "libvorbis"}},
        {"Matroska FLAC", "tone.mka", {"-c:a", "flac"}, true},
        {"WebM Vorbis", "tone.webm", {"-c:a", "libvorbis"}},
    };
  }
  static std::vector<Format> refused() {
    return {
        {"MPEG layer 2", "tone.mp2", {"-c:a", "mp2"}},
        {"Opus", "tone.opus", {"-c:a", "libopus"}},
        {"ALAC", "tone_alac.m4a", {"-c:a", "alac"}},
    };
  }

  // A pointer, so that the folder is made and removed with the suite and not at program start and
  // exit.
  static ScratchFolder* folder_;
};

ScratchFolder* DecodeFormats::folder_ = nullptr;

TEST_F(DecodeFormats, EveryAllowedContainerAndCodecDecodesAtItsOwnRateAndChannels) {
  for (const Format& f : decodable()) {
    SCOPED_TRACE(f.name);
    // Asks for 0 peaks on purpose; the check for 8 further down shows the lower limit.
    const auto audio = fast_decode(*folder_ / f.file, 0);
    ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
    EXPECT_EQ(audio->sample_rate, 44100u);
    EXPECT_EQ(audio->channels, 2);
    // Samples are interleaved, so two values make one stereo frame.
    const std::size_t frames = audio->samples->size() / 2;
    if (f.exact_length) {
      EXPECT_EQ(frames, 44100u);
    } else {
      // 4,096 frames are about 93 ms at 44,100 Hz, room for the silence that lossy encoders add at
      // either end.
      EXPECT_NEAR(static_cast<double>(frames), 44100.0, 4096.0);
    }
    // Integer formats come out scaled to +/-1, so the 0.5 sine stays 0.5.
    EXPECT_NEAR(loudest(*audio->samples), 0.5f, 0.06f);
    EXPECT_EQ(audio->peaks->size(), 8u);
    EXPECT_FALSE(audio->loop_analysis.has_value());
    // The file names start with "tone", which names no kind, so the guess falls back to OneShot.
    EXPECT_EQ(audio->sample_type, types::SampleType::OneShot);
  }
}

TEST_F(DecodeFormats, RecognisedButUnsupportedCodecsFailToCreateADecoder) {
  for (const Format& f : refused()) {
    SCOPED_TRACE(f.name);
    const auto audio = fast_decode(*folder_ / f.file);
    ASSERT_FALSE(audio.has_value());
    EXPECT_EQ(audio.error().message(), "failed to create decoder");
    // Two entries: the failed step and its cause below it.
    EXPECT_EQ(audio.error().chain().size(), 2u);
  }
}

TEST_F(DecodeFormats, BigEndianAiffDecodesLikeWav) {
  const auto wav = fast_decode(*folder_ / "tone_s16.wav");
  const auto aiff = fast_decode(*folder_ / "tone.aiff");
  ASSERT_TRUE(wav && aiff);
  // Exact equality holds because both files carry the same 16-bit values of the same tone; they
  // differ in container and byte order. Swapped bytes would give entirely different numbers.
  EXPECT_EQ(*wav->samples, *aiff->samples);
}

TEST_F(DecodeFormats, BytesDecodeWithAndWithoutAHint) {
  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> hint;
  };
  // The hint may be right, absent or wrong. The last case shows that the content decides: a WAV
  // announced as mp3 still decodes.
  const Case cases[] = {
      {"MP3 with hint", "tone.mp3", "mp3"},
      {"MP3 without hint", "tone.mp3", std::nullopt},
      {"Ogg with hint", "tone.ogg", "ogg"},
      {"WAV with a wrong hint", "tone_s16.wav", "mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded =
        audio::decode::decode_audio_from_bytes(audio_fixtures::read_bytes(*folder_ / c.file), c.hint);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().full_message();
    EXPECT_EQ(decoded->sample_rate, 44100u);
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_NEAR(static_cast<double>(decoded->samples->size()) / 2, 44100.0, 4096.0);
  }
}

// The path through memory must stop at the same step, with the same message, as a file does.
TEST_F(DecodeFormats, BytesOfMp2FailLikeFiles) {
  const auto decoded = audio::decode::decode_audio_from_bytes(
      audio_fixtures::read_bytes(*folder_ / "tone.mp2"), std::string("mp2"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message(), "failed to create decoder");
}

TEST(DecodeErrors, BadInputGivesTheFailedStep) {
  ScratchFolder folder;
  std::vector<std::uint8_t> noise(4096);
  // A fixed start value gives the same noise on each run, so the probe cannot succeed by chance on
  // one run and not the next. The top byte is taken because the low bits of such a generator
  // repeat after few steps.
  std::uint32_t state = 5;
  for (auto& b : noise) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  audio_fixtures::write_bytes(folder / "noise.wav", noise);
  const std::string text = "This is not audio, only a few lines of text.\nSecond line.\n";
  audio_fixtures::write_bytes(folder / "text.wav",
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Playlist and concatenation readers would open other files or addresses:
  // they are not among the allowed readers.
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n";
  audio_fixtures::write_bytes(folder / "list.m3u8", std::span(reinterpret_cast<const std::uint8_t*>(
                                                                   playlist.data()),
                                                               playlist.size()));
  const std::string concat = "ffconcat version 1.0\nfile '/etc/hostname'\n";
  audio_fixtures::write_bytes(folder / "list.ffconcat",
                              std::span(reinterpret_cast<const std::uint8_t*>(concat.data()),
                                        concat.size()));
  // A proper container with a video stream and no audio: it passes the probe and fails one step
  // later, at the choice of a track.
  audio_fixtures::ffmpeg(folder / "video.mp4", {"-f", "lavfi", "-i",
                                                "testsrc=duration=1:size=64x64:rate=10", "-c:v",
                                                "mpeg4"});
  // The helpers record failures without stopping this test. Ending here keeps a missing input from
  // showing up as a wrong error message.
  ASSERT_FALSE(::testing::Test::HasFailure());

  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string message;
  };
  // Probe failures name the full path; the missing track does not.
  const Case cases[] = {
      {"random bytes named .wav", folder / "noise.wav",
       "probe/format(" + (folder / "noise.wav").string() + ")"},
      {"text named .wav", folder / "text.wav", "probe/format(" + (folder / "text.wav").string() + ")"},
      {"video without audio", folder / "video.mp4", "no default audio track found"},
      {"HLS playlist", folder / "list.m3u8", "probe/format(" + (folder / "list.m3u8").string() + ")"},
      {"concat list", folder / "list.ffconcat",
       "probe/format(" + (folder / "list.ffconcat").string() + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto audio = fast_decode(c.path);
    ASSERT_FALSE(audio.has_value());
    EXPECT_EQ(audio.error().message(), c.message);
  }
}

TEST(DecodeErrors, MissingFileCarriesTheOperatingSystemError) {
  ScratchFolder folder;
  const auto path = folder / "nope.wav";
  const auto audio = fast_decode(path);
  ASSERT_FALSE(audio.has_value());
  // message() holds just the outermost step. The cause is checked through the errno and through
  // the start of the joined text.
  EXPECT_EQ(audio.error().message(), "open(" + path.string() + ")");
  EXPECT_TRUE(audio.error().has_os_errno(ENOENT));
  EXPECT_TRUE(audio.error().full_message().starts_with(
      "open(" + path.string() + "): No such file or directory"));
}

// A decode whose worker was told to stop gives up at its next check and
// runs neither analysis.
TEST(DecodeErrors, AStoppedDecodeGivesUpBeforeItsAnalyses) {
  ScratchFolder folder;
  const auto path = audio_fixtures::ffmpeg_sine(folder / "tone.wav", 1.0, 44100, 2, {"-c:a", "pcm_s16le"});
  // One counter for both analyses: a complete full-mode decode adds 2.
  int analyses = 0;
  audio::decode::Analyzers counting;
  counting.classify = [&](auto, auto, auto, const auto&) {
    ++analyses;
    return audio::decode::SampleClassification{};
  };
  counting.detect_loop = [&](auto, auto, auto, const auto&) {
    ++analyses;
    return audio::loop_detect::LoopAnalysis{};
  };
  std::stop_source stop;
  // The control run: the same token before the stop request decodes and runs both analyses, so the
  // later failure can come from nothing but the stop.
  ASSERT_TRUE(decode_audio_file_with_mode(path, 8, nullptr, false, counting, stop.get_token()).has_value());
  EXPECT_EQ(analyses, 2);

  stop.request_stop();
  const auto stopped = decode_audio_file_with_mode(path, 8, nullptr, false, counting, stop.get_token());
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message(), "decode stopped");
  // Still 2 from the control run, so the stopped decode reached neither analysis.
  EXPECT_EQ(analyses, 2);
}

// A named pipe would block the decoding thread in open or read for ever, and a
// device would feed it without end: only regular files are read, links to
// them included.
TEST(DecodeErrors, OnlyRegularFilesAreRead) {
  ScratchFolder folder;
  // Nobody writes to this pipe, so a decoder that opened it the ordinary way would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0600), 0) << std::strerror(errno);
  std::filesystem::create_directory(folder / "folder.wav");
  // A link to a device: the check has to look at the target, since refusing links as such would
  // also refuse link.wav below.
  std::filesystem::create_symlink("/dev/zero", folder / "zero.wav");
  audio_fixtures::write_bytes(folder / "tone.wav", audio_fixtures::float_wav_bytes(std::vector<float>(64, 0.5f), 1, 8000));
  std::filesystem::create_symlink(folder / "tone.wav", folder / "link.wav");

  for (const std::string name : {"fifo.wav", "folder.wav", "zero.wav"}) {
    SCOPED_TRACE(name);
    const auto audio = fast_decode(folder / name);
    ASSERT_FALSE(audio.has_value());
    // The message carries the file name alone, without its folder, and has no further cause behind
    // it.
    EXPECT_EQ(audio.error().full_message(), "Not a regular file: " + name);
  }
  const auto linked = fast_decode(folder / "link.wav");
  ASSERT_TRUE(linked.has_value()) << linked.error().full_message();
  EXPECT_EQ(linked->samples->size(), 64u);
}

TEST(DecodeErrors, BytesThatNoReaderRecognises) {
  const std::string text = "plain text";
  // The hint claims wav, but it cannot make plain text pass the probe.
  const auto decoded = audio::decode::decode_audio_from_bytes(
      std::vector<std::uint8_t>(text.begin(), text.end()), std::string("wav"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message(), "failed to probe audio format from bytes");
}

// Mend: a file whose every packet is corrupt used to decode to "success" with
// no audio at all.
TEST(DecodeErrors, AFileOfOnlyCorruptPacketsFails) {
  ScratchFolder folder;
  const auto good = audio_fixtures::ffmpeg_sine(folder / "ima.wav", 1.0, 44100, 1,
                                                {"-c:a", "adpcm_ima_wav"});
  ASSERT_FALSE(::testing::Test::HasFailure());
  std::vector<std::uint8_t> bytes = audio_fixtures::read_bytes(good);
  // A block alignment of 1 byte is too small for any IMA ADPCM block, so the
  // decoder refuses every packet as invalid data.
  bytes[32] = 1;
  // Together with the byte before it, this is the block alignment, stored low byte first at
  // offsets 32 and 33 of the file when the format chunk comes first.
  bytes[33] = 0;
  audio_fixtures::write_bytes(folder / "corrupt.wav", bytes);

  const auto audio = fast_decode(folder / "corrupt.wav");
  ASSERT_FALSE(audio.has_value());
  EXPECT_EQ(audio.error().message(), "decoder.decode failed");
  // The second entry is ffmpeg's own text for invalid data, so the cause from the decoder survives
  // under the step that failed.
  ASSERT_EQ(audio.error().chain().size(), 2u);
  EXPECT_EQ(audio.error().chain()[1], "Invalid data found when processing input");
}

// Mend: a frame with another channel count than the stream's used to be
// appended with its own interleaving, shifting every frame after it.
TEST(DecodeErrors, FramesWithAnotherChannelCountAreConvertedToTheStreams) {
  ScratchFolder folder;
  audio_fixtures::ffmpeg_sine(folder / "mono.aac", 1.0, 44100, 1, {"-c:a", "aac"});
  audio_fixtures::ffmpeg_sine(folder / "stereo.aac", 1.0, 44100, 2, {"-c:a", "aac"});
  ASSERT_FALSE(::testing::Test::HasFailure());
  // Each ADTS frame has its own header with the channel count, so two such files joined end to end
  // still form one readable stream, whose layout changes half way.
  std::vector<std::uint8_t> joined = audio_fixtures::read_bytes(folder / "mono.aac");
  const std::vector<std::uint8_t> stereo = audio_fixtures::read_bytes(folder / "stereo.aac");
  joined.insert(joined.end(), stereo.begin(), stereo.end());
  audio_fixtures::write_bytes(folder / "joined.aac", joined);

  const auto audio = fast_decode(folder / "joined.aac");
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  // The mono half comes first and sets the count for the whole result. The length below must then
  // be near 88,200 values; the stereo second kept interleaved would bring it to 132,300, far
  // outside the tolerance.
  EXPECT_EQ(audio->channels, 1);
  // Two seconds of mono; with the stereo half kept interleaved it would hold
  // three seconds' worth of values.
  EXPECT_NEAR(static_cast<double>(audio->samples->size()), 2.0 * 44100, 4096.0);
}

TEST(DecodeWav, SixteenBitSamplesScaleToPlusMinusOne) {
  ScratchFolder folder;
  audio_fixtures::write_bytes(folder / "scale.wav",
                              audio_fixtures::wav_bytes(1, 16, 1, 8000,
                                                        pcm16_le({16384, -32768, 0, 32767})));
  const auto audio = fast_decode(folder / "scale.wav");
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  // The divisor is 32768: -32768 reaches exactly -1, while 32767 stays just below 1.
  const std::vector<float> expected = {0.5f, -1.0f, 0.0f, 32767.0f / 32768.0f};
  EXPECT_EQ(*audio->samples, expected);
  // Four frames at 8,000 Hz last 4 / 8000 s, or 500 microseconds.
  EXPECT_EQ(audio->duration, std::chrono::microseconds(500));
}

TEST(DecodeWav, FloatSamplesAreKeptUnclippedWhilePeaksClamp) {
  ScratchFolder folder;
  // Eight frames for eight buckets, so each peak stems from a single sample.
  const std::vector<float> samples = {1.5f, -2.0f, 0.25f, 0.0f, 0.125f, -0.5f, 0.75f, 3.0f};
  audio_fixtures::write_bytes(folder / "hot.wav", audio_fixtures::float_wav_bytes(samples, 1, 8000));
  const auto audio = fast_decode(folder / "hot.wav", 8);
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  EXPECT_EQ(*audio->samples, samples);
  // Peaks are absolute values limited to 1: -2.0 gives 1.0 and -0.5 gives 0.5, while the samples
  // keep their overshoot for later use.
  const std::vector<float> peaks = {1.0f, 1.0f, 0.25f, 0.0f, 0.125f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(*audio->peaks, peaks);
}

TEST(DecodeWav, HeaderOnlyFileIsEmptyAudioWithEightZeroPeaks) {
  ScratchFolder folder;
  // No data bytes at all. This counts as empty audio and not as an error, and rate and channels
  // still come from the header.
  audio_fixtures::write_bytes(folder / "empty.wav", audio_fixtures::wav_bytes(1, 16, 2, 44100, {}));
  const auto audio = fast_decode(folder / "empty.wav", 0);
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  EXPECT_TRUE(audio->samples->empty());
  EXPECT_EQ(audio->sample_rate, 44100u);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_EQ(audio->duration, std::chrono::nanoseconds(0));
  EXPECT_EQ(*audio->peaks, std::vector<float>(8, 0.0f));
}

TEST(DecodeWav, TruncatedFileKeepsTheAudioPresent) {
  ScratchFolder folder;
  // 600 frames fill 1,200 bytes, against the 2,000 bytes declared below.
  const std::vector<std::uint8_t> data = quarter_scale_frames(600);
  // The header promises 1,000 frames; 600 follow.
  audio_fixtures::write_bytes(folder / "cut.wav",
                              audio_fixtures::wav_bytes(1, 16, 1, 44100, data, 2000));
  const auto audio = fast_decode(folder / "cut.wav");
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  EXPECT_EQ(audio->samples->size(), 600u);
  // The last frame present is whole; nothing is padded up to the promised length.
  EXPECT_EQ(audio->samples->back(), 0.25f);
}

// A header that announces hours over a few hundred frames decodes what is
// there, and the buffer it comes in holds room for the file's bytes, not for
// the hours: decoded audio stays in the cache for the whole session.
TEST(DecodeWav, AHeaderThatAnnouncesHoursReservesOnlyWhatTheBytesCanHold) {
  ScratchFolder folder;
  const std::vector<std::uint8_t> data = quarter_scale_frames(600);
  // 0x7FFF0000 declares 2,147,418,112 data bytes over the 1,200 that follow.
  std::vector<std::uint8_t> bytes = audio_fixtures::wav_bytes(1, 16, 1, 44100, data, 0x7FFF'0000);
  // One byte a second: the duration the container reads from the header.
  const std::uint8_t one_byte_a_second[] = {1, 0, 0, 0};
  // Offset 28 holds the byte rate. At one byte a second the declared size reads as over two
  // billion seconds, so a buffer reserved from that duration would be enormous.
  std::copy(std::begin(one_byte_a_second), std::end(one_byte_a_second), bytes.begin() + 28);
  audio_fixtures::write_bytes(folder / "liar.wav", bytes);
  const auto from_file = fast_decode(folder / "liar.wav");
  const auto from_bytes = audio::decode::decode_audio_from_bytes(bytes, std::string("wav"));
  // Takes either result, as both expose samples. A failed ASSERT leaves only the lambda, so the
  // second input is still checked after the first has failed.
  const auto check = [&](const auto& audio, const char* path) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
    EXPECT_EQ(audio->samples->size(), 600u);
    // The limit grows with the real input and not with the announced duration: at most 64 values
    // of room for each byte.
    EXPECT_LE(audio->samples->capacity(), 64 * bytes.size());
  };
  check(from_file, "file");
  check(from_bytes, "bytes");
}

TEST(DecodeWav, NameStartingWithItsOnlyDotIsProbedByContent) {
  ScratchFolder folder;
  // For std::filesystem a name whose only dot is the first character has no extension, so there is
  // none to serve as a hint.
  audio_fixtures::write_bytes(folder / ".kick",
                              audio_fixtures::wav_bytes(1, 16, 1, 8000, pcm16_le({100, 200})));
  const auto audio = fast_decode(folder / ".kick");
  ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
  EXPECT_EQ(audio->samples->size(), 2u);
}

TEST(DecodePeaks, BucketsFollowTheFrameIndex) {
  ScratchFolder folder;
  struct Case {
    std::string name;
    std::size_t requested;
    std::size_t frames;
    std::size_t expected_count;
  };
  // The requested count is raised to at least 8 and otherwise kept. Each case has more frames than
  // buckets, so no bucket stays empty and the constant 0.5 must appear in all of them.
  const Case counts[] = {
      {"zero gives eight", 0, 100, 8},
      {"eight gives eight", 8, 100, 8},
      {"2048 gives 2048", 2048, 5000, 2048},
  };
  for (const Case& c : counts) {
    SCOPED_TRACE(c.name);
    const std::vector<float> samples(c.frames, 0.5f);
    audio_fixtures::write_bytes(folder / "p.wav", audio_fixtures::float_wav_bytes(samples, 1, 8000));
    const auto audio = fast_decode(folder / "p.wav", c.requested);
    ASSERT_TRUE(audio.has_value()) << audio.error().full_message();
    ASSERT_EQ(audio->peaks->size(), c.expected_count);
    EXPECT_TRUE(std::all_of(audio->peaks->begin(), audio->peaks->end(),
                            [](float p) { return p == 0.5f; }));
  }

  // Five frames over eight buckets fill buckets 0, 1, 3, 4 and 6.
  const std::vector<float> five = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  // Checks the opposite case, fewer frames than buckets.
  audio_fixtures::write_bytes(folder / "five.wav", audio_fixtures::float_wav_bytes(five, 1, 8000));
  const auto audio = fast_decode(folder / "five.wav", 8);
  ASSERT_TRUE(audio.has_value());
  // Frame i goes to bucket i * 8 / 5 in whole numbers: frame 2 to 16 / 5 = 3, frame 4 to 32 / 5 =
  // 6. Buckets that receive no frame stay 0.
  const std::vector<float> expected = {0.1f, 0.2f, 0.0f, 0.3f, 0.4f, 0.0f, 0.5f, 0.0f};
  EXPECT_EQ(*audio->peaks, expected);
}

TEST(DecodePeaks, OneMonoLineOverAllChannelsWhereNaNNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Stereo with a silent left channel: the same peaks as the right alone.
  const std::vector<float> stereo = {0.0f, 0.3f, 0.0f, -0.6f, 0.0f, 0.1f, 0.0f, 0.9f};
  const std::vector<float> right = {0.3f, -0.6f, 0.1f, 0.9f};
  // Each frame counts with its loudest channel. Averaging would halve the second frame from 0.6 to
  // 0.3 and make one-sided recordings look too quiet.
  EXPECT_EQ(audio::decode::compute_peaks(stereo, 2, 4), audio::decode::compute_peaks(right, 1, 4));
  const std::vector<float> with_nan = {nan, 0.4f, 0.2f, nan};
  // Two stereo frames over eight buckets land in 0 and 4. In each, the NaN loses to the real
  // number beside it, whichever channel it is in.
  const std::vector<float> expected = {0.4f, 0, 0, 0, 0.2f, 0, 0, 0};
  EXPECT_EQ(audio::decode::compute_peaks(with_nan, 2, 8), expected);
  // One value cannot fill a stereo frame, so there are no frames and the peaks stay zero.
  EXPECT_EQ(audio::decode::compute_peaks(std::vector<float>{0.5f}, 2, 8),
            std::vector<float>(8, 0.0f));
}

TEST(DecodeBytes, FadeInOverTheFirstTwentyMilliseconds) {
  ScratchFolder folder;
  // 4,410 stereo frames are 100 ms, well past the fade, and the constant 0.5 lets each output
  // value show its gain directly.
  std::vector<float> constant(2 * 4410, 0.5f);
  const auto bytes = audio_fixtures::float_wav_bytes(constant, 2, 44100);
  const auto decoded = audio::decode::decode_audio_from_bytes(bytes, std::nullopt);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().full_message();
  const std::vector<float>& s = *decoded->samples;
  ASSERT_EQ(s.size(), constant.size());
  // The gain is the frame index divided by 882, the frames in 20 ms at 44,100 Hz. Both channels of
  // a frame share it, so frame 0 is silent on both sides.
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.0f);
  EXPECT_EQ(s[2 * 441], 0.25f);      // frame 441 of 882: half way
  EXPECT_EQ(s[2 * 441 + 1], 0.25f);
  // Index 1763 is the right channel of frame 881, the last one that is still scaled.
  EXPECT_FLOAT_EQ(s[1763], 0.5f * 881.0f / 882.0f);
  EXPECT_EQ(s[1764], 0.5f);  // frame 882 is past the fade
}

TEST(DecodeBytes, NoFadeBelowFiftyHertzAndNoneBeyondTheSamples) {
  std::vector<float> slow = {1.0f, 1.0f, 1.0f};
  // 20 ms at 49 Hz is 0.98 of a frame, which counts as none, so the samples stay as they are.
  audio::decode::fade_in(slow, 1, 49);
  EXPECT_EQ(slow, std::vector<float>(3, 1.0f));
  std::vector<float> short_one = {1.0f, 1.0f, 1.0f};
  audio::decode::fade_in(short_one, 1, 100);  // two frames of fade
  // The gains are 0 / 2 and 1 / 2; the third frame lies past the fade and keeps its value.
  EXPECT_EQ(short_one, (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

}  // namespace
