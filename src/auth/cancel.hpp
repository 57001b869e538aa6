#pragma once
// The sign-in's cancel signal: a version number that every change raises and
// a closed flag, under one mutex. The login dialog's Esc changes it; the
// service's end closes it when the service is dropped. The worker takes a
// receiver positioned at the current version when a request starts, so only
// a cancel sent after that moment ends the request's waits; an earlier one
// (also one sent while the request was queued) is discarded.
//
// A wait registers a waker instead of polling: a change or the close calls
// every registered waker once, on the thread that changed the signal, under
// the signal's lock (a waker must only hand the news on, never call back).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "net/interrupt.hpp"

namespace auth {

class CancelSignal {
 public:
  // A change: the version grows and every waker runs.
  void change();
  // The end: no later change matters, and every waker runs.
  void close();
  std::uint64_t version() const;
  bool closed() const;

 private:
  friend class CancelReceiver;
  using Wakers = std::map<std::uint64_t, std::function<void()>>;
  void wake_all(std::unique_lock<std::mutex> lock);

  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  std::uint64_t next_waker_ = 0;
  Wakers wakers_;
};

// The worker's view: has the signal changed (or closed) since the version it
// was positioned at?
class CancelReceiver final : public net::Interrupt {
 public:
  explicit CancelReceiver(std::shared_ptr<CancelSignal> signal);
  // Positions the receiver at the signal's current version.
  void mark_seen();
  bool triggered() const override;
  bool closed() const { return signal_->closed(); }
  [[nodiscard]] std::shared_ptr<void> on_trigger(std::function<void()> wake) override;

 private:
  std::shared_ptr<CancelSignal> signal_;
  std::uint64_t seen_ = 0;
};

}  // namespace auth
