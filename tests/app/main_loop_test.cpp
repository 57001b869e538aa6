// The main loop driven by fake sources, the fake clock and a seeded
// shuffle: no test sleeps. The waiter that stands in for the Notifier moves
// the fake clock to the deadline it is given, as a real wait would end there.

#include "app/main_loop.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/tui_print.hpp"
#include "tui/memory_backend.hpp"

namespace {

using namespace std::chrono_literals;
using app::MainLoop;
using app::handlers::KeyDisposition;
using TimePoint = std::chrono::steady_clock::time_point;

term::KeyEvent key(char32_t c, term::KeyEventKind kind = term::KeyEventKind::Press) {
  return term::KeyEvent{term::KeyCode::character(c), term::KeyModifiers::None, kind};
}

// A dummy payload for the sources other modules plug in.
struct Ping {
  int n = 0;
};

class Rig {
 public:
  Rig() {
    auto backend = std::make_unique<tui::MemoryBackend>(tui::Size{80, 24});
    backend_ = backend.get();
    terminal_.emplace(*tui::Terminal::create(std::move(backend)));
    auto [tx, rx] = core::channel<term::KeyEvent>();
    keys_tx.emplace(std::move(tx));
    keys_rx_.emplace(std::move(rx));
  }

  app::AppState& state() { return fixture_.state(); }
  test_support::FakeClock& clock() { return *fixture_.fake_clock(); }
  tui::MemoryBackend& backend() { return *backend_; }

  // The loop over the rig's terminal and key channel. Every wait moves the
  // clock to its deadline and is recorded; `passes` counts try_sources calls.
  std::unique_ptr<MainLoop> loop(app::MainLoopHooks hooks, std::size_t pass_limit = 100'000) {
    random_ = std::make_unique<PassCountingRandom>(state(), pass_limit);
    return std::make_unique<MainLoop>(state(), *terminal_, std::move(*keys_rx_), std::move(hooks), *random_,
                                      [this](core::Notifier&, TimePoint deadline) {
                                        waits.push_back(deadline);
                                        if (deadline > clock().now()) clock().set_now(deadline);
                                      });
  }
  std::size_t passes() const { return random_->passes; }

  std::optional<core::Sender<term::KeyEvent>> keys_tx;
  std::vector<TimePoint> waits;

 private:
  // Each pass of the loop shuffles its sources once, and a shuffle asks for
  // numbers with upper ends falling by one (n - 1 down to 1): a call whose
  // upper end does not fall begins the next pass. After `limit` passes it
  // sets the quit flag, so a loop that spins ends (and fails its test)
  // instead of hanging.
  struct PassCountingRandom final : core::Random {
    PassCountingRandom(app::AppState& s, std::size_t pass_limit) : state(s), limit(pass_limit) {}
    std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override {
      if (hi >= previous_hi && ++passes >= limit) state.ui.should_quit = true;
      previous_hi = hi;
      return seeded.uniform_int(lo, hi);
    }
    float uniform_float(float lo, float hi) override { return seeded.uniform_float(lo, hi); }
    app::AppState& state;
    std::size_t limit;
    std::size_t passes = 0;
    std::int64_t previous_hi = 0;
    core::SeededRandom seeded{7};
  };

  test_support::AppStateFixture fixture_;
  tui::MemoryBackend* backend_ = nullptr;
  std::optional<tui::Terminal> terminal_;
  std::optional<core::Receiver<term::KeyEvent>> keys_rx_;
  std::unique_ptr<PassCountingRandom> random_;
};

TEST(app_main_loop, QuitEndsTheLoopBeforeAnyQueuedEvent) {
  Rig rig;
  std::vector<std::string> handled;
  auto [pings_tx, pings_rx] = core::channel<Ping>();
  for (int i = 0; i < 3; ++i) {
    rig.keys_tx->send(key(U'a'));
    pings_tx.send(Ping{i});
  }
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState& s, const term::KeyEvent&) {
    handled.push_back("key");
    s.ui.should_quit = true;
    return KeyDisposition::consumed();
  };
  hooks.on_tick = [&](app::AppState&) { handled.push_back("tick"); };
  auto loop = rig.loop(std::move(hooks));
  loop->add_source<Ping>(std::move(pings_rx), [&](app::AppState& s, Ping) {
    handled.push_back("ping");
    s.ui.should_quit = true;
  });
  ASSERT_TRUE(loop->run());
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_TRUE(rig.waits.empty());
}

