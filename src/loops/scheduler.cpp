/*
 * Keeps a timeline for each registered slot and turns the session clock into hits and cycle
 * starts. Updates reach SchedulerCore::apply, which changes the loops through Applier;
 * SchedulerCore::pass then compares each loop with the clock and emits what has come due. Both
 * rely on next_index and cycles_completed, which record how far a loop has been sent, and on event
 * lists sorted by time. run_scheduler calls both on one thread, so the loops need no lock. A
 * failed emit, a Shutdown or a disconnected update channel ends that thread.
 */
#include "loops/scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "audio/player/output_player.hpp"
#include "core/saturating.hpp"
#include "logging/log.hpp"

namespace loops {
namespace {

constexpr logging::Logger kLog{"velko_sampler::loops::scheduler"};

using Update = SchedulerUpdate;
using Flow = SchedulerCore::Flow;

constexpr std::chrono::milliseconds kPassPeriod{1};

// The number of events at or before `phase`.
std::size_t count_at_or_before(const std::vector<LoopEvent>& events, std::uint64_t phase) {
  // The binary search needs the events sorted by time. For times 0, 100, 100, 200 and phase 100
  // the count is 3, the index of the first later hit.
  const auto after = std::upper_bound(events.begin(), events.end(), phase, [](std::uint64_t t, const LoopEvent& e) {
    return t < e.timestamp_samples;
  });
  return static_cast<std::size_t>(after - events.begin());
}

// Cycle count and next event of `loop` at `now` for its current length, so
// that hits at or before the current position wait for the next cycle.
void derive_position(ScheduledLoop& loop, std::uint64_t now) {
  if (loop.cycle_length == 0) return;
  // Saturates to 0 when the clock reads before the start. With start 1000, length 1000 and now
  // 3500, elapsed is 2500: two cycles completed and a phase of 500.
  const std::uint64_t elapsed = core::saturating_sub(now, loop.start_position);
  loop.cycles_completed = elapsed / loop.cycle_length;
  loop.next_index = count_at_or_before(loop.events, elapsed % loop.cycle_length);
}

LoopTriggerCommand::Event hit(std::size_t slot, const LoopEvent& event) {
  return LoopTriggerCommand::Event{slot, event.pad_index, event.velocity, event.chop_index};
}

struct Applier {
  std::map<std::size_t, ScheduledLoop>& loops;
  std::uint64_t now;
  const SchedulerCore::Emit& emit;

  ScheduledLoop* find(std::size_t slot) {
    const auto it = loops.find(slot);
    return it == loops.end() ? nullptr : &it->second;
  }

  Flow operator()(Update::Register& update) {
    // Without a reference the loop starts now with nothing sent, so a hit at frame 0 goes out in
    // the next pass. The first cycle has no CycleStart of its own.
    ScheduledLoop loop{events_of(update.events), update.length, now, 0, 0};
    if (update.phase_from) {
      // The reference is read before the insertion below, so a slot may take its phase from the
      // very loop it replaces.
      const ScheduledLoop* reference = find(*update.phase_from);
      if (reference != nullptr && reference->cycle_length != 0) {
        loop.start_position = reference->start_position;
        derive_position(loop, now);
      }
    }
    loops.insert_or_assign(update.slot, std::move(loop));
    return Flow::Continue;
  }

  Flow operator()(Update::Remove& update) {
    // Only a slot that held a loop emits a CycleStart on removal.
    if (loops.erase(update.slot) == 0) return Flow::Continue;
    return emit(LoopTriggerCommand::CycleStart{update.slot}) ? Flow::Continue : Flow::Stop;
  }

  Flow operator()(Update::SetMasterCycle&) { return Flow::Continue; }

  Flow operator()(Update::Shutdown&) { return Flow::Stop; }

