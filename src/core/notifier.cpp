/*
 * Keeps one flag under a mutex; a successful wait lowers it before unlocking.
 */
#include "core/notifier.hpp"

namespace core {

void Notifier::signal() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  raised_.notify_all();
}

bool Notifier::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before blocking, so a flag already raised gives true even when the
  // deadline has passed.
  if (!raised_.wait_until(lock, deadline, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

void Notifier::wait() {
  std::unique_lock lock(mutex_);
  raised_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

}  // namespace core
