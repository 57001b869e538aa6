#pragma once
// The "loop-scheduler" thread: it replays the playing loops against the
// session clock (the output's played-frame counter) and sends each due hit
// to the main loop as a LoopTriggerCommand, which plays it like a live pad
// hit. Its timing follows the audio actually played, so loops stay in step
// with the output and stop advancing when the output does.
//
// SchedulerCore holds the logic: the thread's own copy of each scheduled
// loop, how updates change it, and one pass that sends what is due. The
// thread is a thin loop around it: drain the update channel, run a pass,
// sleep 1 ms; it ends on Shutdown, when every update sender is gone, or when
// the main loop's trigger receiver is gone.
//
// Threads: the main thread holds the update sender (in the loop manager's
// bridge) and the trigger receiver (bound to the main loop's Notifier, so
// each command wakes it); the scheduler thread alone touches its
// SchedulerCore; the output's render thread advances the counter, which the
// scheduler only loads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/thread.hpp"
#include "loops/events.hpp"

namespace audio::player {
class OutputPlayer;
}

namespace loops {

// The scheduler's record of one scheduled loop.
struct ScheduledLoop {
  std::vector<LoopEvent> events;    // its own copy, sorted by time
  std::uint64_t cycle_length = 0;   // frames; 0 = no cycle
  std::uint64_t start_position = 0; // the session clock when the cycle began
  std::size_t next_index = 0;       // the next event to send in the current cycle
  std::uint64_t cycles_completed = 0;  // cycle starts seen since registration
};

class SchedulerCore {
 public:
  // Sends one command; false when the main loop's receiver is gone.
  using Emit = std::function<bool(LoopTriggerCommand)>;
  enum class Flow { Continue, Stop };

  // Applies one update at session-clock frame `now`. Stop after Shutdown or
  // when a CycleStart for a removed loop could not be sent.
  Flow apply(SchedulerUpdate update, std::uint64_t now, const Emit& emit);

  // Sends, for every scheduled loop in slot order, the CycleStart of a cycle
  // begun since the last pass and every hit whose time has been reached.
  //
  // When exactly one new cycle began, the hits of the finished cycle that
  // were still to come go out first (the clock moves in device buffers, so a
  // pass may fall after a cycle's last hits and the wrap), then CycleStart,
  // then the new cycle's due hits. When the clock jumped over whole cycles,
  // their hits are not sent (no burst after a stall). A hit at or past the
  // loop's length is never sent; a loop of length 0 sends its hits at time 0
  // once. Stop, at once, when a send fails.
  Flow pass(std::uint64_t now, const Emit& emit);

  const std::map<std::size_t, ScheduledLoop>& loops() const { return loops_; }

 private:
  std::map<std::size_t, ScheduledLoop> loops_;
};

// The session clock as the scheduler sees it. `played_frames` is always set.
struct SessionClockSource {
  std::shared_ptr<const std::atomic<std::uint64_t>> played_frames;
  // The output's any-pad-sounding flag: held for the thread's life, never read.
  std::shared_ptr<const std::atomic<bool>> any_pad_sounding;
};

// The output player's session clock.
SessionClockSource session_clock_source(const audio::player::OutputPlayer& player);

// The thread body: runs until Shutdown, until every update sender is gone
// or until the trigger receiver is gone; then releases everything it holds.
void run_scheduler(core::Receiver<SchedulerUpdate> updates, core::Sender<LoopTriggerCommand> triggers,
                   SessionClockSource clock);

// Owns the scheduler thread: destroying it sends Shutdown on its own sender
// and joins the thread, which ends within one pass.
class SchedulerThread {
 public:
  SchedulerThread(std::jthread thread, core::Sender<SchedulerUpdate> shutdown);
  ~SchedulerThread();
  SchedulerThread(SchedulerThread&& other) noexcept = default;
  SchedulerThread& operator=(SchedulerThread&& other) noexcept;
  SchedulerThread(const SchedulerThread&) = delete;
  SchedulerThread& operator=(const SchedulerThread&) = delete;

  std::jthread::native_handle_type native_handle() { return thread_.native_handle(); }

 private:
  void stop() noexcept;

  std::jthread thread_;
  core::Sender<SchedulerUpdate> shutdown_;
};

// Starts the thread named "loop-scheduler" with the trigger sender, the
// update receiver and the clock; `shutdown` is a sender of the same update
// channel for the owner. Fails with "Failed to spawn scheduler thread" when
// the thread cannot be created.
[[nodiscard]] core::Result<SchedulerThread> spawn_scheduler(core::Sender<LoopTriggerCommand> triggers,
                                                            core::Receiver<SchedulerUpdate> updates,
                                                            core::Sender<SchedulerUpdate> shutdown,
                                                            SessionClockSource clock,
                                                            const core::ThreadStarter& spawner =
                                                                core::start_system_thread);

// What start-up keeps: the owner of the thread, the update sender for the
// loop manager's bridge and the trigger receiver for the main loop.
struct LoopScheduler {
  SchedulerThread thread;
  core::Sender<SchedulerUpdate> updates;
  core::Receiver<LoopTriggerCommand> triggers;
};

// The start-up step: makes both channels and starts the thread on the
// output's session clock. Without one it logs "No audio player available for
// loop scheduler, using fallback tracker" and runs on a counter of its own
// that stays at 0. Fails as spawn_scheduler does.
[[nodiscard]] core::Result<LoopScheduler> start_loop_scheduler(std::optional<SessionClockSource> clock,
                                                               const core::ThreadStarter& spawner =
                                                                   core::start_system_thread);

}  // namespace loops
