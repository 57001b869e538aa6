// One decode worker on its own queue and answer channel, with the scripted
// decoder: what a stop does to the job under way and to the queued ones.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/channel.hpp"
#include "core/work_queue.hpp"
#include "playback/fakes.hpp"
#include "playback/workers.hpp"

namespace {

using namespace std::chrono_literals;

TEST(PlaybackDecodeWorker, StoppedJobSendsNothingAndQueuedJobsNeverStart) {
  playback_test::DecodeScript script;
  auto [requests_tx, requests_rx] = core::work_queue<playback::DecodeRequest>();
  auto [responses_tx, responses_rx] = core::channel<playback::DecodeResponse>();
  std::jthread worker([requests = std::move(requests_rx), responses = std::move(responses_tx),
                       decode = script.function()](std::stop_token stop) mutable {
    playback::decode_worker_loop(std::move(stop), std::move(requests), std::move(responses), nullptr,
                                 std::move(decode));
  });

  // One plain job first: the worker answers it.
  requests_tx.send({"/s/first.wav", playback::DecodeMode::Full});
  auto first = responses_rx.recv_timeout(30s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, "/s/first.wav");

  script.set_hold(true);
  requests_tx.send({"/s/running.wav", playback::DecodeMode::Full});
  requests_tx.send({"/s/queued.wav", playback::DecodeMode::Fast});
  ASSERT_TRUE(script.wait_started(2));
  worker.request_stop();
  worker.join();

  EXPECT_EQ(script.stopped(), 1);
  EXPECT_EQ(script.calls("/s/queued.wav"), 0);
  // The worker's sender is gone with it, and it sent nothing after the stop.
  auto after = responses_rx.try_recv();
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), core::RecvError::Disconnected);
}

}  // namespace
