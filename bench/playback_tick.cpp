// One pump of the playback service under load: a single `tick()` that drains
// 64 decode responses of 1 s files (44.1 kHz stereo, 2,048 peaks) while ten
// pads and the preview wait for eleven of them, so the tick also starts ten
// pad voices and the preview on an output player over the null backend, and
// caches all 64 results; measured with room in the cache and with the cache
// full (each result evicts). The limit is 1 ms, half the 2 ms engine tick;
// the "engine_tick_percent" counter is the share of that tick one pump takes.
//
// The decodes are synthetic (the tick's work does not depend on how the
// audio was decoded). Before each measured tick every response must be
// waiting in the channel: after the 64 requests, one "gate" request per
// worker is queued whose decode blocks. Requests are taken in order, so once
// every worker sits in a gate, every real decode has been answered. The
// gates are opened after the measurement and their answers drained unmeasured.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "core/notifier.hpp"
#include "playback/service.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kResponses = 64;
constexpr std::size_t kPendingPads = 10;
constexpr std::uint32_t kSampleRate = 44'100;
constexpr long kProcessors = 16;  // 8 decode workers
constexpr double kEngineTickSeconds = 0.002;
constexpr std::string_view kGateMarker = "/gate-";
// One round caches 64 × 1 s of stereo (22.6 MB): ten rounds fit the budget.
constexpr std::size_t kCacheBudget = std::size_t{256} << 20;
constexpr std::size_t kRoundsWithRoom = 10;

audio::decode::DecodedAudio one_second_of_audio(const std::filesystem::path& path) {
  std::vector<float> samples(std::size_t{kSampleRate} * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 400.0f - 0.25f;
  audio::decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  audio.sample_rate = kSampleRate;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(kSampleRate, kSampleRate);
  audio.peaks = std::make_shared<const std::vector<float>>(playback::kDecodePeaks, 0.25f);
  return audio;
}

// The gates: decodes of gate paths block until opened; the bench waits
// until every worker sits in one.
class Gates {
 public:
  // Blocks while the gates are closed; counted as waiting meanwhile.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
    changed_.notify_all();
  }

  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  bool wait_for_waiting(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ == count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t waiting_ = 0;
  bool open_ = true;
};

// Decodes every path to one second of audio; a gate path waits at the gates
// and fails.
playback::DecodeFunction gated_decode(std::shared_ptr<Gates> gates) {
  return [gates = std::move(gates)](const std::filesystem::path& path, std::size_t, const library::LibraryHandle*,
                                    playback::DecodeMode,
                                    std::stop_token) -> core::Result<audio::decode::DecodedAudio> {
    if (path.native().find(kGateMarker) == std::string::npos) return one_second_of_audio(path);
    gates->pass();
    return core::fail("gate");
  };
}

std::filesystem::path file_path(std::size_t round, std::size_t file) {
  return fmt::format("/bench/round-{}/file-{}.wav", round, file);
}

std::unique_ptr<playback::PlaybackService> make_service(const std::shared_ptr<audio::engine::NullAudioSystem>& system,
                                                        const std::shared_ptr<Gates>& gates) {
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(kProcessors); };
  deps.decode = gated_decode(gates);
  deps.make_player = [system]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    auto made = audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = kCacheBudget;
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

// Arg 0: the cache has room for every result (a fresh service every few
// rounds, unmeasured). Arg 1: the steady state of a long session, the cache
// full, so that every result evicts an older one and the tick releases its
// audio.
void BM_PlaybackTickDraining64Decodes(benchmark::State& state) {
  const bool cache_full = state.range(0) != 0;
  auto system = audio::engine::NullAudioSystem::create();
  const audio::engine::StreamConfig config{2, 48'000, audio::engine::SampleFormat::F32};
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  auto gates = std::make_shared<Gates>();
  const std::size_t workers = playback::decode_worker_count(kProcessors);
  std::vector<float> buffer(512 * 2);
  const std::span<std::byte> render_target(reinterpret_cast<std::byte*>(buffer.data()), buffer.size() * sizeof(float));

  std::unique_ptr<playback::PlaybackService> service;
  auto notifier = std::make_shared<core::Notifier>();
  double seconds = 0.0;
  std::size_t round = 0;
  for (auto _ : state) {
    if (!service || (!cache_full && round % kRoundsWithRoom == 0)) {
      service.reset();
      service = make_service(system, gates);
      if (service->player() == nullptr) {
        state.SkipWithError("the null-backend player did not open");
        break;
      }
      notifier = std::make_shared<core::Notifier>();
      service->attach_notifier(notifier);
    }
    ++round;
    gates->close();
    for (std::size_t pad = 0; pad < kPendingPads; ++pad) {
      (void)service->play_pad(pad, file_path(round, pad), true, std::nullopt, std::nullopt,
                              audio::stems::StemType::All);
    }
    (void)service->play_with_mode(file_path(round, kPendingPads), false, std::nullopt, playback::DecodeMode::Full);
    for (std::size_t file = kPendingPads + 1; file < kResponses; ++file) {
      service->request_decode_with_mode(file_path(round, file), playback::DecodeMode::Full);
    }
    for (std::size_t gate = 0; gate < workers; ++gate) {
      service->request_decode_with_mode(fmt::format("/bench{}{}-{}", kGateMarker, round, gate),
                                        playback::DecodeMode::Fast);
    }
    if (!gates->wait_for_waiting(workers)) {
      state.SkipWithError("the decode workers did not reach their gates");
      break;
    }

    const auto start = std::chrono::steady_clock::now();
    const std::vector<playback::PlaybackEvent> events = service->tick();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();

    if (events.size() != kResponses || !service->pending_pad_plays().empty() || service->pending_preview_path()) {
      state.SkipWithError(fmt::format("the tick answered {} of {} responses", events.size(), kResponses).c_str());
      break;
    }
    // Unmeasured: the gates' answers, the voices' first buffers and a clean
    // slate for the next round.
    gates->open();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!service->idle() && std::chrono::steady_clock::now() < deadline) {
      (void)notifier->wait_until(deadline);
      (void)service->tick();
    }
    for (int i = 0; i < 4; ++i) system->render(512, render_target);
    service->stop_all();
    system->render(512, render_target);
  }
  gates->open();
  if (state.iterations() > 0) {
    state.counters["engine_tick_percent"] =
        100.0 * seconds / static_cast<double>(state.iterations()) / kEngineTickSeconds;
  }
}
BENCHMARK(BM_PlaybackTickDraining64Decodes)
    ->ArgName("cache_full")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