TEST(app_main_loop, TheRouteHandlerGetsTheRouteShownWhenTheKeyArrived) {
  Rig rig;
  rig.keys_tx->send(key(U'x'));
  rig.keys_tx->send(key(U'x', term::KeyEventKind::Repeat));
  std::vector<std::string> calls;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState& s, const term::KeyEvent& k) {
    calls.push_back("global " + term::to_string(k.kind));
    s.location.navigate(app::Route::modal(app::ModalRoute::Help));
    return KeyDisposition::not_consumed();
  };
  hooks.route_layer = [&](app::AppState& s, app::Route route, const term::KeyEvent&) {
    calls.push_back("route " + route.path());
    if (calls.size() >= 4) s.ui.should_quit = true;
    return KeyDisposition::not_consumed();
  };
  hooks.after_key = [&](app::AppState&) { calls.push_back("after"); };
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  // A repeat runs the same path as a press; after a key the route handler
  // did not consume, the onboarding check runs all the same.
  EXPECT_EQ(calls, (std::vector<std::string>{"global press", "route /pads/0", "after", "global repeat",
                                             "route /help", "after"}));
}

TEST(app_main_loop, AConsumedKeyStopsAtTheGlobalLayer) {
  Rig rig;
  rig.keys_tx->send(key(U'x'));
  std::vector<std::string> calls;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState& s, const term::KeyEvent&) {
    calls.push_back("global");
    s.ui.should_quit = true;
    return KeyDisposition::consumed();
  };
  hooks.route_layer = [&](app::AppState&, app::Route, const term::KeyEvent&) {
    calls.push_back("route");
    return KeyDisposition::consumed();
  };
  hooks.after_key = [&](app::AppState&) { calls.push_back("after"); };
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  EXPECT_EQ(calls, (std::vector<std::string>{"global", "after"}));
}

TEST(app_main_loop, AReleaseReachesNoKeyLayerAndNoOnboardingCheck) {
  Rig rig;
  rig.keys_tx->send(key(U'a', term::KeyEventKind::Release));
  int layer_calls = 0;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState&, const term::KeyEvent&) {
    ++layer_calls;
    return KeyDisposition::not_consumed();
  };
  hooks.route_layer = [&](app::AppState&, app::Route, const term::KeyEvent&) {
    ++layer_calls;
    return KeyDisposition::not_consumed();
  };
  hooks.after_key = [&](app::AppState&) { ++layer_calls; };
  hooks.on_tick = [](app::AppState& s) { s.ui.should_quit = true; };
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  EXPECT_EQ(layer_calls, 0);
}

