// The pads' pre-stretch pass that runs after a decoded pad file or a
// finished stretch, on the main thread (the stretching itself is the
// worker's and is left out: the worker here answers at once without
// stretching):
//
//   BM_PreStretchAllReady     ten synced pads whose stretched audio is in
//                             memory already: ten lookups, nothing sent;
//                             at most 20 µs.
//   BM_PreStretchTenRequests  ten synced pads of 10 s stereo, five of them
//                             trimmed to their first half, none stretched
//                             yet: ten requests with the five trimmed
//                             copies; at most 3.3 ms, 10 % of the 33 ms
//                             interface tick.
//
// The counter "frame_percent" is the share of the 33 ms tick one pass
// takes. The disk cache lives in a temporary HOME.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/state.hpp"
#include "playback/service.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"
#include "state/persistence.hpp"
#include "support/app_state_fixture.hpp"
#include "support/frame_share.hpp"

namespace {

constexpr std::size_t kPads = 10;
constexpr std::size_t kFrames = 441'000;  // 10 s at 44.1 kHz
constexpr std::uint64_t kMasterCycle = 2 * kFrames;

// Answers each request at once with the request's own samples; with
// `stale` the answer carries another ratio, so that the pad counts as not
// stretched at the next pass.
playback::StretchWorkerBody instant_worker(bool stale) {
  return [stale](std::stop_token, core::Receiver<playback::StretchRequest> requests,
                 core::Sender<playback::StretchResponse> responses, audio::effects::stretch_cache::BytesWriter) {
    while (auto request = requests.recv()) {
      responses.send(playback::StretchResponse{.pad = request->pad,
                                               .path = std::move(request->path),
                                               .samples = request->samples,
                                               .channels = request->channels,
                                               .sample_rate = request->sample_rate,
                                               .ratio_milli = stale ? 0 : request->ratio_milli,
                                               .trim_start = request->trim_start,
                                               .trim_end = request->trim_end});
    }
  };
}

audio::decode::DecodedAudio ten_seconds_stereo(const std::filesystem::path& path) {
  static const auto samples = std::make_shared<const std::vector<float>>(kFrames * 2, 0.25f);
  audio::decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = samples;
  audio.sample_rate = 44'100;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(kFrames, 44'100);
  return audio;
}

class Rig {
 public:
  explicit Rig(bool stale) : fixture_(options(stale)) {
    app::AppState& app = fixture_.state();
    state::SavedLoop master;
    master.state = state::SavedLoopState::Stopped;
    master.duration_samples = kMasterCycle;
    master.events = {loops::LoopEvent{}};
    app.services.loops.restore_from_saved({master}, 0);
    for (std::size_t pad = 0; pad < kPads; ++pad) {
      const std::filesystem::path path = home_.path() / ("pad" + std::to_string(pad) + ".wav");
      app.services.drum_pads.pad(pad).path = path;
      app.services.mixer.channels[pad].sync = mixer::SyncMultiple::X1;
      app.services.playback->insert_decoded(path, ten_seconds_stereo(path));
      if (pad % 2 == 1) app.services.sample_types.entry_for_change(path).trim_points = trim::TrimPoints{0, kFrames / 2};
    }
  }

  app::AppState& state() { return fixture_.state(); }
  void pass() { state().handle_playback_events({playback::event::StretchComplete{}}); }
  // Takes the worker's answers until no pad waits for one; the pass the
  // answers set off is skipped.
  bool drain() {
    playback::PlaybackService& playback = *state().services.playback;
    for (int spins = 0; spins < 1'000'000; ++spins) {
      (void)playback.tick();
      bool waiting = false;
      for (std::size_t pad = 0; pad < kPads; ++pad) waiting = waiting || playback.stretches_queued(pad) != 0;
      if (!waiting) return true;
    }
    return false;
  }

 private:
  static test_support::AppStateOptions options(bool stale) {
    test_support::AppStateOptions options;
    options.make_playback = [stale] {
      playback::PlaybackDependencies deps;
      deps.online_processors = [] { return std::optional<long>(2); };
      deps.make_player = [] {
        return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("no output device"));
      };
      deps.make_stems = playback::unavailable_stem_side;
      deps.cache_budget_bytes = std::size_t{1} << 31;
      deps.stretch_worker = instant_worker(stale);
      return std::make_unique<playback::PlaybackService>(std::move(deps));
    };
    return options;
  }

  bench_support::BenchHome home_;
  test_support::AppStateFixture fixture_;
};

void BM_PreStretchAllReady(benchmark::State& state) {
  Rig rig(/*stale=*/false);
  rig.pass();
  if (!rig.drain()) state.SkipWithError("the stretches did not come back");
  for (auto _ : state) rig.pass();
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_PreStretchAllReady);

void BM_PreStretchTenRequests(benchmark::State& state) {
  Rig rig(/*stale=*/true);
  for (auto _ : state) {
    rig.pass();
    state.PauseTiming();
    if (!rig.drain()) state.SkipWithError("the stretches did not come back");
    state.ResumeTiming();
  }
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_PreStretchTenRequests);

}  // namespace
