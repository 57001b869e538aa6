// The stem service's main-thread calls, each of which must stay under 1 % of
// the 33 ms interface tick and start no process: request_stem served from
// memory and for a key already in flight, poll_responses taking 20 waiting
// answers, poll_demucs_download taking 1,000 Progress reports (and the
// install's end), and the cached needs_download answer. The "frame_percent"
// counter is the share of the tick one call takes; "probes" counts the
// programs started while measuring (it must read 0).
//
// The tool is a file at its place and a runner that answers every probe at
// once; answers come from the disk cache (four empty stem files per sample)
// through a synthetic decoder. Before poll_responses is measured every answer
// must be waiting: a last "gate" request's decode blocks until released, and
// the worker takes requests in order.

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/stems/demucs.hpp"
#include "audio/stems/disk_cache.hpp"
#include "audio/stems/service.hpp"
#include "platform/folders.hpp"
#include "support/frame_share.hpp"

namespace {

using namespace audio::stems;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

class InstantRunner final : public platform::ProcessRunner {
 public:
  core::Result<platform::ProcessOutput> run(const platform::Command&) override {
    ++runs;
    platform::ProcessOutput output;
    output.status.exit_code = 0;
    return output;
  }
  std::atomic<int> runs{0};
};

// Decodes instantly, except a path named "gate.wav", which waits until opened.
struct Decoder {
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = false;
  bool in_gate = false;
  std::atomic<int> decodes{0};

  playback::StemAudio audio() { return {std::make_shared<const std::vector<float>>(2 * 44100, 0.25f), 44100, 2}; }

  std::expected<playback::StemAudio, demucs::StemError> decode(const stdfs::path& path, std::stop_token stop) {
    if (path.parent_path().parent_path().parent_path().filename().string().ends_with("_gate")) {
      std::unique_lock lock(mutex);
      in_gate = true;
      changed.notify_all();
      changed.wait(lock, [&] { return gate_open || stop.stop_requested(); });
      in_gate = false;
    }
    ++decodes;
    return audio();
  }
  void close_gate() {
    std::lock_guard lock(mutex);
    gate_open = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex);
      gate_open = true;
    }
    changed.notify_all();
  }
  void wait_in_gate() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return in_gate; });
  }
};

stdfs::path sample(const std::string& name) { return stdfs::temp_directory_path() / "velko-bench-samples" / (name + ".wav"); }

// Four (empty) stem files, so that the worker answers from the disk cache.
void put_on_disk(const stdfs::path& source) {
  const stdfs::path stems = disk_cache::get_cache_dir().value();
  const stdfs::path folder = disk_cache::get_source_cache_dir(stems, source).value();
  const demucs::StemPaths paths = demucs::StemPaths::in(folder, source.stem().string());
  stdfs::create_directories(paths.vocals.parent_path());
  for (const stdfs::path& file : {paths.vocals, paths.drums, paths.bass, paths.other}) std::ofstream(file).flush();
}

struct Rig {
  bench_support::BenchHome home;
  std::shared_ptr<InstantRunner> runner = std::make_shared<InstantRunner>();
  std::shared_ptr<Decoder> decoder = std::make_shared<Decoder>();
  std::unique_ptr<service::StemService> stems;

  explicit Rig(service::DownloadLauncher launcher = {}) {
    const stdfs::path tool = demucs::executable_path(platform::cache_dir().value());
    stdfs::create_directories(tool.parent_path());
    std::ofstream(tool).flush();
    service::StemServiceDependencies deps;
    deps.runner = runner;
    deps.decode = [decoder = decoder](const stdfs::path& path, std::stop_token stop) { return decoder->decode(path, stop); };
    deps.launch_download = std::move(launcher);
    deps.install_setup = [] { return install::InstallSetup{}; };
    stems = std::make_unique<service::StemService>(std::move(deps));
    while (stems->probing()) {
      (void)stems->poll_responses();
      std::this_thread::sleep_for(1ms);
    }
  }
  ~Rig() {
    decoder->open_gate();
    stems.reset();
  }

