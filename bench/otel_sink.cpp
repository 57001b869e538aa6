// The cost of a log record with the OTLP export's sink installed, while the
// service hangs (every export waits until it is aborted):
//   - bench_otel_warning: one warning through the logging facade; at most
//     2 µs (median). The sink only copies the record into the export's
//     queue, so the hanging service costs the caller nothing;
//   - bench_otel_burst: 10,000 warnings in a burst; "queued" must be exactly
//     2,048 afterwards (the queue's bound: the rest are dropped, the logging
//     thread never waits).
// Run with --benchmark_repetitions=10 for the medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "logging/otel.hpp"

namespace {

namespace otel = logging::otel;

constexpr logging::Logger kLog{"velko_sampler::bench"};

// An export that never answers until it is aborted, as a hanging collector.
core::Result<void> hang(std::string /*body*/, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, stop, [] { return false; });
  return core::fail("aborted");
}

std::unique_ptr<otel::Provider> hanging_provider() {
  otel::ExportSettings settings;
  settings.endpoint = "http://127.0.0.1:9/i/v1/logs";
  auto provider = std::make_unique<otel::Provider>(settings, hang);
  provider->install(otel::apply_noise_filters(logging::Filter::parse("warn")));
  return provider;
}

void bench_otel_warning(benchmark::State& state) {
  std::unique_ptr<otel::Provider> provider = hanging_provider();
  // Fill the queue first so that every measured record meets a hanging
  // export and a full queue, the steady state of a dead service.
  for (int i = 0; i < 4096; ++i) kLog.warn("filling {}", i);
  for (auto _ : state) kLog.warn("Failed to create backup {}: {}", "state.json", 28);
  state.counters["queued"] = static_cast<double>(provider->queued());
}
BENCHMARK(bench_otel_warning);

void bench_otel_burst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<otel::Provider> provider = hanging_provider();
    state.ResumeTiming();
    for (int i = 0; i < 10'000; ++i) kLog.warn("burst {}", i);
    state.PauseTiming();
    state.counters["queued"] = static_cast<double>(provider->queued());
    provider.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(bench_otel_burst)->Unit(benchmark::kMillisecond);

}  // namespace
