#include "support/wav_bytes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "audio/capture/wav.hpp"
#include "support/temp_home.hpp"

namespace test_support {

std::string wav_file_bytes(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate) {
  std::string folder = (std::filesystem::temp_directory_path() / "velko-wav-bytes-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder for " << folder;
    return {};
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "samples.wav";
  const auto written = audio::capture::write_wav_channels(file, samples, channels, sample_rate);
  EXPECT_TRUE(written) << written.error().message();
  std::string bytes = read_file(file).value_or(std::string{});
  std::filesystem::remove_all(folder);
  return bytes;
}

}  // namespace test_support
