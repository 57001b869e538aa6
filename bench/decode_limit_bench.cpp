// Refusing a file too long to load: a 2 GiB WAV with a whole header and a
// hole for its data (a sparse file, over three hours of CD audio announced)
// is turned away from its header, as a decode worker would on a folder that
// holds a long recording. Decoding it instead took 9 GB.
//
// Targets (Release): under 10 ms per refusal and under 10 MiB of memory.
// The counter "peak_rss_growth_mib" is the rise of the process's resident
// high-water mark (VmHWM) over the resident size before one refusal, with the
// mark reset first (it would otherwise hold the peak of earlier benchmarks).
// The file goes to a temporary folder, removed at the end.

#include <benchmark/benchmark.h>
#include <stdlib.h>  // mkdtemp
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "audio/decode/decode.hpp"

namespace {

constexpr std::uint64_t kFileBytes = 2ull << 30;

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16-bit stereo 44.1 kHz header announcing the rest of the file as data.
std::string wav_header() {
  std::string header = "RIFF";
  put_le(header, kFileBytes - 8, 4);
  header += "WAVEfmt ";
  put_le(header, 16, 4);
  put_le(header, 1, 2);       // integer PCM
  put_le(header, 2, 2);       // channels
  put_le(header, 44100, 4);   // rate
  put_le(header, 176400, 4);  // bytes per second
  put_le(header, 4, 2);       // bytes per frame
  put_le(header, 16, 2);      // bits
  header += "data";
  put_le(header, kFileBytes - 44, 4);
  return header;
}

std::optional<long> status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return std::nullopt;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_RefuseTwoGibibyteWav(benchmark::State& state) {
  std::array<char, 64> pattern{};
  const std::string tmpl = (std::filesystem::temp_directory_path() / "velko-bench-XXXXXX").string();
  tmpl.copy(pattern.data(), tmpl.size());
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path folder = pattern.data();
  const std::filesystem::path file = folder / "long.wav";
  std::ofstream(file, std::ios::binary) << wav_header();
  if (::truncate(file.c_str(), static_cast<off_t>(kFileBytes)) != 0) {
    state.SkipWithError("truncate failed");
    std::filesystem::remove_all(folder);
    return;
  }

  const auto refuse = [&] {
    return !audio::decode::decode_audio_file_with_mode(file, 2048, nullptr, /*fast=*/false).has_value();
  };
  // The memory of one refusal, measured apart: over many runs a sanitizer
  // build's quarantine of freed blocks would add up.
  reset_peak_rss();
  const long before = status_kib("VmRSS:").value_or(0);
  bool refused = refuse();
  const long peak = status_kib("VmHWM:").value_or(0);
  for (auto _ : state) refused = refuse() && refused;
  state.counters["peak_rss_growth_mib"] = static_cast<double>(peak - before) / 1024.0;
  if (!refused) state.SkipWithError("the file was decoded instead of refused");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RefuseTwoGibibyteWav)->Unit(benchmark::kMillisecond);

}  // namespace
