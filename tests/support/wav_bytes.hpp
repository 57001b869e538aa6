#pragma once
// The bytes of a 16-bit WAV file holding `samples`, as the program's own
// writer makes them. Each call writes into a folder of its own, so test
// processes running side by side never share (or delete) each other's file.

#include <cstdint>
#include <span>
#include <string>

namespace test_support {

std::string wav_file_bytes(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate);

}  // namespace test_support
