#pragma once
// An unbounded multi-producer, multi-consumer queue: how one thread hands
// jobs to a pool of workers that all take from the same queue, first come
// first served (the playback service's decode requests).
//
//   auto [tx, rx] = core::work_queue<Job>();
//   for (int i = 0; i < n; ++i) spawn([rx] { while (auto job = rx.recv()) run(*job); });
//   tx.send(Job{...});
//
// Both ends are copyable; every copy counts as one more sender or receiver.
// recv() blocks without a time limit and answers none ("closed") once every
// sender is gone and the queue is empty, so jobs queued before the last
// sender left are still handed out. send() fails once every receiver is gone.
//
// Thread-safe: any thread may use its own copy of either end. send() locks
// and may allocate.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace core {

namespace detail {

template <typename T>
struct WorkQueueState {
  std::mutex mutex;
  std::condition_variable arrived;  // a job was queued or the last sender left
  // Guarded by mutex:
  std::deque<T> queue;
  std::size_t senders = 1;
  std::size_t receivers = 1;
};

}  // namespace detail

template <typename T>
class WorkReceiver;

template <typename T>
class WorkSender {
 public:
  WorkSender(const WorkSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  WorkSender(WorkSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WorkSender& operator=(WorkSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~WorkSender() { release(); }

  // Queues `value`. Returns false, dropping it, when every receiver is gone
  // (or this sender was moved from).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->arrived.notify_one();
    return true;
  }

 private:
  template <typename U>
  friend std::pair<WorkSender<U>, WorkReceiver<U>> work_queue();
  explicit WorkSender(std::shared_ptr<detail::WorkQueueState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->arrived.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::WorkQueueState<T>> state_;
};

template <typename T>
class WorkReceiver {
 public:
  WorkReceiver(const WorkReceiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  WorkReceiver(WorkReceiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WorkReceiver& operator=(WorkReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~WorkReceiver() { release(); }

  // Blocks until a job arrives; none once every sender is gone and the
  // queue is empty.
  std::optional<T> recv() const {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->arrived.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

 private:
  template <typename U>
  friend std::pair<WorkSender<U>, WorkReceiver<U>> work_queue();
  explicit WorkReceiver(std::shared_ptr<detail::WorkQueueState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->receivers == 0) state_->queue.clear();
    }
    state_.reset();
  }

  std::shared_ptr<detail::WorkQueueState<T>> state_;
};

template <typename T>
std::pair<WorkSender<T>, WorkReceiver<T>> work_queue() {
  auto state = std::make_shared<detail::WorkQueueState<T>>();
  return {WorkSender<T>(state), WorkReceiver<T>(state)};
}

}  // namespace core
