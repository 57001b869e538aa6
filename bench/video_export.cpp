// Whole video exports of a generated master: through the system's ffmpeg and
// through the in-process encoder. "realtime_ratio" is the export's time over
// the video's length (the ffmpeg path should stay at or below 1.0 for a 10 s
// master, the software path at or below 2.0).
//
// Memory, as the kernel counts it (the high-water mark of the resident set,
// reset before each export, after the allocator has given back what earlier
// benchmarks freed): "export_peak_mib" is how far the export raised the
// resident size above what the process held when it began, the master it
// was handed included in the latter; for a 60 s master it should stay within
// 10 % of a 10 s one, since nothing the export keeps grows with the length.
// "peak_rss_mib" is the whole process's peak during the export, which also
// counts the program itself and the master (23 MB for 60 s of 48 kHz stereo).
// Before the first export of each path a short one sets up what a process
// makes once (the effect pool's threads, the codecs' tables), so that the
// first measured export does not carry it.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "video/ffmpeg_export.hpp"
#include "video/h264_software.hpp"

namespace {

namespace fs = std::filesystem;

std::optional<long> status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return std::nullopt;
}

// The process's resident memory from now on: where it started and its peak.
class ResidentPeak {
 public:
  ResidentPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
    start_kib_ = status_kib("VmRSS:").value_or(0);
  }
  double peak_mib() const { return static_cast<double>(status_kib("VmHWM:").value_or(0)) / 1024.0; }
  double growth_mib() const { return peak_mib() - static_cast<double>(start_kib_) / 1024.0; }

 private:
  long start_kib_ = 0;
};

struct Master {
  explicit Master(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    samples.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double beat = std::fmod(t, 0.5);
      samples[2 * i] = samples[2 * i + 1] = static_cast<float>(0.6 * std::exp(-beat * 20.0) * std::sin(300.0 * beat));
    }
    levels[0].resize(static_cast<std::size_t>(seconds * 100));
    for (std::size_t w = 0; w < levels[0].size(); ++w) levels[0][w] = (w % 50) < 5 ? 0.95F : 0.05F;
    colours[0] = video::Rgb{255, 0, 0};
  }
  static constexpr std::uint32_t kRate = 48'000;
  std::vector<float> samples;
  video::LevelEnvelopes levels{};
  video::ChannelColours colours{};
  video::DuckSources ducks{};
};

template <bool Ffmpeg>
core::Result<void> export_once(const Master& master, const fs::path& out) {
  std::atomic<std::uint32_t> progress{0};
  std::atomic<bool> cancel{false};
  const video::ExportInput input{.channel_levels = master.levels,
                                 .channel_colours = master.colours,
                                 .duck_sources = master.ducks,
                                 .master = master.samples,
                                 .sample_rate = Master::kRate,
                                 .progress = progress,
                                 .cancel = cancel};
  return Ffmpeg ? video::encode_video_ffmpeg(input, out) : video::encode_video_software(input, out);
}

template <bool Ffmpeg>
void BM_Video_export(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const fs::path out = fs::temp_directory_path() / fmt::format("velko-bench-{}.mp4", ::getpid());
  static const bool warmed_up = export_once<Ffmpeg>(Master(0.2), out).has_value();
  (void)warmed_up;
  const Master master(seconds);
  double peak = 0.0;
  double growth = 0.0;
  for (auto _ : state) {
    const ResidentPeak memory;
    const core::Result<void> done = export_once<Ffmpeg>(master, out);
    peak = std::max(peak, memory.peak_mib());
    growth = std::max(growth, memory.growth_mib());
    if (!done) state.SkipWithError(done.error().full_message().c_str());
  }
  std::error_code ignored;
  fs::remove(out, ignored);
  state.counters["realtime_ratio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["export_peak_mib"] = growth;
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK_TEMPLATE(BM_Video_export, true)->Name("BM_Video_export_ffmpeg")->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Video_export, false)->Name("BM_Video_export_software")->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
