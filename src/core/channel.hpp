#pragma once
// An unbounded multi-producer, single-consumer channel: how worker threads
// report to the main thread (and the main thread sends requests to workers).
//
//   auto [tx, rx] = core::channel<Message>();
//   std::jthread worker([tx = std::move(tx)] { tx.send(Message{...}); });
//   while (auto message = rx.recv()) handle(*message);
//
// Sender is copyable: every copy is one more producer. Receiver is move-only.
// The channel is disconnected for the receiver once every Sender is gone; it
// is closed for senders once the Receiver is gone, and then send() fails.
// Messages arrive in the order each producer sent them; messages still queued
// when every sender is gone are delivered before the disconnect is reported.
//
// A Receiver can be attached to a Notifier: each send, and the disconnect when
// the last sender goes, then signals it, so one thread can wait on many
// channels (and timers) at once without spinning.
//
// Thread-safe: any thread may use its own Sender; one thread at a time uses
// the Receiver. send() locks and may allocate, so the audio callback uses the
// lock-free queues instead.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/notifier.hpp"

namespace core {

enum class RecvError {
  Empty,         // nothing queued, but a sender may still send
  Disconnected,  // nothing queued and every sender is gone
};

enum class RecvTimeoutError {
  Timeout,       // nothing arrived before the time was up
  Disconnected,  // nothing queued and every sender is gone
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable arrived;  // a message was queued or the last sender left
  // Guarded by mutex:
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<Notifier> notifier;
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues `value` for the receiver. Returns false, dropping the value, when
  // the receiver is gone (or this sender was moved from).
  bool send(T value) const {
    if (!state_) return false;
    std::shared_ptr<Notifier> notifier;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      notifier = state_->notifier;
    }
    state_->arrived.notify_one();
    if (notifier) notifier->signal();
    return true;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    std::shared_ptr<Notifier> notifier;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) notifier = state_->notifier;
    }
    if (last) {
      state_->arrived.notify_all();
      if (notifier) notifier->signal();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Takes the oldest queued message without blocking.
  std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) return pop_locked();
    if (state_->senders == 0) return std::unexpected(RecvError::Disconnected);
    return std::unexpected(RecvError::Empty);
  }

  // Blocks until a message arrives; empty once every sender is gone and the
  // queue is drained.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    return pop_locked();
  }

  // Blocks at most `timeout` for a message.
  std::expected<T, RecvTimeoutError> recv_timeout(std::chrono::steady_clock::duration timeout) {
    if (!state_) return std::unexpected(RecvTimeoutError::Disconnected);
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = timeout < std::chrono::steady_clock::time_point::max() - now
                              ? now + timeout
                              : std::chrono::steady_clock::time_point::max();
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait_until(lock, deadline,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!state_->queue.empty()) return pop_locked();
    if (state_->senders == 0) return std::unexpected(RecvTimeoutError::Disconnected);
    return std::unexpected(RecvTimeoutError::Timeout);
  }

  // True once every sender is gone; messages sent before may still be queued.
  bool is_disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0;
  }

  // From now on every send and the last sender's departure signal `notifier`
  // (replacing an earlier one; null detaches). When a message is already
  // queued or every sender is already gone, it is signalled at once, so a
  // waiter that attaches first and waits afterwards misses nothing.
  void attach(std::shared_ptr<Notifier> notifier) {
    if (!state_) {
      if (notifier) notifier->signal();
      return;
    }
    bool ready = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->notifier = notifier;
      ready = !state_->queue.empty() || state_->senders == 0;
    }
    if (ready && notifier) notifier->signal();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // REQUIRES: state_->mutex held and the queue not empty.
  T pop_locked() {
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // Refuses further sends and drops what is still queued, outside the lock so
  // that a message's destructor may itself use channels.
  void close() {
    if (!state_) return;
    std::deque<T> unread;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->notifier.reset();
      unread.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Makes a connected pair: one Sender (copy it for more producers) and the
// Receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace core
