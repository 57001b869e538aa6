// The time-stretch against SoundTouch's own command-line tool: stretch_samples
// on 10 s of 44.1 kHz stereo at ratio 1.5, beside `soundstretch IN OUT
// -tempo=-33.33` (the same stretch) on the same 16-bit WAV, timed in the same
// run. The limit: at most 1.25 times soundstretch's time. The
// "soundstretch_ratio" counter is the mean time of one stretch_samples call
// over the best of three soundstretch runs (whose wall time includes starting
// the process and the file input and output). Skips when soundstretch is
// missing (scripts/setup installs it).

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/effects/stretch.hpp"
#include "audio/wav/pcm16.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::uint32_t kSampleRate = 44'100;
constexpr std::uint16_t kChannels = 2;
constexpr std::size_t kFrames = std::size_t{kSampleRate} * 10;
constexpr float kRatio = 1.5f;
constexpr int kToolRuns = 3;

// A folder of its own under the temporary folder, removed with its files.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velko-stretch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Two tones with a little noise, different in each channel, as the samples a
// 16-bit file holds (what both sides read from the WAV).
std::vector<float> test_signal() {
  std::vector<float> samples(kFrames * kChannels);
  std::uint32_t noise = 12345;
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    const double t = static_cast<double>(frame) / kSampleRate;
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      noise = noise * 1664525u + 1013904223u;
      const double hiss = 0.05 * (static_cast<double>(noise >> 8) / double(1u << 24) - 0.5);
      const double tone = 0.3 * std::sin(2.0 * std::numbers::pi * (channel == 0 ? 220.0 : 330.0) * t);
      const float sample = static_cast<float>(tone + hiss);
      samples[frame * kChannels + channel] = static_cast<float>(audio::wav::to_pcm16(sample)) / 32768.0f;
    }
  }
  return samples;
}

// The best wall time of soundstretch over the file, or why it could not run.
std::variant<double, std::string> best_soundstretch_seconds(const std::filesystem::path& input,
                                                            const std::filesystem::path& output) {
  double best = 0.0;
  for (int run = 0; run < kToolRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    platform::Command command;
    command.program = "soundstretch";
    command.arguments = {input.string(), output.string(), "-tempo=-33.33"};
    auto finished = platform::run_process(command);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!finished) return "soundstretch could not run (scripts/setup installs it): " + finished.error().full_message();
    if (!finished->succeeded()) return "soundstretch failed: " + finished->standard_error;
    if (run == 0 || elapsed.count() < best) best = elapsed.count();
  }
  return best;
}

void BM_StretchTenSecondsStereoVsSoundstretch(benchmark::State& state) {
  const ScratchFolder scratch;
  if (scratch.path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<float> samples = test_signal();
  const std::filesystem::path input = scratch.path() / "input.wav";
  if (auto written = audio::wav::write_pcm16(input, samples, kChannels, kSampleRate); !written) {
    state.SkipWithError(written.error().full_message().c_str());
    return;
  }
  const auto tool = best_soundstretch_seconds(input, scratch.path() / "output.wav");
  if (const auto* why = std::get_if<std::string>(&tool)) {
    state.SkipWithError(why->c_str());
    return;
  }
  const double tool_seconds = std::get<double>(tool);

  double seconds = 0.0;
  std::size_t frames_out = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> stretched = audio::effects::stretch::stretch_samples(samples, kChannels, kSampleRate, kRatio);
    benchmark::DoNotOptimize(stretched.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    frames_out = stretched.size() / kChannels;
  }
  const double mean = seconds / static_cast<double>(state.iterations());
  state.counters["soundstretch_ms"] = tool_seconds * 1e3;
  state.counters["soundstretch_ratio"] = mean / tool_seconds;
  state.counters["frames_out"] = static_cast<double>(frames_out);
}
BENCHMARK(BM_StretchTenSecondsStereoVsSoundstretch)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
