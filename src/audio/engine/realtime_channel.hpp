#pragma once
// A one-way channel between the main thread and the audio render thread
// that never locks: a single-producer, single-consumer queue of T with a
// reserved capacity, optionally bounded.
//
//   auto [tx, rx] = engine::realtime_channel<Command>(64);      // unbounded
//   auto [tx, rx] = engine::realtime_channel<Status>(4, 4);     // at most 4
//
// Ends can be cloned (each copy is another handle on the same end), but the
// sending end is used by one thread at a time and so is the receiving end:
// clones let two owners on the same thread hold an end. The render-thread
// end uses only the calls that never allocate (`try_send` into a bounded
// channel or one whose reserve is not used up, `try_recv`).
//
// A send fails once every receiving handle is gone; `try_recv` reports
// Disconnected once every sending handle is gone and the queue is empty.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include <readerwriterqueue/readerwriterqueue.h>

namespace audio::engine {

enum class ChannelRecvError { Empty, Disconnected };

namespace detail {

template <typename T>
struct RealtimeChannelState {
  RealtimeChannelState(std::size_t reserve, std::optional<std::size_t> bound_)
      : queue(bound_ ? std::max(reserve, *bound_) : reserve), bound(bound_) {}

  moodycamel::ReaderWriterQueue<T> queue;
  const std::optional<std::size_t> bound;
  std::atomic<std::size_t> queued{0};  // kept for the bound
  std::atomic<std::size_t> senders{0};
  std::atomic<std::size_t> receivers{0};
};

// Counts one handle of an end in `counter` for as long as it lives.
template <typename T, std::atomic<std::size_t> RealtimeChannelState<T>::*Counter>
class ChannelEnd {
 public:
  explicit ChannelEnd(std::shared_ptr<RealtimeChannelState<T>> state) : state_(std::move(state)) {
    ((*state_).*Counter).fetch_add(1, std::memory_order_relaxed);
  }
  ChannelEnd(const ChannelEnd& other) : ChannelEnd(other.state_) {}
  ChannelEnd(ChannelEnd&& other) noexcept = default;
  ChannelEnd& operator=(ChannelEnd other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelEnd() {
    if (state_) ((*state_).*Counter).fetch_sub(1, std::memory_order_release);
  }

 protected:
  std::shared_ptr<RealtimeChannelState<T>> state_;
};

}  // namespace detail

template <typename T>
class RealtimeSender : public detail::ChannelEnd<T, &detail::RealtimeChannelState<T>::senders> {
  using Base = detail::ChannelEnd<T, &detail::RealtimeChannelState<T>::senders>;

 public:
  using Base::Base;

  // Queues `value` unless the receiver is gone or a bound is reached; may
  // allocate when the reserve of an unbounded channel is used up.
  bool send(T value) const {
    if (!admit()) return false;
    this->state_->queue.enqueue(std::move(value));
    return true;
  }

  // Never allocates: false (leaving `value` with the caller) when the
  // receiver is gone, the bound is reached or the reserve is used up.
  bool try_send(T& value) const noexcept {
    if (!admit()) return false;
    if (this->state_->queue.try_enqueue(std::move(value))) return true;
    this->state_->queued.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }

  bool receiver_alive() const noexcept {
    return this->state_ && this->state_->receivers.load(std::memory_order_acquire) != 0;
  }

 private:
  bool admit() const noexcept {
    if (!receiver_alive()) return false;
    auto& state = *this->state_;
    const std::size_t before = state.queued.fetch_add(1, std::memory_order_relaxed);
    if (state.bound && before >= *state.bound) {
      state.queued.fetch_sub(1, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
};

template <typename T>
class RealtimeReceiver : public detail::ChannelEnd<T, &detail::RealtimeChannelState<T>::receivers> {
  using Base = detail::ChannelEnd<T, &detail::RealtimeChannelState<T>::receivers>;

 public:
  using Base::Base;

  // The oldest queued value, without waiting or allocating.
  std::expected<T, ChannelRecvError> try_recv() noexcept {
    auto& state = *this->state_;
    // Looked at before the queue: a sender that sent and then left is seen
    // as gone only after its value.
    const bool senders_gone = state.senders.load(std::memory_order_acquire) == 0;
    T* front = state.queue.peek();
    if (front == nullptr) {
      return std::unexpected(senders_gone ? ChannelRecvError::Disconnected : ChannelRecvError::Empty);
    }
    T value = std::move(*front);
    state.queue.pop();
    state.queued.fetch_sub(1, std::memory_order_relaxed);
    return value;
  }
};

// A new channel with room for `reserve` values without allocating; with a
// `bound`, sends beyond that many queued values fail.
template <typename T>
std::pair<RealtimeSender<T>, RealtimeReceiver<T>> realtime_channel(
    std::size_t reserve, std::optional<std::size_t> bound = std::nullopt) {
  auto state = std::make_shared<detail::RealtimeChannelState<T>>(reserve, bound);
  return {RealtimeSender<T>(state), RealtimeReceiver<T>(state)};
}

}  // namespace audio::engine
