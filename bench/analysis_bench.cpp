// The full analysis of a decoded sample without a library, as a decode worker
// runs it: the shipping model's classification (features, model run and the
// rule-based second opinion) and the loop detection, on a 3-minute stereo
// 44.1 kHz signal whose name gives a tempo, so the onset analysis runs over the
// whole signal. The "duration_percent" counter is the analysis time as a share
// of the signal's length; a Release build should stay at or below 1 %.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/decode/classify.hpp"
#include "audio/loop_detect/detect.hpp"
#include "audio/ml/classifier.hpp"
#include "audio/ml/embedded_model.hpp"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr double kSeconds = 180.0;

// Kick-like thumps on every beat at 120 bpm over a quiet chord, a different
// mix in each channel.
std::vector<float> three_minute_groove() {
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<float> samples(frames * kChannels);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const double since_beat = std::fmod(t, 0.5);
    const double thump = std::exp(-since_beat * 18.0) *
                         std::sin(2.0 * std::numbers::pi * (50.0 + 80.0 * std::exp(-since_beat * 40.0)) * since_beat);
    const double chord = 0.1 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 277.2 * t);
    samples[f * 2] = static_cast<float>(0.7 * thump + chord);
    samples[f * 2 + 1] = static_cast<float>(0.6 * thump + 0.8 * chord);
  }
  return samples;
}

void BM_FullAnalysisThreeMinutesStereo(benchmark::State& state) {
  const std::vector<float> samples = three_minute_groove();
  // The shipping model, with its log kept out of the working folder.
  audio::ml::Classifier classifier({audio::ml::embedded_model(), {}, "/dev/null", "/dev/null"});
  const std::filesystem::path path = "groove_120bpm.wav";
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto classification =
        audio::decode::classify_sample(classifier, samples, kChannels, kRate, path);
    const auto loop = audio::loop_detect::detect_loop(samples, kChannels, kRate, path);
    benchmark::DoNotOptimize(classification);
    benchmark::DoNotOptimize(loop);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  state.counters["duration_percent"] =
      100.0 * seconds / static_cast<double>(state.iterations()) / kSeconds;
}
BENCHMARK(BM_FullAnalysisThreeMinutesStereo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
