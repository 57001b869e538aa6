// The interface's per-frame cost at 200x60: ui::draw with the tab bar, two
// dimming passes (the confirm dialog over the settings dialog), a toast and
// the 256-colour conversion, plus the toolkit's draw cycle into memory. The
// budget is 5 % of the 33 ms interface tick; the PERFORM tab with the
// bindings editor open has the same budget. And one main-loop pass over
// five idle sources, against 1 % of the 2 ms engine tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "app/main_loop.hpp"
#include "app/state.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "feature_flags/cache.hpp"
#include "perform_fx/presets.hpp"
#include "stars/store.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/draw.hpp"
#include "ui/waveform_util.hpp"

namespace {

// A clock that stands still, so that no timer falls due while a pass is
// measured.
class StoppedClock final : public core::Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return at_; }
  std::chrono::system_clock::time_point system_now() const override { return {}; }

 private:
  std::chrono::steady_clock::time_point at_ = std::chrono::steady_clock::now();
};

// An application state over an empty browser folder, removed afterwards.
class BenchState {
 public:
  explicit BenchState(std::shared_ptr<const core::Clock> clock = std::make_shared<core::SystemClock>()) {
    folder_ = std::filesystem::temp_directory_path() / ("velko-bench-ui-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    state_ = std::make_unique<app::AppState>(app::AppUiState::initial({}, clock->now()),
                                             app::AppServices(*fs::FsNavigator::open(folder_), test_support::deviceless_playback(),
                                                              stars::store::StarStore::load_from(
                                                                  folder_ / ".bench-stars.json", std::nullopt)),
                                             clock);
  }
  ~BenchState() {
    state_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  app::AppState& state() { return *state_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<app::AppState> state_;
};

void BM_UiFrame(benchmark::State& bench) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"perform-fx", true}, {"midi", true}});
  const ui::waveform_util::TrueColorOverride no_true_colour(false);
  BenchState rig;
  app::AppState& state = rig.state();
  state.ui.project_name = "benchmark";
  state.ui.unsaved_changes = true;
  state.ui.settings_modal.emplace();
  state.ui.set_notification("Saved: benchmark [q]", state.now(), app::NotificationDuration::until_replaced());
  app::open_confirm_dialog(state, app::PendingAction::Quit{});

  auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{200, 60}));
  for (auto _ : bench) {
    auto drawn = terminal.draw([&](tui::Frame& frame) { ui::draw(frame, state); });
    if (!drawn) bench.SkipWithError("draw failed");
  }
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMicrosecond);

// The PERFORM tab at 200x60 with 40 bindings, two sounding and three
// pending effects, and the bindings editor open over it (dimmed). Same
// budget as BM_UiFrame.
void BM_PerformFrame(benchmark::State& bench) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"perform-fx", true}, {"midi", true}});
  BenchState rig;
  app::AppState& state = rig.state();
  state.ui.tab = app::AppTab::Perform;
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  config.ensure_default_profile();
  for (std::size_t i = 0; i < 40; ++i) {
    perform_fx::KeyBinding binding;
    binding.key = i < 26 ? std::string(1, static_cast<char>('a' + i)) : fmt::format("F{}", i - 22);
    binding.preset_id = perform_fx::presets::BUILT_IN_PRESETS[i % perform_fx::presets::BUILT_IN_PRESETS.size()].id;
    config.profiles[0].bank_a.push_back(std::move(binding));
  }
  state.ui.fx_status = perform_fx::FxStatus{
      .active = {{"dub_echo", 0.5f, 0}, {"soft_duck", 0.2f, 1}},
      .pending = {{"stutter", 22050}, {"tape_stop", 11025}, {"halftime", 400}},
  };
  auto editor = app::modals::edit_bindings::EditBindingsState::new_with_custom({});
  editor.transition_to_editing("x");
  editor.preset_index = 22;
  state.ui.edit_bindings = std::move(editor);

  auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{200, 60}));
  for (auto _ : bench) {
    auto drawn = terminal.draw([&](tui::Frame& frame) { ui::draw(frame, state); });
    if (!drawn) bench.SkipWithError("draw failed");
  }
}
BENCHMARK(BM_PerformFrame)->Unit(benchmark::kMicrosecond);

void BM_MainLoopIdlePass(benchmark::State& bench) {
  BenchState rig(std::make_shared<StoppedClock>());
  auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>());
  auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
  auto [triggers_tx, triggers_rx] = core::channel<int>();
  auto [midi_tx, midi_rx] = core::channel<int>();
  core::SeededRandom random(1);
  app::MainLoop loop(rig.state(), terminal, std::move(keys_rx), {}, random);
  loop.add_source<int>(std::move(triggers_rx), [](app::AppState&, int) {});
  loop.add_source<int>(std::move(midi_rx), [](app::AppState&, int) {});
  loop.start_timers();  // never due on the stopped clock
  for (auto _ : bench) {
    auto pass = loop.try_sources();
    benchmark::DoNotOptimize(pass);
  }
}
BENCHMARK(BM_MainLoopIdlePass)->Unit(benchmark::kNanosecond);

}  // namespace
