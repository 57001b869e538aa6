#pragma once
// What the real program plays, heard through the monitor of a null sink of
// the test's own (test_support::MonitorInput): the loudest sample in a span
// after an action, waiting first for the output to fall quiet so that a hit
// is not mistaken for the tail of the one before.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "support/null_sink_monitor.hpp"

namespace run_e2e {

class HeardOutput {
 public:
  static constexpr float kSounds = 0.0316f;  // -30 dBFS
  static constexpr float kSilent = 0.0001f;  // -80 dBFS

  explicit HeardOutput(const test_support::MonitorInput& monitor) : monitor_(monitor) {}

  std::size_t frames_of(std::chrono::milliseconds span) const {
    return static_cast<std::size_t>(monitor_.rate() * static_cast<double>(span.count()) / 1000.0);
  }

  // Waits until the monitor has recorded `frame` frames; false at the deadline.
  bool wait_for_frames(std::size_t frame) const {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (monitor_.frames() < frame) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  float peak(std::size_t from, std::size_t to) const {
    float loudest = 0.0f;
    for (std::size_t frame = from; frame < to; ++frame) loudest = std::max(loudest, monitor_.magnitude(frame));
    return loudest;
  }

  // Waits until the last 100 ms the monitor heard were silent.
  void wait_for_quiet() const {
    const std::size_t window = frames_of(std::chrono::milliseconds(100));
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t now = monitor_.frames();
      if (now >= window && peak(now - window, now) < kSilent) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the output never fell silent";
  }

  // Runs `act` once the output is quiet and returns the loudest sample heard
  // in the `span` after it.
  float peak_after(const std::function<void()>& act, std::chrono::milliseconds span) const {
    wait_for_quiet();
    const std::size_t from = monitor_.frames();
    act();
    const std::size_t to = from + frames_of(span);
    EXPECT_TRUE(wait_for_frames(to)) << "the monitor stopped recording";
    return peak(from, std::min(to, monitor_.frames()));
  }

  // Runs `act` until it is heard: a pad's sample is decoded in the
  // background after the start, and a hit before that waits for the decode.
  bool warm_up(const std::function<void()>& act) const {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (peak_after(act, std::chrono::milliseconds(1000)) > kSounds) return true;
    }
    return false;
  }

 private:
  static constexpr std::chrono::seconds kDeadline{20};
  const test_support::MonitorInput& monitor_;
};

}  // namespace run_e2e
