// The tutorial's progress check, which runs after every handled key press:
//
//   BM_OnboardingCheckNothingPasses  AppState::check_onboarding_completion
//                                    at a step whose condition does not
//                                    hold (the route "/pads/0" at the first
//                                    step): one route rendering, one
//                                    condition, no save.
//
// It is to stay within 5 µs, 0.25 % of the 2 ms engine period; the counter
// "engine_period_percent" is the share one call takes.

#include <benchmark/benchmark.h>

#include "app/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/frame_share.hpp"

namespace {

constexpr double kEnginePeriodSeconds = 0.002;

void BM_OnboardingCheckNothingPasses(benchmark::State& state) {
  bench_support::BenchHome home;  // a save, if one happened, would land here
  test_support::AppStateFixture fixture;
  app::AppState& app = fixture.state();
  for (auto _ : state) {
    app.check_onboarding_completion();
    benchmark::ClobberMemory();
  }
  if (app.ui.settings.onboarding.current_step != settings::OnboardingStep::SwitchBetweenPads) {
    state.SkipWithError("a step passed");
  }
  state.counters["engine_period_percent"] = benchmark::Counter(
      kEnginePeriodSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OnboardingCheckNothingPasses);

}  // namespace
