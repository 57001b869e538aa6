// The master bus's performance effects: 512-frame buffers of stereo noise
// pulled through PerformFxMasterSource (inner mixer, block cycle, history,
// effects), with the history full. "budget_percent" is the share of a
// buffer's real-time length (512 / rate s; 10.67 ms at 48 kHz) that pulling
// it takes. Limits in a Release build:
//   BM_MasterBusKind/<kind>       each kind alone at full gain: 1 %
//   BM_MasterBusTwoCostliest96k   vinyl_sim and daft_flanger (the two costliest
//                                 kinds alone) at 96 kHz: 3 %
//   BM_MasterBusFullCapture       the buffer in which a beat repeat captures
//                                 the whole history: 20 %

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/effects/master_fx.hpp"
#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "perform_fx/transport.hpp"

namespace {

constexpr std::size_t kBufferFrames = 512;

// Endless stereo noise at 0.3.
class NoiseSource final : public audio::engine::Source {
 public:
  explicit NoiseSource(std::uint32_t rate) : rate_(rate) {}
  std::optional<float> next() noexcept override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(0.3 * (static_cast<double>(state_) / 2147483648.0 - 1.0));
  }
  std::uint16_t channels() const noexcept override { return 2; }
  std::uint32_t sample_rate() const noexcept override { return rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

 private:
  std::uint32_t rate_;
  std::uint32_t state_ = 0x2545F491u;
};

class Rig {
 public:
  explicit Rig(std::uint32_t rate) : rate_(rate), buffer_(kBufferFrames * 2) {
    auto [mixer, mix] = audio::engine::Mixer::create(2, rate, reaper_);
    mixer.add(std::make_unique<NoiseSource>(rate));
    mixer_.emplace(std::move(mixer));
    master_ = std::make_unique<audio::effects::PerformFxMasterSource>(std::move(mix), fx_.command_receiver,
                                                                      fx_.status_sender);
    // Ten seconds of history: the ring is full.
    for (std::uint64_t frames = 0; frames < 10ull * rate; frames += kBufferFrames) pull();
  }

  void trigger(std::string_view id, std::uint64_t division_samples = 0, std::uint64_t capture_samples = 0) {
    perform_fx::FxTrigger trigger = perform_fx::default_trigger(
        *perform_fx::PresetId::from(id), perform_fx::TransportSnapshot{.sample_rate = rate_});
    trigger.attack_ms = 0;
    if (division_samples != 0) {
      trigger.division_samples = division_samples;
      trigger.capture_samples = capture_samples;
    }
    (void)fx_.command_sender.send(trigger);
  }

  // One device buffer; the statuses are taken so the channel never fills.
  double pull() {
    const auto start = std::chrono::steady_clock::now();
    for (float& sample : buffer_) sample = *master_->next();
    benchmark::DoNotOptimize(buffer_.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    while (fx_.status_receiver.statuses.try_recv()) {
    }
    return elapsed.count();
  }

  double budget() const { return static_cast<double>(kBufferFrames) / rate_; }

 private:
  std::uint32_t rate_;
  audio::engine::Reaper reaper_;
  std::optional<audio::engine::Mixer> mixer_;
  perform_fx::FxChannels fx_ = perform_fx::make_fx_channels();
  std::unique_ptr<audio::effects::PerformFxMasterSource> master_;
  std::vector<float> buffer_;
};

void measure(benchmark::State& state, Rig& rig, auto&& before_each) {
  double seconds = 0.0;
  for (auto _ : state) {
    before_each();
    const double elapsed = rig.pull();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.counters["budget_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / rig.budget();
}

// One preset per kind, in kind order (cathedral for the reverb).
constexpr std::array<std::string_view, 14> kOnePerKind{
    "lofi_repeat", "build_gate", "filter_sweep_up", "filter_sweep_down", "classic_dub_siren",
    "dub_echo",    "daft_flanger", "halftime",      "hype_button",       "motor_kill",
    "cathedral",   "tape_stop",  "vinyl_sim",       "soft_duck"};

void BM_MasterBusKind(benchmark::State& state) {
  const std::string_view id = kOnePerKind[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(id));
  Rig rig(48'000);
  rig.trigger(id);
  for (int i = 0; i < 4; ++i) rig.pull();  // started, at full gain
  measure(state, rig, [] {});
}
BENCHMARK(BM_MasterBusKind)->DenseRange(0, 13)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MasterBusNoEffect(benchmark::State& state) {
  Rig rig(48'000);
  measure(state, rig, [] {});
}
BENCHMARK(BM_MasterBusNoEffect)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MasterBusTwoCostliest96k(benchmark::State& state) {
  Rig rig(96'000);
  rig.trigger("vinyl_sim");
  rig.trigger("daft_flanger");
  for (int i = 0; i < 4; ++i) rig.pull();
  measure(state, rig, [] {});
}
BENCHMARK(BM_MasterBusTwoCostliest96k)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every buffer restarts a beat repeat whose capture reaches past the whole
// history, so each measured buffer copies the full ring.
void BM_MasterBusFullCapture(benchmark::State& state) {
  Rig rig(48'000);
  const std::uint64_t whole = 20ull * 48'000;
  measure(state, rig, [&] { rig.trigger("lofi_repeat", 96'000, whole); });
}
BENCHMARK(BM_MasterBusFullCapture)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
