// One visualizer frame as the export makes it: the drawing with ten
// sounding channels and a burst on every hit, the curved-screen effects and
// the faint logo. A Release build should make at least 60 frames a second
// (twice the video's rate), and the screen effects on the machine's cores
// at least 3 times as fast as on one thread. "cores" says how many there are.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "video/crt.hpp"
#include "video/font.hpp"
#include "video/frame.hpp"

namespace {

struct Scene {
  video::LevelEnvelopes levels{};
  video::ChannelColours colours{};
  video::DuckSources ducks{};
  Scene() {
    for (std::size_t ch = 0; ch < video::kChannelCount; ++ch) {
      levels[ch].resize(6'000);
      for (std::size_t w = 0; w < levels[ch].size(); ++w) levels[ch][w] = ((w + 7 * ch) % 25) < 3 ? 0.9F : 0.1F;
      colours[ch] = video::Rgb{static_cast<std::uint8_t>(40 + 20 * ch), 120, static_cast<std::uint8_t>(200 - 15 * ch)};
      ducks[ch] = static_cast<std::uint8_t>((ch + 1) % video::kChannelCount);
    }
  }
};

void set_cores(benchmark::State& state) { state.counters["cores"] = std::thread::hardware_concurrency(); }

void BM_Video_frame(benchmark::State& state) {
  const Scene scene;
  const auto font = video::TitleFont::load(video::embedded_title_font());
  std::vector<std::uint8_t> frame(video::kFrameBytes);
  video::CrtContext crt;
  video::RendererCarry carry;
  std::uint32_t index = 0;
  for (auto _ : state) {
    video::render_frame(frame, scene.levels, scene.colours, scene.ducks, video::level_bin(index), index, carry,
                        font ? &*font : nullptr);
    video::apply_crt_effects(frame, crt, index);
    video::render_logo_overlay(frame, index);
    ++index;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  set_cores(state);
}
BENCHMARK(BM_Video_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The screen effects alone on a pool of state.range(0) threads (0: one per core).
void BM_Video_crt(benchmark::State& state) {
  const auto threads = state.range(0) == 0 ? std::max(1U, std::thread::hardware_concurrency())
                                           : static_cast<unsigned>(state.range(0));
  video::CrtPool pool(threads);
  std::vector<std::uint8_t> frame(video::kFrameBytes, 90);
  video::CrtContext crt;
  std::uint32_t index = 0;
  for (auto _ : state) video::apply_crt_effects(frame, crt, index++, pool);
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
  set_cores(state);
}
BENCHMARK(BM_Video_crt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
