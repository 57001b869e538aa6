/*
 * Gets the bytes by writing a real file into a scratch folder and reading it back.
 */
#include "support/wav_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/capture/wav.hpp"
#include "support/scratch_folder.hpp"
#include "support/temp_home.hpp"

namespace test_support {

std::string wav_file_bytes(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate) {
  const ScratchFolder folder("velko-wav-bytes");
  if (folder.path().empty()) return {};
  const std::filesystem::path file = folder.path() / "samples.wav";
  const auto written = audio::capture::write_wav_channels(file, samples, channels, sample_rate);
  // A failed write fails the test without ending it; an unreadable file then gives an empty
  // string.
  EXPECT_TRUE(written) << written.error().message();
  return read_file(file).value_or(std::string{});
}

}  // namespace test_support
