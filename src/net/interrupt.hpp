#pragma once
// Something that can end a network wait from outside: the sign-in dialog's
// cancel, or the owner going away. A waiting transfer registers a waker; the
// interrupt calls it once, from whichever thread triggers it, and the
// transfer ends promptly on its own thread. Implementations are thread-safe.

#include <functional>
#include <memory>

namespace net {

class Interrupt {
 public:
  virtual ~Interrupt() = default;
  // Whether the interrupt has happened already.
  virtual bool triggered() const = 0;
  // Calls `wake` once when the interrupt happens (at once, on this thread,
  // when it has happened already). Dropping the returned handle unregisters
  // the waker; after that it is never called.
  [[nodiscard]] virtual std::shared_ptr<void> on_trigger(std::function<void()> wake) = 0;
};

}  // namespace net
