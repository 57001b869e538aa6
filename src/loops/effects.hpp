#pragma once
// The main thread's end of the scheduler's update channel. The loop manager
// (and the loop glue while an overdub records) expresses every change that
// concerns a scheduled loop as a list of LoopEffects and hands the list to
// SchedulerBridge::send, which turns each into its SchedulerUpdate.
//
// The bridge has no sender from the moment the manager is built until the
// scheduler thread has been started; until then, and after the thread has
// ended, messages are dropped without a report. Main thread only.

#include <optional>
#include <vector>

#include "core/channel.hpp"
#include "loops/events.hpp"

namespace loops {

// What the manager hands to the bridge: one variant per SchedulerUpdate
// variant, with the same names and payloads, so an effect is sent as it is
// (its shared event list shared, not copied).
using LoopEffect = SchedulerUpdate;
using LoopEffects = std::vector<LoopEffect>;

class SchedulerBridge {
 public:
  SchedulerBridge() = default;
  explicit SchedulerBridge(core::Sender<SchedulerUpdate> sender) : sender_(std::move(sender)) {}
  // A moved-from bridge has no sender (a moved-from std::optional would
  // still hold one, moved from).
  SchedulerBridge(SchedulerBridge&& other) noexcept : sender_(std::exchange(other.sender_, std::nullopt)) {}
  SchedulerBridge& operator=(SchedulerBridge&& other) noexcept {
    if (this != &other) sender_ = std::exchange(other.sender_, std::nullopt);
    return *this;
  }
  SchedulerBridge(const SchedulerBridge&) = delete;
  SchedulerBridge& operator=(const SchedulerBridge&) = delete;

  // Installs the update channel's sender once the scheduler runs.
  void connect(core::Sender<SchedulerUpdate> sender) { sender_ = std::move(sender); }
  bool is_connected() const { return sender_.has_value(); }

  // Sends the effects in list order. Without a sender, or for an empty list,
  // nothing happens; a send that fails (the thread has ended) drops that
  // message and the next is still sent.
  void send(LoopEffects effects) const;

 private:
  std::optional<core::Sender<SchedulerUpdate>> sender_;
};

}  // namespace loops
