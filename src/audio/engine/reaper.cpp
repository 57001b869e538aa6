/*
 * Carries sources through a queue from retire to reap, where their destructors run; a null source
 * counts as retired and takes no slot.
 */
#include "audio/engine/reaper.hpp"

#include <utility>

namespace audio::engine {

Reaper::Reaper(std::size_t capacity) : retired_(capacity) {}

bool Reaper::retire(std::unique_ptr<Source>& source) noexcept {
  if (!source) return true;
  return retired_.try_enqueue(std::move(source));
}

std::size_t Reaper::reap() {
  std::size_t count = 0;
  std::unique_ptr<Source> source;
  while (retired_.try_dequeue(source)) {
    source.reset();
    ++count;
  }
  return count;
}

}  // namespace audio::engine
