#pragma once
// The messages between the main thread and the loop-scheduler thread:
// SchedulerUpdate (main thread → scheduler: which loops play, with which
// events) and LoopTriggerCommand (scheduler → main loop: a hit is due, a
// cycle began). Both travel through unbounded core::Channels; nothing is
// answered. Event lists travel as shared immutable lists, which the
// scheduler copies on arrival, so the main thread may drop or replace its
// own at any time. Plain values, moved between threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "loops/state.hpp"

namespace loops {

struct SchedulerUpdate {
  // Starts the slot's loop (or restarts it when it is already scheduled) at
  // the current session clock. With `phase_from`, and while the scheduler
  // plays that slot with a non-zero length, the loop takes that slot's start
  // instead, so a loop whose length divides the other's keeps in phase with
  // it; hits at or before the current position then wait for the next cycle.
  struct Register {
    SharedEvents events;  // sorted by time
    std::size_t slot = 0;
    std::uint64_t length = 0;  // frames; 0 = no cycle
    std::optional<std::size_t> phase_from;
  };
  // Stops the slot's loop.
  struct Remove {
    std::size_t slot = 0;
  };
  // The session's master cycle was set; the scheduler ignores it.
  struct SetMasterCycle {
    std::uint64_t length = 0;
    std::uint32_t sample_rate = 0;
  };
  // Ends the thread once the updates already queued are applied and one more
  // pass has run.
  struct Shutdown {};
  // Adds one hit to a scheduled loop.
  struct InsertEvent {
    LoopEvent event;
    std::size_t slot = 0;
  };
  // New events for a scheduled loop, keeping its phase.
  struct ReplaceEvents {
    SharedEvents events;
    std::size_t slot = 0;
  };
  // New events and cycle length for a scheduled loop.
  struct ReplaceEventsAndLength {
    SharedEvents events;
    std::size_t slot = 0;
    std::uint64_t length = 0;
  };
  using Variant = std::variant<Register, Remove, SetMasterCycle, Shutdown, InsertEvent, ReplaceEvents,
                               ReplaceEventsAndLength>;

  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, SchedulerUpdate> && std::is_constructible_v<Variant, U &&>)
  SchedulerUpdate(U&& update) : value(std::forward<U>(update)) {}  // implicit: a message is sent as it is

  // The slot the message concerns; none for SetMasterCycle and Shutdown.
  std::optional<std::size_t> slot() const;

  Variant value;
};

struct LoopTriggerCommand {
  // A hit of a scheduled loop is due now.
  struct Event {
    std::size_t slot = 0;  // 0 to 9
    std::uint8_t pad_index = 0;
    std::uint8_t velocity = 0;
    std::optional<std::uint8_t> chop_index;

    friend bool operator==(const Event&, const Event&) = default;
  };
  // The loop began a new cycle; also sent when a scheduled loop is removed.
  struct CycleStart {
    std::size_t slot = 0;

    friend bool operator==(const CycleStart&, const CycleStart&) = default;
  };
  using Variant = std::variant<Event, CycleStart>;

  template <typename C>
    requires(!std::is_same_v<std::remove_cvref_t<C>, LoopTriggerCommand> && std::is_constructible_v<Variant, C &&>)
  LoopTriggerCommand(C&& command) : value(std::forward<C>(command)) {}  // implicit: a command is sent as it is

  friend bool operator==(const LoopTriggerCommand&, const LoopTriggerCommand&) = default;

  Variant value;
};

}  // namespace loops