  Flow operator()(Update::InsertEvent& update) {
    ScheduledLoop* loop = find(update.slot);
    if (loop == nullptr) return Flow::Continue;
    // The new hit goes after those of equal time, which keeps the list sorted and equal hits in
    // order of arrival.
    const std::size_t at = count_at_or_before(loop->events, update.event.timestamp_samples);
    loop->events.insert(loop->events.begin() + static_cast<std::ptrdiff_t>(at), update.event);
    // A hit inserted at or before the next one to send belongs to the part
    // of the cycle already played: it sounds from the next cycle on, and the
    // hits already sent are not sent again.
    if (at <= loop->next_index) ++loop->next_index;
    return Flow::Continue;
  }

  Flow operator()(Update::ReplaceEvents& update) {
    ScheduledLoop* loop = find(update.slot);
    if (loop == nullptr) return Flow::Continue;
    loop->events = events_of(update.events);
    const std::uint64_t phase =
        loop->cycle_length == 0 ? 0 : core::saturating_sub(now, loop->start_position) % loop->cycle_length;
    // cycles_completed stays as it was, unlike in derive_position, so a cycle boundary crossed
    // since the last pass still gets its CycleStart there.
    loop->next_index = count_at_or_before(loop->events, phase);
    return Flow::Continue;
  }

