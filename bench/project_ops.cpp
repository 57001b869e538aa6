// The project operations, which run on the main thread inside a 33 ms frame,
// on a full session: ten pads, ten loops of 1,000 events each, ten scenes.
//
//   BM_ProjectOpsSaveAs          save_project_as to a real file, fsync included;
//   BM_ProjectOpsSaveAsNoFsync   the same with the flush to the device left out,
//                                so the fsync's share shows apart;
//   BM_ProjectOpsLoad            load_project with the apply to the services.
//
// Target (Release): each at most 25 % of the frame ("frame_percent"). The
// files go to a temporary HOME, removed at the end.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/project.hpp"
#include "app/state.hpp"
#include "loops/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/frame_share.hpp"

namespace {

using bench_support::BenchHome;
using bench_support::report_frame_share;

constexpr std::size_t kEventsPerLoop = 1000;

// The session: every pad with a file, every loop slot with 1,000 events,
// every scene with its loop.
void fill(app::AppState& state, const std::filesystem::path& folder) {
  for (std::size_t pad = 0; pad < 10; ++pad) {
    const std::filesystem::path file = folder / fmt::format("pad_{}.wav", pad);
    state.services.drum_pads.pad(pad) = {file, file.filename().string(), std::nullopt, false};
  }
  for (std::size_t slot = 0; slot < 10; ++slot) {
    std::vector<loops::LoopEvent> events;
    for (std::size_t i = 0; i < kEventsPerLoop; ++i) {
      events.push_back(loops::LoopEvent{static_cast<std::uint8_t>(i % 10), i * 88, 100, std::nullopt, std::nullopt});
    }
    state.services.loops.slots()[slot].state = loops::LoopState::Stopped{loops::share_events(std::move(events)), 88'200};
    state.services.scenes.scenes[slot].loop_mask[slot] = true;
  }
}

// Decodes the prefetch asked for would otherwise pile up between iterations.
void drain(app::AppState& state) {
  while (!state.services.playback->idle()) state.tick_playback();
}

void save_as_loop(benchmark::State& bench, const fs::FileSystem& files) {
  const BenchHome home;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  fill(state, home.path());
  for (auto _ : bench) {
    const auto saved = app::project::save_project_as(state, "Benchmark", files);
    if (!saved) {
      bench.SkipWithError(saved.error().full_message().c_str());
      break;
    }
  }
  report_frame_share(bench);
}

void BM_ProjectOpsSaveAs(benchmark::State& bench) { save_as_loop(bench, fs::os_file_system()); }

void BM_ProjectOpsSaveAsNoFsync(benchmark::State& bench) {
  const bench_support::NoFsyncFileSystem files;
  save_as_loop(bench, files);
}

void BM_ProjectOpsLoad(benchmark::State& bench) {
  const BenchHome home;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  fill(state, home.path());
  const auto path = app::project::save_project_as(state, "Benchmark");
  if (!path) {
    bench.SkipWithError(path.error().full_message().c_str());
    return;
  }
  for (auto _ : bench) {
    const auto loaded = app::project::load_project(state, *path);
    if (!loaded) {
      bench.SkipWithError(loaded.error().full_message().c_str());
      break;
    }
    bench.PauseTiming();
    drain(state);
    bench.ResumeTiming();
  }
  report_frame_share(bench);
  bench.counters["file_kib"] = static_cast<double>(std::filesystem::file_size(*path)) / 1024.0;
}

BENCHMARK(BM_ProjectOpsSaveAs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectOpsSaveAsNoFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectOpsLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
