/*
 * Drives the program from one list of sources, in which channels and timers look alike: each is
 * asked to take one event and may offer a deadline. run alternates between try_sources, which
 * handles at most one source per pass, and wait, which sleeps until the earliest deadline or a
 * signal on the shared notifier. Handlers run inside try_take, and an error from one travels back
 * through try_sources and ends run.
 */
#include "app/main_loop.hpp"

#include <algorithm>
#include <numeric>

#include "app/key_release.hpp"
#include "ui/draw.hpp"

namespace app {

// A periodic tick as a source: ready once its deadline has passed on the
// state's clock.
class MainLoop::TimerSource final : public Source {
 public:
  using Handle = std::function<core::Result<void>()>;
  TimerSource(core::PeriodicTimer timer, Handle handle) : timer_(timer), handle_(std::move(handle)) {}

  core::Result<Outcome> try_take(AppState& state) override {
    // The time comes from the state's clock, the same one that start_timers reads, so a replaced
    // clock drives the ticks too.
    if (!timer_.poll(state.now())) return Outcome::NotReady;
    if (auto handled = handle_(); !handled) return core::fail(std::move(handled).error());
    return Outcome::Handled;
  }
  std::optional<TimePoint> deadline() const override { return timer_.next_deadline(); }

 private:
  core::PeriodicTimer timer_;
  Handle handle_;
};

MainLoop::MainLoop(AppState& state, tui::Terminal& terminal, core::Receiver<term::KeyEvent> keys, MainLoopHooks hooks,
                   core::Random& random, WaitUntil wait_until)
    : state_(state),
      terminal_(terminal),
      hooks_(std::move(hooks)),
      random_(random),
      wait_until_(std::move(wait_until)) {
  if (!wait_until_) {
    wait_until_ = [](core::Notifier& notifier, TimePoint deadline) {
      // The maximum stands for no deadline at all, as when no timer has been started; only a
      // signal ends that wait.
      if (deadline == TimePoint::max()) {
        notifier.wait();
      } else {
        notifier.wait_until(deadline);
      }
    };
  }
  // Filled in here because interface_tick calls draw without a test; the other hooks are tested at
  // each call.
  if (!hooks_.draw) hooks_.draw = [](tui::Frame& frame, AppState& s) { ui::draw(frame, s); };
  // One key per event lets the quit flag and the other sources be looked at between two keys.
  add_channel(std::make_unique<ChannelSource<term::KeyEvent>>(
      std::move(keys), [this](AppState&, term::KeyEvent key) { return handle_key(key); }, SourceDrain::One,
      /*ends_loop_when_gone=*/true));
}

MainLoop::~MainLoop() = default;

void MainLoop::start_timers() {
  // Keeps run from adding a second pair of timers when start_timers was already called on its own.
  if (timers_started_) return;
  timers_started_ = true;
  const TimePoint now = state_.now();
  sources_.push_back(
      std::make_unique<TimerSource>(core::PeriodicTimer(kInterfacePeriod, now), [this] { return interface_tick(); }));
  sources_.push_back(std::make_unique<TimerSource>(core::PeriodicTimer(kEnginePeriod, now), [this] {
    engine_tick();
    return core::Result<void>{};
  }));
}

core::Result<void> MainLoop::run() {
  start_timers();
  while (true) {
    if (state_.ui.should_quit) return {};
    auto pass = try_sources();
    if (!pass) return core::fail(std::move(pass).error());
    // A removal goes round again without sleeping, since that pass stopped early and sources it
    // had not reached may be ready.
    if (*pass == Pass::NoneReady) wait();
  }
}

core::Result<MainLoop::Pass> MainLoop::try_sources() {
  // Rebuilt on each pass because sources come and go. For three sources the shuffle may give 2, 0,
  // 1: if 2 is not ready and 0 handles an event, 1 is not asked until a later pass.
  order_.resize(sources_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  random_.shuffle(order_);
  for (const std::size_t index : order_) {
    auto outcome = sources_[index]->try_take(state_);
    if (!outcome) return core::fail(std::move(outcome).error());
    switch (*outcome) {
      case Outcome::NotReady:
        continue;
      case Outcome::Handled:
        return Pass::Handled;
      case Outcome::Gone: {
        // A channel with no sender left would count as ready for ever and
        // keep the loop from sleeping: it leaves the set at once.
        const bool fatal = sources_[index]->ends_loop_when_gone();
        // This destroys the source, so its flag is read beforehand. Later sources move down by
        // one, which makes the rest of order_ stale; both paths below therefore leave the pass.
        sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(index));
        if (fatal) return core::fail(std::string(kInputClosed));
        return Pass::Removed;
      }
    }
  }
  return Pass::NoneReady;
}

void MainLoop::wait() {
  std::optional<TimePoint> earliest;
  for (const auto& source : sources_) {
    // Channels offer no deadline and are skipped. With the interface tick due in 20 ms and the
    // engine tick in 1 ms, the sleep lasts at most until the engine tick.
    if (const auto deadline = source->deadline(); deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  wait_until_(*notifier_, earliest.value_or(TimePoint::max()));
}

core::Result<void> MainLoop::handle_key(const term::KeyEvent& key) {
  // A release goes past both key layers and the after_key hook.
  if (key.kind == term::KeyEventKind::Release) {
    handle_key_release(state_, key);
    return {};
  }
  return handle_key_press(key);
}

core::Result<void> MainLoop::handle_key_press(const term::KeyEvent& key) {
  // The route handler gets the route shown when the key arrived, even when
  // the global layer navigates.
  Route route_at_arrival = state_.location.current();
  handlers::KeyDisposition global =
      hooks_.global_layer ? hooks_.global_layer(state_, key) : handlers::KeyDisposition::not_consumed();
  if (global.is_failed()) return core::fail(std::move(global).error());
  if (!global.is_consumed() && hooks_.route_layer) {
    handlers::KeyDisposition routed = hooks_.route_layer(state_, std::move(route_at_arrival), key);
    if (routed.is_failed()) return core::fail(std::move(routed).error());
  }
  // Reached whether or not a layer consumed the press, but not after a layer failed.
  if (hooks_.after_key) hooks_.after_key(state_);
  return {};
}

core::Result<void> MainLoop::interface_tick() {
  // The frame shows the state as it was before this tick's pump runs.
  auto drawn = terminal_.draw([this](tui::Frame& frame) { hooks_.draw(frame, state_); });
  // A failed draw skips the state pump and ends the loop with the terminal's error.
  if (!drawn) return drawn;
  if (hooks_.on_tick) hooks_.on_tick(state_);
  return {};
}

void MainLoop::engine_tick() {
  if (hooks_.engine_tick) hooks_.engine_tick(state_);
}

}  // namespace app
