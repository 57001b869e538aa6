#pragma once
// Small helpers of the device tests: a mono sine as pad samples, and a
// polling wait for a condition on a real stream.

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/player/output_player.hpp"

namespace test_support {

inline audio::player::SharedSamples sine(double hz, float amp, double seconds, std::uint32_t rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t f = 0; f < samples.size(); ++f) {
    samples[f] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Waits (polling) until `done` holds or the deadline passes; true when it held.
template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support
