/*
 * Bounds a message channel with a shared count of places: a post takes a place before it sends,
 * and a receive that yields a message gives the place back. Shutdown bypasses the count in both
 * directions, so it can be queued when every place is taken. Both ends share ownership of the
 * count, so it outlives whichever end goes first.
 */
#include "analytics/service/queue.hpp"

#include <variant>

namespace analytics::service {
namespace {

bool counted(const AnalyticsMessage& message) { return !std::holds_alternative<Shutdown>(message); }

// Takes one place in the backlog; false when every place is taken.
bool reserve(detail::Backlog& backlog) {
  // The exchange loop keeps the count from passing capacity: with capacity 2 and one message
  // waiting, of two racing posts one stores 2 and the other reloads 2 and is refused.
  std::size_t waiting = backlog.waiting.load(std::memory_order_relaxed);
  do {
    if (waiting >= backlog.capacity) return false;
  } while (!backlog.waiting.compare_exchange_weak(waiting, waiting + 1, std::memory_order_relaxed));
  return true;
}

void release(detail::Backlog& backlog) { backlog.waiting.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace

Posted Outbox::post(AnalyticsMessage message) const {
  const bool count = counted(message);
  if (count && !reserve(*backlog_)) return Posted::Full;
  if (sender_.send(std::move(message))) return Posted::Sent;
  // The place was taken before the send, so a failed send has to return it.
  if (count) release(*backlog_);
  return Posted::Closed;
}

AnalyticsMessage Inbox::taken(AnalyticsMessage message) {
  if (counted(message)) release(*backlog_);
  return message;
}

std::expected<AnalyticsMessage, core::RecvError> Inbox::try_recv() {
  auto message = receiver_.try_recv();
  if (!message) return message;
  return taken(std::move(*message));
}

std::expected<AnalyticsMessage, core::RecvTimeoutError> Inbox::recv_timeout(std::chrono::steady_clock::duration timeout) {
  auto message = receiver_.recv_timeout(timeout);
  if (!message) return message;
  return taken(std::move(*message));
}

std::optional<AnalyticsMessage> Inbox::recv() {
  std::optional<AnalyticsMessage> message = receiver_.recv();
  if (!message) return message;
  return taken(std::move(*message));
}

std::pair<Outbox, Inbox> message_queue(std::size_t capacity) {
  auto [sender, receiver] = core::channel<AnalyticsMessage>();
  auto backlog = std::make_shared<detail::Backlog>(capacity);
  return {Outbox(std::move(sender), backlog), Inbox(std::move(receiver), backlog)};
}

}  // namespace analytics::service
