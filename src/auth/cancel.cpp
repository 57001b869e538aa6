#include "auth/cancel.hpp"

#include <utility>
#include <vector>

namespace auth {

void CancelSignal::change() {
  std::unique_lock lock(mutex_);
  ++version_;
  wake_all(std::move(lock));
}

void CancelSignal::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  wake_all(std::move(lock));
}

std::uint64_t CancelSignal::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool CancelSignal::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void CancelSignal::wake_all(std::unique_lock<std::mutex> lock) {
  // Under the lock: a waiter that unregisters waits for its waker to finish,
  // so no waker runs into a wait that has gone.
  Wakers woken = std::exchange(wakers_, {});
  for (auto& [id, wake] : woken) wake();
  (void)lock;
}

CancelReceiver::CancelReceiver(std::shared_ptr<CancelSignal> signal) : signal_(std::move(signal)) { mark_seen(); }

void CancelReceiver::mark_seen() { seen_ = signal_->version(); }

bool CancelReceiver::triggered() const {
  std::lock_guard lock(signal_->mutex_);
  return signal_->closed_ || signal_->version_ != seen_;
}

std::shared_ptr<void> CancelReceiver::on_trigger(std::function<void()> wake) {
  std::unique_lock lock(signal_->mutex_);
  if (signal_->closed_ || signal_->version_ != seen_) {
    lock.unlock();
    wake();
    return nullptr;
  }
  const std::uint64_t id = signal_->next_waker_++;
  signal_->wakers_.emplace(id, std::move(wake));
  // Unregisters on release; the signal outlives every receiver's handle.
  std::weak_ptr<CancelSignal> weak = signal_;
  return std::shared_ptr<void>(nullptr, [weak, id](void*) {
    if (auto signal = weak.lock()) {
      std::lock_guard guard(signal->mutex_);
      signal->wakers_.erase(id);
    }
  });
}

}  // namespace auth
