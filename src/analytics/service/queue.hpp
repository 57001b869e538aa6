#pragma once
// The channel between the analytics entry points and the worker, with a
// bound on what may wait in it. The worker uploads one request at a time,
// each for up to its request time-out, so a stalled service would let an
// unbounded channel grow for the whole run; at most `capacity` messages
// wait here, and a post beyond that is refused (the message is dropped).
// Shutdown is never refused: the worker must always learn that the run ends.
//
// Outbox is the posting end (copyable, any thread); Inbox is the worker's
// end (move-only, one thread). The count rises on each accepted post and
// falls as the worker takes messages off, so it is exact whatever the
// number of posting threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "analytics/service/message.hpp"
#include "core/channel.hpp"

namespace analytics::service {

// How many messages may wait for the worker.
inline constexpr std::size_t kMaxWaitingMessages = 10'000;

namespace detail {

struct Backlog {
  explicit Backlog(std::size_t limit) : capacity(limit) {}
  const std::size_t capacity;
  // Counted messages (all but Shutdown) that are queued and not yet taken.
  std::atomic<std::size_t> waiting{0};
};

}  // namespace detail

enum class Posted {
  Sent,
  Full,    // `capacity` messages are waiting: dropped
  Closed,  // the worker is gone: dropped
};

class Inbox;

class Outbox {
 public:
  // Queues `message` unless the queue is full (Shutdown always goes) or the
  // worker is gone. Never waits.
  Posted post(AnalyticsMessage message) const;

  // Messages posted and not yet taken (Shutdown not counted).
  std::size_t waiting() const { return backlog_->waiting.load(std::memory_order_relaxed); }

 private:
  friend std::pair<Outbox, Inbox> message_queue(std::size_t capacity);
  Outbox(core::Sender<AnalyticsMessage> sender, std::shared_ptr<detail::Backlog> backlog)
      : sender_(std::move(sender)), backlog_(std::move(backlog)) {}

  core::Sender<AnalyticsMessage> sender_;
  std::shared_ptr<detail::Backlog> backlog_;
};

class Inbox {
 public:
  Inbox(Inbox&&) noexcept = default;
  Inbox& operator=(Inbox&&) noexcept = default;

  std::expected<AnalyticsMessage, core::RecvError> try_recv();
  std::expected<AnalyticsMessage, core::RecvTimeoutError> recv_timeout(std::chrono::steady_clock::duration timeout);
  std::optional<AnalyticsMessage> recv();

  // True once every Outbox is gone; messages may still be queued.
  bool is_disconnected() const { return receiver_.is_disconnected(); }

  // Messages posted and not yet taken (Shutdown not counted).
  std::size_t waiting() const { return backlog_->waiting.load(std::memory_order_relaxed); }

 private:
  friend std::pair<Outbox, Inbox> message_queue(std::size_t capacity);
  Inbox(core::Receiver<AnalyticsMessage> receiver, std::shared_ptr<detail::Backlog> backlog)
      : receiver_(std::move(receiver)), backlog_(std::move(backlog)) {}

  AnalyticsMessage taken(AnalyticsMessage message);

  core::Receiver<AnalyticsMessage> receiver_;
  std::shared_ptr<detail::Backlog> backlog_;
};

// A connected pair; the Inbox sees the disconnect once every Outbox is gone.
std::pair<Outbox, Inbox> message_queue(std::size_t capacity = kMaxWaitingMessages);

}  // namespace analytics::service