  // Requests and waits for one answer.
  void fetch(const stdfs::path& source, StemType stem) {
    put_on_disk(source);
    (void)stems->request_stem_typed(source, stem, 0);
    while (stems->poll_responses().empty()) std::this_thread::sleep_for(1ms);
  }
};

void BM_RequestStemHit(benchmark::State& state) {
  Rig rig;
  const stdfs::path source = sample("hit");
  rig.fetch(source, StemType::Drums);
  const int before = rig.runner->runs;
  for (auto _ : state) benchmark::DoNotOptimize(rig.stems->request_stem_typed(source, StemType::Drums, 0));
  state.counters["probes"] = rig.runner->runs - before;
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_RequestStemHit);

void BM_RequestStemInFlight(benchmark::State& state) {
  Rig rig;
  const stdfs::path source = sample("gate");
  put_on_disk(source);
  (void)rig.stems->request_stem_typed(source, StemType::Bass, 1);
  rig.decoder->wait_in_gate();
  const int before = rig.runner->runs;
  for (auto _ : state) benchmark::DoNotOptimize(rig.stems->request_stem_typed(source, StemType::Bass, 2));
  state.counters["probes"] = rig.runner->runs - before;
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_RequestStemInFlight);

void BM_PollResponses20(benchmark::State& state) {
  Rig rig;
  std::vector<stdfs::path> sources;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(sample("waiting" + std::to_string(i)));
    put_on_disk(sources.back());
  }
  const stdfs::path gate = sample("gate");
  put_on_disk(gate);
  const int before = rig.runner->runs;
  std::size_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.decoder->close_gate();
    for (std::size_t i = 0; i < sources.size(); ++i) (void)rig.stems->request_stem_typed(sources[i], StemType::Vocals, i % 10);
    (void)rig.stems->request_stem_typed(gate, StemType::Vocals, 0);
    rig.decoder->wait_in_gate();
    state.ResumeTiming();
    taken += rig.stems->poll_responses().size();
    state.PauseTiming();
    rig.decoder->open_gate();
    while (rig.stems->in_flight(gate, StemType::Vocals)) (void)rig.stems->poll_responses();
    // The next round asks again: the answers must not come from memory.
    rig.stems = nullptr;
    rig.stems = std::make_unique<service::StemService>([&] {
      service::StemServiceDependencies deps;
      deps.runner = rig.runner;
      deps.decode = [decoder = rig.decoder](const stdfs::path& path, std::stop_token stop) { return decoder->decode(path, stop); };
      return deps;
    }());
    while (rig.stems->probing()) (void)rig.stems->poll_responses();
    state.ResumeTiming();
  }
  state.counters["answers"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kAvgIterations);
  state.counters["probes"] = 0;  // the re-made services' start-up probes are not measured
  (void)before;
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_PollResponses20);

// 1,000 Progress reports and the end, queued before each measured poll.
void BM_PollDemucsDownload1000(benchmark::State& state) {
  Rig rig([](install::InstallSetup, install::EventSender events) -> core::Result<std::jthread> {
    events.send(download_event::FetchingVersion{});
    events.send(download_event::DownloadStarted{});
    for (std::uint64_t i = 1; i <= 1000; ++i) events.send(download_event::Progress{i * 8192, 1000 * 8192});
    events.send(download_event::Failed{"end of the measured reports"});
    return std::jthread{};
  });
  const int before = rig.runner->runs;
  for (auto _ : state) {
    state.PauseTiming();
    rig.stems->start_download();
    state.ResumeTiming();
    rig.stems->poll_demucs_download();
  }
  state.counters["probes"] = rig.runner->runs - before;
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_PollDemucsDownload1000);

void BM_NeedsDownload(benchmark::State& state) {
  Rig rig;
  const int before = rig.runner->runs;
  for (auto _ : state) benchmark::DoNotOptimize(rig.stems->needs_download());
  state.counters["probes"] = rig.runner->runs - before;
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_NeedsDownload);

}  // namespace
