// The main-thread pumps that share the 2 ms engine period with the audio
// transport, each to stay within half of it (1 ms):
//
//   bench_pumps_decode_results  AppState::handle_playback_events on 64
//                               DecodeComplete events of 10 s stereo files
//                               (half of them loops, one the selection, two
//                               on pads);
//   bench_pumps_prefetch        prefetch_analyze_current_dir on a folder of
//                               10,000 audio files seen for the first time
//                               (every file gets its sample-type entry, 64
//                               decodes are queued);
//   bench_pumps_prefetch_revisit  the same folder again, its entries made.
//
// The counter "engine_period_percent" is the share of the 2 ms period one
// iteration takes. Files live in a temporary folder removed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/selection.hpp"
#include "app/state.hpp"
#include "playback/service.hpp"
#include "playback/stem_side.hpp"
#include "support/app_state_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;
constexpr double kEnginePeriodSeconds = 0.002;
constexpr std::size_t kDecodes = 64;
constexpr std::size_t kListing = 10'000;

void report_share(benchmark::State& state) {
  state.counters["engine_period_percent"] = benchmark::Counter(
      kEnginePeriodSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A playback service whose decodes fail at once: the prefetch only queues.
std::unique_ptr<playback::PlaybackService> queue_only_playback() {
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = [](const stdfs::path&, std::size_t, const library::LibraryHandle*, playback::DecodeMode,
                    std::stop_token) {
    return core::Result<audio::decode::DecodedAudio>(core::fail("not decoded in the benchmark"));
  };
  deps.make_player = [] {
    return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("no output device"));
  };
  deps.make_stems = playback::unavailable_stem_side;
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

audio::decode::DecodedAudio ten_seconds_stereo(const stdfs::path& path, bool loop) {
  constexpr std::size_t kFrames = 441'000;
  static const auto samples = std::make_shared<const std::vector<float>>(kFrames * 2, 0.25f);
  static const auto peaks = std::make_shared<const std::vector<float>>(512, 0.25f);
  audio::decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = samples;
  audio.sample_rate = 44'100;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(kFrames, 44'100);
  audio.peaks = peaks;
  audio.sample_type = types::SampleType::OneShot;
  if (loop) audio.loop_analysis = audio::loop_detect::LoopAnalysis{true, 0.95f, 120.0, 4, 1.0f};
  return audio;
}

void bench_pumps_decode_results(benchmark::State& state) {
  test_support::AppStateOptions options;
  options.make_playback = queue_only_playback;
  test_support::AppStateFixture fixture(std::move(options));
  app::AppState& app = fixture.state();
  std::vector<stdfs::path> paths;
  for (std::size_t i = 0; i < kDecodes; ++i) paths.push_back(fixture.browser_folder() / fmt::format("take_{:02}.wav", i));
  app.ui.selected_path = paths[10];
  app.services.drum_pads.pad(0).path = paths[20];
  app.services.drum_pads.pad(1).path = paths[30];

  for (auto _ : state) {
    state.PauseTiming();
    app.services.sample_types = {};  // every file is new again, loops detected again
    std::vector<playback::PlaybackEvent> events;
    for (std::size_t i = 0; i < kDecodes; ++i) {
      events.push_back(playback::event::DecodeComplete{paths[i], ten_seconds_stereo(paths[i], i % 2 == 0)});
    }
    state.ResumeTiming();
    app.handle_playback_events(std::move(events));
  }
  report_share(state);
}
BENCHMARK(bench_pumps_decode_results)->Unit(benchmark::kMicrosecond);

// A folder of empty .wav files, made once.
const stdfs::path& listing_folder() {
  static const stdfs::path folder = [] {
    const stdfs::path made = stdfs::temp_directory_path() / fmt::format("velko-bench-pumps-{}", ::getpid());
    stdfs::create_directories(made);
    for (std::size_t i = 0; i < kListing; ++i) std::ofstream(made / fmt::format("sample_{:05}.wav", i));
    return made;
  }();
  return folder;
}

// An application state whose browser shows the listing folder.
std::unique_ptr<test_support::AppStateFixture> listing_state() {
  test_support::AppStateOptions options;
  options.browser_folder = listing_folder();
  options.make_playback = queue_only_playback;
  return std::make_unique<test_support::AppStateFixture>(std::move(options));
}

void bench_pumps_prefetch(benchmark::State& state) {
  const auto fixture = listing_state();
  app::AppState& app = fixture->state();
  for (auto _ : state) {
    state.PauseTiming();
    app.services.sample_types = {};
    app.services.playback = queue_only_playback();  // nothing cached or in flight
    app.ui.status.clear();
    state.ResumeTiming();
    app::selection::prefetch_analyze_current_dir(app.ui, app.services);
  }
  report_share(state);
}
BENCHMARK(bench_pumps_prefetch)->Unit(benchmark::kMicrosecond);

// The same folder visited again: every file has its entry already, nothing
// is cached or in flight.
void bench_pumps_prefetch_revisit(benchmark::State& state) {
  const auto fixture = listing_state();
  app::AppState& app = fixture->state();
  app::selection::prefetch_analyze_current_dir(app.ui, app.services);
  for (auto _ : state) {
    state.PauseTiming();
    app.services.playback = queue_only_playback();
    state.ResumeTiming();
    app::selection::prefetch_analyze_current_dir(app.ui, app.services);
  }
  report_share(state);
}
BENCHMARK(bench_pumps_prefetch_revisit)->Unit(benchmark::kMicrosecond);

// Removes the listing folder when the benchmark program ends.
struct FolderCleanup {
  ~FolderCleanup() {
    std::error_code ignored;
    stdfs::remove_all(stdfs::temp_directory_path() / fmt::format("velko-bench-pumps-{}", ::getpid()), ignored);
  }
} folder_cleanup;

}  // namespace