TEST(app_main_loop, AKeyLayerErrorEndsTheLoopUnchanged) {
  struct Case {
    std::string_view name;
    bool global_fails;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"global layer fails", true, {"global"}},
      {"route handler fails", false, {"global", "route"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.keys_tx->send(key(U'x'));
    rig.keys_tx->send(key(U'y'));
    const core::Error failure = core::Error("no such slot").context("Failed to handle key");
    std::vector<std::string> calls;
    app::MainLoopHooks hooks;
    hooks.global_layer = [&](app::AppState&, const term::KeyEvent&) -> KeyDisposition {
      calls.push_back("global");
      if (c.global_fails) return std::unexpected(failure);
      return KeyDisposition::not_consumed();
    };
    hooks.route_layer = [&](app::AppState&, app::Route, const term::KeyEvent&) -> KeyDisposition {
      calls.push_back("route");
      return std::unexpected(failure);
    };
    hooks.after_key = [&](app::AppState&) { calls.push_back("after"); };
    auto ran = rig.loop(std::move(hooks))->run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), failure);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(app_main_loop, TheInterfaceTickDrawsAFrameThenRunsThePump) {
  Rig rig;
  std::vector<std::string> calls;
  app::MainLoopHooks hooks;
  hooks.draw = [&](tui::Frame& frame, app::AppState& s) {
    calls.push_back(fmt::format("draw at tick {}", s.ui.tick_count));
    frame.buffer().set_string(0, 0, "hello", {});
  };
  hooks.on_tick = [&](app::AppState& s) {
    calls.push_back("pump");
    if (++s.ui.tick_count == 2) s.ui.should_quit = true;
  };
  const TimePoint start = rig.clock().now();
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  EXPECT_EQ(calls, (std::vector<std::string>{"draw at tick 0", "pump", "draw at tick 1", "pump"}));
  EXPECT_EQ(rig.clock().now() - start, 2 * MainLoop::kInterfacePeriod);
  EXPECT_NE(rig.backend().written().find("hello"), std::string::npos);
  // The draw cycle hides the cursor after the changed cells.
  EXPECT_NE(rig.backend().last_write().find("\x1b[?25l"), std::string::npos);
}

TEST(app_main_loop, AFailedFrameWriteEndsTheLoopWithoutThePump) {
  Rig rig;
  rig.backend().fail_writes(core::Error("Broken pipe (os error 32)"));
  bool pumped = false;
  app::MainLoopHooks hooks;
  hooks.on_tick = [&](app::AppState&) { pumped = true; };
  auto ran = rig.loop(std::move(hooks))->run();
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().full_message().find("Broken pipe (os error 32)"), std::string::npos);
  EXPECT_FALSE(pumped);
}

TEST(app_main_loop, ABusyHandlerIsFollowedByOneInterfaceTick) {
  Rig rig;
  const TimePoint start = rig.clock().now();
  rig.keys_tx->send(key(U'x'));
  std::vector<TimePoint> ticks;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState&, const term::KeyEvent&) {
    rig.clock().advance(100ms);  // three periods of work
    return KeyDisposition::consumed();
  };
  hooks.on_tick = [&](app::AppState& s) {
    ticks.push_back(rig.clock().now());
    if (ticks.size() == 2) s.ui.should_quit = true;
  };
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  // The late ticks collapse into one, taken at once; the next is due a full
  // period after that one was taken.
  EXPECT_EQ(ticks, (std::vector<TimePoint>{start + 100ms, start + 133ms}));
}

TEST(app_main_loop, TheWaitEndsAtTheEarliestTimer) {
  Rig rig;
  const TimePoint start = rig.clock().now();
  int engine_ticks = 0;
  app::MainLoopHooks hooks;
  hooks.engine_tick = [&](app::AppState&) { ++engine_ticks; };
  hooks.on_tick = [](app::AppState& s) { s.ui.should_quit = true; };
  ASSERT_TRUE(rig.loop(std::move(hooks))->run());
  ASSERT_GE(rig.waits.size(), 2u);
  EXPECT_EQ(rig.waits[0], start + 2ms);
  EXPECT_EQ(rig.waits[1], start + 4ms);
  // 16 engine ticks fall due before the interface tick at 33 ms; the one at
  // 32 ms and the interface tick are the last.
  EXPECT_EQ(engine_ticks, 16);
}

