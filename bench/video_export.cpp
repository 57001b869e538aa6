// Whole video exports of a generated master: through the system's ffmpeg and
// through the in-process encoder. "realtime_ratio" is the export's time over
// the video's length (the ffmpeg path should stay at or below 1.0 for a 10 s
// master, the software path at or below 2.0); "peak_rss_mib" is the largest
// resident size seen during the export, which for a 60 s master should stay
// within 10 % of a 10 s one (nothing grows with the length).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "video/ffmpeg_export.hpp"
#include "video/h264_software.hpp"

namespace {

namespace fs = std::filesystem;

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Samples the resident size every 20 ms while it lives.
class PeakMemory {
 public:
  PeakMemory()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            peak_ = std::max(peak_.load(), resident_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  double mib() {
    thread_.request_stop();
    thread_.join();
    return static_cast<double>(std::max(peak_.load(), resident_kib())) / 1024.0;
  }

 private:
  std::atomic<long> peak_{0};
  std::jthread thread_;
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
void BM_Video_export(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const Master master(seconds);
  const fs::path out = fs::temp_directory_path() / fmt::format("velko-bench-{}.mp4", ::getpid());
  double peak = 0.0;
  for (auto _ : state) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    const video::ExportInput input{.channel_levels = master.levels,
                                   .channel_colours = master.colours,
                                   .duck_sources = master.ducks,
                                   .master = master.samples,
                                   .sample_rate = Master::kRate,
                                   .progress = progress,
                                   .cancel = cancel};
    PeakMemory memory;
    const core::Result<void> done =
        Ffmpeg ? video::encode_video_ffmpeg(input, out) : video::encode_video_software(input, out);
    peak = std::max(peak, memory.mib());
    if (!done) state.SkipWithError(done.error().full_message().c_str());
  }
  std::error_code ignored;
  fs::remove(out, ignored);
  state.counters["realtime_ratio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK_TEMPLATE(BM_Video_export, true)->Name("BM_Video_export_ffmpeg")->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Video_export, false)->Name("BM_Video_export_software")->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
