// The file search over 100,000 generated sample paths (bench/support):
//   SearchRematch/<query>  one update_results with the whole query typed,
//                          which every keystroke runs; budget 16.5 ms (half
//                          the 33 ms interface tick), Release build;
//   SearchOpen             a state from 100,000 walked entries: the sort,
//                          the displays and the empty query's results (the
//                          walk itself is the disk's and not measured);
//   SearchOverlayFrame     ui::draw at 200x60 with the search open over
//                          100,000 results; budget 5 ms.
// Each case reports its budget and whether its mean stayed within it
// (counter within_budget 1 or 0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "feature_flags/cache.hpp"
#include "search/collector.hpp"
#include "search/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/search_paths.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/draw.hpp"

namespace {

constexpr std::size_t kPaths = 100000;
constexpr double kRematchBudgetMs = 16.5;
constexpr double kFrameBudgetMs = 5.0;
const std::filesystem::path kRoot = "/samples";

const std::vector<std::string>& paths() {
  static const std::vector<std::string> generated = bench_support::generate_search_paths(kPaths);
  return generated;
}

std::vector<search::collector::SearchEntry> walked_entries() {
  std::vector<search::collector::SearchEntry> entries;
  entries.reserve(paths().size());
  for (const std::string& path : paths()) {
    const std::filesystem::path full = kRoot / path;
    entries.push_back({full, full.filename().string(), fs::EntryKind::Audio});
  }
  return entries;
}

search::SearchState& opened_state() {
  static search::SearchState state = search::SearchState::from_entries(kRoot, walked_entries());
  return state;
}

// Times each iteration's `work` (wall clock) and reports the budget
// counters after the loop.
template <typename Work>
void run_with_budget(benchmark::State& bench, double budget_ms, Work work) {
  double total_ms = 0.0;
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    work();
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean_ms = bench.iterations() == 0 ? 0.0 : total_ms / static_cast<double>(bench.iterations());
  bench.counters["budget_ms"] = budget_ms;
  bench.counters["within_budget"] = mean_ms <= budget_ms ? 1.0 : 0.0;
}

void BM_SearchRematch(benchmark::State& bench, std::string query) {
  search::SearchState& state = opened_state();
  state.query = query;
  run_with_budget(bench, kRematchBudgetMs, [&] {
    state.update_results();
    benchmark::DoNotOptimize(state.results().data());
  });
  bench.counters["results"] = static_cast<double>(state.results().size());
  state.query.clear();
  state.update_results();
}

void BM_SearchOpen(benchmark::State& bench) {
  for (auto _ : bench) {
    bench.PauseTiming();
    std::vector<search::collector::SearchEntry> entries = walked_entries();
    bench.ResumeTiming();
    search::SearchState state = search::SearchState::from_entries(kRoot, std::move(entries));
    benchmark::DoNotOptimize(state.results().data());
    bench.PauseTiming();
    {
      // The state is freed outside the measurement.
      search::SearchState gone = std::move(state);
    }
    bench.ResumeTiming();
  }
  bench.counters["entries"] = static_cast<double>(kPaths);
}
BENCHMARK(BM_SearchOpen)->Unit(benchmark::kMillisecond);

void BM_SearchOverlayFrame(benchmark::State& bench) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{});  // no PERFORM or MIDI tab
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.search = search::SearchState::from_entries(kRoot, walked_entries());
  state.ui.search->select(50000);
  state.location.navigate(app::Route::modal(app::ModalRoute::Search));
  auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{200, 60}));
  run_with_budget(bench, kFrameBudgetMs, [&] {
    auto drawn = terminal.draw([&](tui::Frame& frame) { ui::draw(frame, state); });
    if (!drawn) bench.SkipWithError("draw failed");
  });
}
BENCHMARK(BM_SearchOverlayFrame)->Unit(benchmark::kMicrosecond);

const bool kRegistered = [] {
  for (const char* query : {"kick", "kck snr", "kick !loop", "^drums wav$", "cafe", "ドラム"}) {
    benchmark::RegisterBenchmark((std::string("SearchRematch/") + query).c_str(), BM_SearchRematch, std::string(query))
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
