#pragma once
// Reaper: takes the sources that leave the audio graph on the render thread
// (ended, stopped or dropped voices and their effect chains) back to the main
// thread, where they are destroyed. A chain owns delay lines and may hold the
// last share of a decoded sample of many megabytes, so freeing it on the
// render thread would be an allocator call in the middle of a buffer.
//
// Threads: `retire` only on the audio render thread (the single producer);
// `reap` only on the main thread (the single consumer), which the output
// player calls on each of its operations. Both are wait-free; `retire`
// never allocates.

#include <cstddef>
#include <memory>

#include <readerwriterqueue/readerwriterqueue.h>

#include "audio/engine/source.hpp"

namespace audio::engine {

class Reaper {
 public:
  // Room for `capacity` sources between two reaps, reserved now.
  explicit Reaper(std::size_t capacity = kDefaultCapacity);
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  static constexpr std::size_t kDefaultCapacity = 1024;

  // Render thread. Moves `source` into the queue and returns true; when the
  // queue is full it returns false and leaves `source` with the caller, who
  // keeps it and tries again later.
  bool retire(std::unique_ptr<Source>& source) noexcept;

  // Main thread. Destroys every retired source; returns how many.
  std::size_t reap();

 private:
  moodycamel::ReaderWriterQueue<std::unique_ptr<Source>> retired_;
};

}  // namespace audio::engine
