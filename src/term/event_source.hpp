#pragma once
// Where terminal events come from: poll with a timeout, then read the one
// event that is ready. The terminal's own source (TtyEventSource) and the
// scripted fakes of the tests implement it. The permission screen and the
// logo intro use it on the main thread; afterwards the input thread is its
// only reader. Not thread-safe: one reader at a time.

#include <chrono>

#include "core/error.hpp"
#include "term/event.hpp"

namespace term {

class EventSource {
 public:
  virtual ~EventSource() = default;

  // Waits at most `timeout` for an event. True when read() has something to
  // return (an event, or the failure that ended the input); false on time-out
  // or when a signal interrupted the wait. Fails when the wait itself failed.
  [[nodiscard]] virtual core::Result<bool> poll(std::chrono::milliseconds timeout) = 0;

  // Returns the next event, waiting for one if poll() did not report it.
  // Fails when the input has ended (the terminal hung up) or cannot be read;
  // it then keeps failing.
  [[nodiscard]] virtual core::Result<Event> read() = 0;
};

}  // namespace term
