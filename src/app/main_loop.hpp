#pragma once
// The main loop: the spine of the interactive program. It waits on its
// sources at once and handles one event at a time, to completion, until the
// quit flag is set or an error ends it:
//   - key events from the input thread (press and repeat through the key
//     layers, release through the performance-effect release rule);
//   - further channels that other modules plug in (loop-trigger commands,
//     MIDI events, ...), each with its handler;
//   - the interface tick (33 ms): draw one frame, then the state pump;
//   - the engine tick (2 ms).
//
// Choosing: every pass tries the sources in an order shuffled afresh
// through the random seam and takes the first one that is ready; no source
// has priority. When none is ready the loop sleeps on one Notifier, which
// every channel signals, until the earliest timer deadline. Timers are
// delay-based (core::PeriodicTimer): ticks that fall due while a handler is
// busy collapse into one.
//
// A channel whose senders are all gone (and whose queue is drained) is
// removed from the set at its first failed receive, so it cannot keep the
// loop awake. When that channel is the key channel the terminal's input has
// died and nothing could ever end the loop, so it ends with the error
// "Terminal input closed" (the error path then restores the terminal).
//
// The quit flag is tested only before an event is taken, so a handler that
// sets it finishes its event and nothing further is taken.
//
// Main thread only; the loop holds references to the state and the terminal
// for its life.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/notifier.hpp"
#include "core/periodic_timer.hpp"
#include "core/random.hpp"
#include "term/key.hpp"
#include "tui/frame.hpp"
#include "tui/terminal.hpp"

namespace app {

// What the loop calls; an empty hook does nothing (an empty key layer does
// not consume the key; an empty draw draws the real frame, ui::draw).
struct MainLoopHooks {
  using KeyLayer = std::function<handlers::KeyDisposition(AppState&, const term::KeyEvent&)>;
  using RouteLayer = std::function<handlers::KeyDisposition(AppState&, Route, const term::KeyEvent&)>;
  using StateHook = std::function<void(AppState&)>;
  using Draw = std::function<void(tui::Frame&, AppState&)>;

  KeyLayer global_layer;  // the global key layer
  RouteLayer route_layer;  // the handler of a route, given the route current when the key arrived
  StateHook after_key;     // the onboarding progress check after a handled press
  StateHook engine_tick;   // the 2 ms tick
  StateHook on_tick;       // the interface tick's state pump, after the frame
  Draw draw;               // one frame
};

// Whether a plugged-in channel source takes one message per event or, after
// the first, every message already waiting (without blocking).
enum class SourceDrain : std::uint8_t { One, AllWaiting };

class MainLoop {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Blocks until `notifier` is signalled or `deadline` (on the state's
  // clock) has passed. The default waits on the notifier itself.
  using WaitUntil = std::function<void(core::Notifier& notifier, TimePoint deadline)>;

  static constexpr std::chrono::milliseconds kInterfacePeriod{33};
  static constexpr std::chrono::milliseconds kEnginePeriod{2};
  static constexpr std::string_view kInputClosed = "Terminal input closed";

  // `state`, `terminal` and `random` must outlive the loop.
  MainLoop(AppState& state, tui::Terminal& terminal, core::Receiver<term::KeyEvent> keys, MainLoopHooks hooks,
           core::Random& random, WaitUntil wait_until = {});
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Plugs in a channel and its handler, which cannot end the loop. REQUIRES:
  // before run().
  template <typename T>
  void add_source(core::Receiver<T> receiver, std::function<void(AppState&, T)> handle,
                  SourceDrain drain = SourceDrain::One) {
    add_channel(std::make_unique<ChannelSource<T>>(
        std::move(receiver),
        [handle = std::move(handle)](AppState& state, T message) -> core::Result<void> {
          handle(state, std::move(message));
          return {};
        },
        drain, /*ends_loop_when_gone=*/false));
  }

  // Creates the timers (the interface tick first, then the engine tick, each
  // due one period from now) and runs until the quit flag is set (success)
  // or a key layer, the terminal or the key channel fails (that error).
  [[nodiscard]] core::Result<void> run();

  // The pieces of run(), for tests and benchmarks.
  enum class Pass : std::uint8_t {
    Handled,    // an event was taken and handled
    Removed,    // a source whose senders are gone was removed
    NoneReady,  // nothing was ready
  };
  void start_timers();
  // One pass over the sources in a fresh random order.
  [[nodiscard]] core::Result<Pass> try_sources();
  // Sleeps until some source may be ready: a channel signals, or the
  // earliest timer falls due.
  void wait();
  std::size_t source_count() const { return sources_.size(); }

 private:
  enum class Outcome : std::uint8_t { NotReady, Handled, Gone };

  class Source {
   public:
    virtual ~Source() = default;
    virtual core::Result<Outcome> try_take(AppState& state) = 0;
    virtual std::optional<TimePoint> deadline() const { return std::nullopt; }
    virtual bool ends_loop_when_gone() const { return false; }
  };

  template <typename T>
  class ChannelSource final : public Source {
   public:
    using Handle = std::function<core::Result<void>(AppState&, T)>;
    ChannelSource(core::Receiver<T> receiver, Handle handle, SourceDrain drain, bool ends_loop_when_gone)
        : receiver_(std::move(receiver)), handle_(std::move(handle)), drain_(drain), ends_loop_(ends_loop_when_gone) {}

    void attach(std::shared_ptr<core::Notifier> notifier) { receiver_.attach(std::move(notifier)); }

    core::Result<Outcome> try_take(AppState& state) override {
      auto message = receiver_.try_recv();
      if (!message) return message.error() == core::RecvError::Empty ? Outcome::NotReady : Outcome::Gone;
      if (auto handled = handle_(state, std::move(*message)); !handled) return core::fail(std::move(handled).error());
      while (drain_ == SourceDrain::AllWaiting) {
        auto next = receiver_.try_recv();
        if (!next) break;  // none waiting, or gone: the next pass sees it
        if (auto handled = handle_(state, std::move(*next)); !handled) return core::fail(std::move(handled).error());
      }
      return Outcome::Handled;
    }
    bool ends_loop_when_gone() const override { return ends_loop_; }

   private:
    core::Receiver<T> receiver_;
    Handle handle_;
    SourceDrain drain_;
    bool ends_loop_;
  };

  class TimerSource;

  template <typename T>
  void add_channel(std::unique_ptr<ChannelSource<T>> source) {
    source->attach(notifier_);
    sources_.push_back(std::move(source));
  }

  core::Result<void> handle_key(const term::KeyEvent& key);
  core::Result<void> handle_key_press(const term::KeyEvent& key);
  core::Result<void> interface_tick();
  void engine_tick();

  AppState& state_;
  tui::Terminal& terminal_;
  MainLoopHooks hooks_;
  core::Random& random_;
  WaitUntil wait_until_;
  std::shared_ptr<core::Notifier> notifier_ = std::make_shared<core::Notifier>();
  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<std::size_t> order_;  // reused by every pass
  bool timers_started_ = false;
};

}  // namespace app
