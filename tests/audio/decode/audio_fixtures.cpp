/*
 * Makes the inputs of the decode tests: a temporary folder, WAV files assembled in memory, and
 * files produced by the ffmpeg program. float_wav_bytes packs samples into bytes and hands them to
 * wav_bytes, which puts a header in front; write_bytes then stores the result. ffmpeg_sine builds
 * a tone's arguments and leaves the run to ffmpeg. Apart from the folder's constructor, which
 * throws, the helpers report failures as gtest expectations and still return, so a test that must
 * not go on has to check for failures itself.
 */
#include "audio/decode/audio_fixtures.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "audio/wav/header.hpp"
#include "platform/process.hpp"

namespace audio_fixtures {

ScratchFolder::ScratchFolder() {
  // mkdtemp overwrites the six X in place with the name it chose, so it needs a writable string,
  // which then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "velko-decode-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code reports a failed removal without throwing, which would end the
  // program in a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> wav_bytes(std::uint16_t format_tag, std::uint16_t bits,
                                    std::uint16_t channels, std::uint32_t rate,
                                    std::span<const std::uint8_t> data,
                                    std::optional<std::uint64_t> declared_bytes) {
  const audio::wav::SampleFormat format{format_tag, channels, rate, bits};
  // declared_bytes lets the header lie about the data: 2,000 declared over 1,200 present makes a
  // truncated file. Without it the header states the true size.
  const auto header = audio::wav::encode_header(format, declared_bytes.value_or(data.size()));
  EXPECT_TRUE(header.has_value());
  std::vector<std::uint8_t> bytes(header->begin(), header->end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::vector<std::uint8_t> float_wav_bytes(std::span<const float> samples, std::uint16_t channels,
                                          std::uint32_t rate) {
  std::vector<std::uint8_t> data(samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits = 0;
    // Copies the bit pattern without converting the number. The shifts then write the low byte
    // first on any host: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
    std::memcpy(&bits, &samples[i], 4);
    for (int b = 0; b < 4; ++b) data[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  // Format tag 3 marks IEEE float samples in a WAV header.
  return wav_bytes(3, 32, channels, rate, data);
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ASSERT leaves just this function; the calling test runs on.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path ffmpeg(const std::filesystem::path& out, const std::vector<std::string>& args) {
  platform::Command command;
  command.program = "ffmpeg";
  // With -y ffmpeg overwrites without asking. The output path goes last because ffmpeg applies
  // options to the file that follows them.
  command.arguments = {"-v", "error", "-y"};
  command.arguments.insert(command.arguments.end(), args.begin(), args.end());
  command.arguments.push_back(out.string());
  const auto result = platform::run_process(command);
  EXPECT_TRUE(result.has_value()) << "ffmpeg could not be started";
  if (result) {
    EXPECT_TRUE(result->succeeded()) << "ffmpeg failed for " << out << ": "
                                     << result->standard_error;
  }
  return out;
}

std::filesystem::path ffmpeg_sine(const std::filesystem::path& out, double seconds,
                                  std::uint32_t rate, int channels,
                                  const std::vector<std::string>& codec_args, double hz) {
  // One expression per channel: letting ffmpeg up-mix a mono source would
  // lower the level by 3 dB.
  std::string expressions;
  // Two channels give two equal expressions joined by a bar, which is how aevalsrc separates
  // channels.
  for (int c = 0; c < channels; ++c) {
    if (c > 0) expressions += '|';
    expressions += fmt::format("0.5*sin(2*PI*{}*t)", hz);
  }
  std::vector<std::string> args = {
      "-f", "lavfi", "-i", fmt::format("aevalsrc={}:s={}:d={}", expressions, rate, seconds)};
  args.insert(args.end(), codec_args.begin(), codec_args.end());
  return ffmpeg(out, args);
}

}  // namespace audio_fixtures