  Flow operator()(Update::ReplaceEventsAndLength& update) {
    ScheduledLoop* loop = find(update.slot);
    if (loop == nullptr) return Flow::Continue;
    loop->events = events_of(update.events);
    loop->cycle_length = update.length;
    // The cycle count depends on the length and must be worked out again. At 2500 frames, going
    // from length 1000 to 2000 turns the count from 2 into 1; a stale 2 would hold back the next
    // CycleStart until frame 6000.
    derive_position(*loop, now);
    return Flow::Continue;
  }
};

// Sends the remaining hits of a finished cycle that lie inside it.
bool finish_cycle(std::size_t slot, ScheduledLoop& loop, const SchedulerCore::Emit& emit) {
  while (loop.next_index < loop.events.size() && loop.events[loop.next_index].timestamp_samples < loop.cycle_length) {
    if (!emit(hit(slot, loop.events[loop.next_index]))) return false;
    ++loop.next_index;
  }
  return true;
}

std::uint64_t read(const SessionClockSource& clock) { return clock.played_frames->load(std::memory_order_acquire); }

}  // namespace

// ---- SchedulerCore -----------------------------------------------------------

Flow SchedulerCore::apply(SchedulerUpdate update, std::uint64_t now, const Emit& emit) {
  return std::visit(Applier{loops_, now, emit}, update.value);
}

// Sends each loop's due hits in time order. A late pass catches up within the cycle, because
// next_index rather than the time of the last pass marks where to go on.
Flow SchedulerCore::pass(std::uint64_t now, const Emit& emit) {
  for (auto& [slot, loop] : loops_) {
    std::uint64_t phase = 0;
    if (loop.cycle_length != 0) {
      const std::uint64_t elapsed = core::saturating_sub(now, loop.start_position);
      const std::uint64_t cycle = elapsed / loop.cycle_length;
      phase = elapsed % loop.cycle_length;
      if (cycle > loop.cycles_completed) {
        // The tail of the old cycle is sent only when a single boundary was crossed. After a
        // longer stall, say from count 2 to cycle 5, the missed hits are dropped instead of
        // sounding in a burst, and one CycleStart stands for all the boundaries.
        if (cycle == loop.cycles_completed + 1 && !finish_cycle(slot, loop, emit)) return Flow::Stop;
        loop.cycles_completed = cycle;
        loop.next_index = 0;
        // Must come after the old cycle's tail and before the new cycle's first hits, so that the
        // receiver can tell the cycles apart.
        if (!emit(LoopTriggerCommand::CycleStart{slot})) return Flow::Stop;
      }
    }
    while (loop.next_index < loop.events.size() && loop.events[loop.next_index].timestamp_samples <= phase) {
      if (!emit(hit(slot, loop.events[loop.next_index]))) return Flow::Stop;
      // Advanced only after a successful emit, so the index counts hits that were really handed
      // over.
      ++loop.next_index;
    }
  }
  return Flow::Continue;
}

// ---- The thread --------------------------------------------------------------

SessionClockSource session_clock_source(const audio::player::OutputPlayer& player) {
  const audio::player::SessionClock clock = player.session_clock();
  return SessionClockSource{clock.played_frames, clock.any_pad_sounding};
}

void run_scheduler(core::Receiver<SchedulerUpdate> updates, core::Sender<LoopTriggerCommand> triggers,
                   SessionClockSource clock) {
  SchedulerCore core;
  const SchedulerCore::Emit emit = [&triggers](LoopTriggerCommand command) {
    return triggers.send(std::move(command));
  };
  // A flag instead of an immediate return: after a stop the queue is still drained and one last
  // pass runs.
  bool running = true;
  for (;;) {
    for (;;) {
      std::expected<SchedulerUpdate, core::RecvError> update = updates.try_recv();
      if (!update) {
        if (update.error() == core::RecvError::Disconnected) running = false;
        break;
      }
      // The clock is read anew for each update, so a loop registered without a reference starts at
      // the frame where its update is applied.
      if (core.apply(std::move(*update), read(clock), emit) == Flow::Stop) running = false;
    }
    if (core.pass(read(clock), emit) == Flow::Stop) running = false;
    if (!running) return;
    std::this_thread::sleep_for(kPassPeriod);
  }
}

SchedulerThread::SchedulerThread(std::jthread thread, core::Sender<SchedulerUpdate> shutdown)
    : thread_(std::move(thread)), shutdown_(std::move(shutdown)) {}

SchedulerThread::~SchedulerThread() { stop(); }

SchedulerThread& SchedulerThread::operator=(SchedulerThread&& other) noexcept {
  if (this != &other) {
    // The old worker must end before its handle and its sender are overwritten, since stop needs
    // both.
    stop();
    thread_ = std::move(other.thread_);
    shutdown_ = std::move(other.shutdown_);
  }
  return *this;
}

// Does nothing once the thread was joined or moved away, so repeated calls are harmless. The
// Shutdown has to precede the join, because the worker looks at no stop token and would otherwise
// keep running.
void SchedulerThread::stop() noexcept {
  if (!thread_.joinable()) return;
  (void)shutdown_.send(Update::Shutdown{});
  thread_.join();
}

core::Result<SchedulerThread> spawn_scheduler(core::Sender<LoopTriggerCommand> triggers,
                                              core::Receiver<SchedulerUpdate> updates,
                                              core::Sender<SchedulerUpdate> shutdown, SessionClockSource clock,
                                              const core::ThreadStarter& starter) {
  // The worker owns its channel ends and its share of the clock, so they are released when
  // run_scheduler returns.
  core::Result<std::jthread> thread = core::try_spawn_thread(
      {"loop-scheduler", "scheduler"},
      [updates = std::move(updates), triggers = std::move(triggers), clock = std::move(clock)]() mutable {
        run_scheduler(std::move(updates), std::move(triggers), std::move(clock));
      },
      starter);
  if (!thread) return core::fail(std::move(thread).error());
  return SchedulerThread(std::move(*thread), std::move(shutdown));
}

core::Result<LoopScheduler> start_loop_scheduler(std::optional<SessionClockSource> clock,
                                                 const core::ThreadStarter& spawner) {
  auto [update_sender, update_receiver] = core::channel<SchedulerUpdate>();
  auto [trigger_sender, trigger_receiver] = core::channel<LoopTriggerCommand>();
  if (!clock) {
    kLog.warn("No audio player available for loop scheduler, using fallback tracker");
    clock = SessionClockSource{std::make_shared<std::atomic<std::uint64_t>>(0),
                               std::make_shared<std::atomic<bool>>(false)};
  }
  // update_sender is copied here, not moved: one copy lets SchedulerThread send its Shutdown, the
  // other goes to the caller below.
  core::Result<SchedulerThread> thread =
      spawn_scheduler(std::move(trigger_sender), std::move(update_receiver), update_sender, std::move(*clock), spawner);
  if (!thread) return core::fail(std::move(thread).error());
  return LoopScheduler{std::move(*thread), std::move(update_sender), std::move(trigger_receiver)};
}

}  // namespace loops