TEST(app_main_loop, WithNoKeySenderLeftTheLoopEndsAfterTheQueuedKeys) {
  Rig rig;
  rig.keys_tx->send(key(U'a'));
  rig.keys_tx->send(key(U'b'));
  rig.keys_tx.reset();  // the input thread ended
  std::string typed;
  app::MainLoopHooks hooks;
  hooks.global_layer = [&](app::AppState&, const term::KeyEvent& k) {
    typed += static_cast<char>(k.code.value());
    return KeyDisposition::consumed();
  };
  auto loop = rig.loop(std::move(hooks), /*pass_limit=*/50);
  auto ran = loop->run();
  ASSERT_FALSE(ran) << "the loop ran on without terminal input";
  EXPECT_EQ(ran.error().message(), "Terminal input closed");
  EXPECT_EQ(typed, "ab");
  EXPECT_LT(rig.passes(), 50u);
}

TEST(app_main_loop, AChannelWithNoSenderLeftIsDroppedAndTheLoopSleeps) {
  Rig rig;
  const TimePoint start = rig.clock().now();
  auto [midi_tx, midi_rx] = core::channel<Ping>();
  midi_tx.send(Ping{1});
  { auto gone = std::move(midi_tx); }  // the MIDI callback's sender is gone
  std::vector<int> pings;
  int ticks = 0;
  app::MainLoopHooks hooks;
  hooks.on_tick = [&](app::AppState& s) {
    if (++ticks == 2) s.ui.should_quit = true;
  };
  auto loop = rig.loop(std::move(hooks), /*pass_limit=*/1000);
  loop->add_source<Ping>(std::move(midi_rx), [&](app::AppState&, Ping p) { pings.push_back(p.n); });
  ASSERT_TRUE(loop->run());
  EXPECT_EQ(pings, std::vector<int>{1});  // what was sent before still arrives
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(loop->source_count(), 3u);  // keys and the two timers
  ASSERT_FALSE(rig.waits.empty());
  EXPECT_EQ(rig.waits.front(), start + 2ms);  // the first wait blocks until the engine tick
  EXPECT_LT(rig.passes(), 1000u) << "the loop spun instead of sleeping";
}

TEST(app_main_loop, ADrainingSourceTakesEveryWaitingMessageInOneEvent) {
  Rig rig;
  auto [tx, rx] = core::channel<Ping>();
  for (int i = 0; i < 4; ++i) tx.send(Ping{i});
  std::vector<std::string> events;
  app::MainLoopHooks hooks;
  hooks.engine_tick = [&](app::AppState&) { events.push_back("engine"); };
  hooks.on_tick = [](app::AppState& s) { s.ui.should_quit = true; };
  auto loop = rig.loop(std::move(hooks));
  loop->add_source<Ping>(
      std::move(rx), [&](app::AppState&, Ping p) { events.push_back(fmt::format("ping {}", p.n)); },
      app::SourceDrain::AllWaiting);
  ASSERT_TRUE(loop->run());
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"ping 0", "ping 1", "ping 2", "ping 3"}));
}

TEST(app_main_loop, TheShuffleDecidesAmongReadySources) {
  // A key and a ping are both waiting; which goes first follows the random
  // source alone, and over several seeds both orders occur.
  std::set<std::string> firsts;
  for (std::uint64_t seed = 0; seed < 16; ++seed) {
    test_support::AppStateFixture fixture;
    auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>());
    auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
    auto [pings_tx, pings_rx] = core::channel<Ping>();
    keys_tx.send(key(U'k'));
    pings_tx.send(Ping{});
    std::string first;
    app::MainLoopHooks hooks;
    hooks.global_layer = [&](app::AppState& s, const term::KeyEvent&) {
      if (first.empty()) first = "key";
      s.ui.should_quit = true;
      return KeyDisposition::consumed();
    };
    core::SeededRandom random(seed);
    MainLoop loop(fixture.state(), terminal, std::move(keys_rx), std::move(hooks), random,
                  [](core::Notifier&, TimePoint) {});
    loop.add_source<Ping>(std::move(pings_rx), [&](app::AppState&, Ping) {
      if (first.empty()) first = "ping";
    });
    ASSERT_TRUE(loop.run());
    firsts.insert(first);
  }
  EXPECT_EQ(firsts, (std::set<std::string>{"key", "ping"}));
}

}  // namespace
