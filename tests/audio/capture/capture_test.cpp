// The capture tap of a pad voice during a bounce: 50 ms blocks on the bounce
// timeline, the last one sent when the tap is destroyed.
#include "audio/capture/capture_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "audio/capture/capture.hpp"
#include "audio/engine/test_sources.hpp"
#include "support/alloc_counter.hpp"
#include "support/fake_clock.hpp"

namespace {

using audio::capture::CapturedChunk;
using audio::capture::CaptureReceiver;
using audio::capture::CaptureSource;
using audio::capture::CaptureState;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48'000;

// Stereo frames numbered by value, so that a chunk shows where it came from.
std::vector<float> numbered_frames(std::size_t frames) {
  std::vector<float> samples;
  samples.reserve(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    samples.push_back(static_cast<float>(f));
    samples.push_back(-static_cast<float>(f));
  }
  return samples;
}

struct Capture {
  explicit Capture(std::size_t pool_blocks = CaptureState::kDefaultPoolBlocks) {
    auto [created, created_receiver] = CaptureState::create(kRate, clock, pool_blocks);
    state.emplace(std::move(created));
    receiver.emplace(std::move(created_receiver));
  }
  std::unique_ptr<CaptureSource> tap(std::vector<float> samples, std::size_t pad = 3) {
    return std::make_unique<CaptureSource>(engine_test::vector_source(std::move(samples), 2, kRate),
                                           state->handle(pad), kRate);
  }
  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  std::optional<CaptureState> state;
  std::optional<CaptureReceiver> receiver;
};

TEST(CaptureTap, SendsContiguous50msBlocksAndTheRemainderWhenDestroyed) {
  Capture capture;
  capture.state->exchange_active(true);
  std::vector<CapturedChunk> chunks;
  {
    auto tap = capture.tap(numbered_frames(58'080));
    const std::vector<float> passed = engine_test::pull(*tap, 200'000);
    EXPECT_EQ(passed, numbered_frames(58'080));  // the tap never alters what plays
    chunks = capture.receiver->drain();
    EXPECT_EQ(chunks.size(), 24u);
  }
  for (CapturedChunk& chunk : capture.receiver->drain()) chunks.push_back(std::move(chunk));
  ASSERT_EQ(chunks.size(), 25u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chunks[i].channel, 3u);
    EXPECT_EQ(chunks[i].start_frame, i * 2'400);
    EXPECT_EQ(chunks[i].samples.size(), i < 24 ? 4'800u : 960u);
    // The first frame of each block is the frame numbered by its start.
    EXPECT_EQ(chunks[i].samples[0], static_cast<float>(i * 2'400));
  }
}

TEST(CaptureTap, StampsTheFirstBlockWithTheWallClockOfItsFirstSample) {
  Capture capture;
  capture.state->exchange_active(true);
  capture.clock->advance(3s);
  {
    auto tap = capture.tap(numbered_frames(100));
    engine_test::pull(*tap, 1'000);
  }
  const std::vector<CapturedChunk> chunks = capture.receiver->drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].start_frame, 144'000u);
  EXPECT_EQ(chunks[0].samples.size(), 200u);
}

TEST(CaptureTap, CapturesNothingWhileInactiveAndDropsWhatIsLeftAfterTheEnd) {
  Capture capture;
  auto tap = capture.tap(numbered_frames(10'000));
  engine_test::pull(*tap, 2 * 3'000);  // inactive: passes, neither kept nor counted
  capture.state->exchange_active(true);
  engine_test::pull(*tap, 2 * 3'000);
  const std::vector<CapturedChunk> chunks = capture.receiver->drain();
  ASSERT_EQ(chunks.size(), 1u);
  // The timeline starts at the first captured sample (frame 0 of the clock).
  EXPECT_EQ(chunks[0].start_frame, 0u);
  EXPECT_EQ(chunks[0].samples[0], 3'000.0f);

  capture.state->exchange_active(false);
  tap.reset();
  EXPECT_TRUE(capture.receiver->drain().empty());
}

TEST(CaptureTap, AnEmptyPoolLosesBlocksButKeepsTheTimeline) {
  Capture capture(1);
  capture.state->exchange_active(true);
  auto tap = capture.tap(numbered_frames(3 * 2'400));
  engine_test::pull(*tap, 2 * 3 * 2'400);
  // One pooled block: the first chunk arrives, the other two are lost.
  EXPECT_EQ(capture.receiver->lost_blocks(), 2u);
  std::vector<CapturedChunk> chunks = capture.receiver->drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].start_frame, 0u);

  // Refilled by the drain: the next block is on time.
  tap = capture.tap(numbered_frames(3 * 2'400));
  capture.clock->advance(1s);
  engine_test::pull(*tap, 2 * 2'400);
  chunks = capture.receiver->drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].start_frame, 48'000u);
}

TEST(CaptureTap, CapturesWithoutAllocatingOnTheRenderThread) {
  Capture capture;
  capture.state->exchange_active(true);
  auto tap = capture.tap(numbered_frames(20 * 2'400));
  test_support::AllocationCounter counter;
  for (int i = 0; i < 2 * 20 * 2'400; ++i) static_cast<void>(tap->next());
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_EQ(capture.receiver->drain().size(), 20u);
}

TEST(CaptureHandle, SendDropsChunksWhenInactiveEmptyOrUnreceived) {
  Capture capture;
  const audio::capture::CaptureHandle handle = capture.state->handle(7);
  handle.send(5, {0.5f, 0.5f});  // inactive
  capture.state->exchange_active(true);
  handle.send(6, {});  // empty
  handle.send(7, {0.25f, 0.25f});
  const std::vector<CapturedChunk> chunks = capture.receiver->drain();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (CapturedChunk{7, 7, {0.25f, 0.25f}}));

  capture.receiver.reset();
  handle.send(8, {0.25f, 0.25f});  // nobody receives: dropped, nothing breaks
}

}  // namespace
