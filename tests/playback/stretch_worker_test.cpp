// The stretch worker against real SoundTouch, real files in a temporary
// HOME, log capture and the recording analytics sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/effects/stretch.hpp"
#include "audio/effects/stretch_cache.hpp"
#include "core/channel.hpp"
#include "logging/capture.hpp"
#include "playback/messages.hpp"
#include "playback/workers.hpp"
#include "support/analytics_recorder.hpp"
#include "support/temp_home.hpp"

namespace {

namespace cache = audio::effects::stretch_cache;
using namespace std::chrono_literals;

// Runs one worker thread per test over a pair of channels. A test calls start() first and then
// round_trip() as often as it needs, with one request in flight at a time.
class PlaybackStretchWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = home_.path() / "loop.wav";
    test_support::write_file(source_, "source");
    // 1000 interleaved stereo frames make 2000 floats. A sine, unlike silence, lets a wrong or
    // empty result show when buffers are compared.
    std::vector<float> input(2 * 1000);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.4f * std::sin(float(i) * 0.05f);
    input_ = std::make_shared<const std::vector<float>>(std::move(input));
  }
  // Moving the sender into a local that dies at once closes the request channel, so a worker
  // waiting for its next request can finish and the join can return. Without a start() the
  // optional is empty, the thread is not joinable, and nothing happens.
  void TearDown() override {
    { auto closing = std::move(requests_tx_); }
    if (worker_.joinable()) worker_.join();
  }

  // The writer stands between the cache and the disk, so a test can make saving fail without
  // touching the file system.
  void start(cache::BytesWriter writer = cache::write_bytes) {
    auto [tx, rx] = core::channel<playback::StretchRequest>();
    auto [responses_tx, responses_rx] = core::channel<playback::StretchResponse>();
    requests_tx_.emplace(std::move(tx));
    responses_.emplace(std::move(responses_rx));
    // The thread owns its channel ends, which is why the lambda is mutable and moves them on. Once
    // the loop returns, the response sender is gone and the receiver can report Disconnected.
    worker_ = std::jthread([rx = std::move(rx), out = std::move(responses_tx), writer](std::stop_token stop) mutable {
      playback::stretch_worker_loop(std::move(stop), std::move(rx), std::move(out), std::move(writer));
    });
  }

  playback::StretchResponse round_trip() {
    // ratio and ratio_milli have to agree, 1.5 * 1000 = 1500, because cache_file() looks for the
    // entry under 1500.
    requests_tx_->send(playback::StretchRequest{.pad = 3, .path = source_, .samples = input_, .channels = 2,
                                                .sample_rate = 44100, .ratio = 1.5f, .ratio_milli = 1500,
                                                .trim_start = std::nullopt, .trim_end = std::nullopt});
    // The limit turns a stuck worker into a failed test instead of a hung run.
    auto response = responses_->recv_timeout(60s);
    EXPECT_TRUE(response.has_value());
    return response ? std::move(*response) : playback::StretchResponse{};
  }

  // The result is dereferenced unchecked, so call this just where the lookup can give a path.
  std::filesystem::path cache_file() const {
    return *cache::get_cached_stretch_path(source_, std::nullopt, std::nullopt, 1500);
  }

  test_support::TempHome home_;
  logging::CaptureSink logs_;
  test_support::AnalyticsRecorder analytics_;
  std::filesystem::path source_;
  playback::SharedSamples input_;
  std::optional<core::Sender<playback::StretchRequest>> requests_tx_;
  std::optional<core::Receiver<playback::StretchResponse>> responses_;
  // Declared last and so destroyed first: the jthread destructor requests a stop and joins while
  // the channels, log sink and temporary home still exist.
  std::jthread worker_;
};

TEST_F(PlaybackStretchWorker, StoppedWorkerSendsNothingAndCachesNothing) {
  start();
  // The stop precedes the send, so the worker cannot receive this request before the stop is set.
  worker_.request_stop();
  requests_tx_->send(playback::StretchRequest{.pad = 3, .path = source_, .samples = input_, .channels = 2,
                                              .sample_rate = 44100, .ratio = 1.5f, .ratio_milli = 1500,
                                              .trim_start = std::nullopt, .trim_end = std::nullopt});
  { auto closing = std::move(requests_tx_); }
  // Joining first makes the checks below free of races. Disconnected, unlike an open but empty
  // channel, also shows that the worker has released its sender.
  worker_.join();
  auto after = responses_->try_recv();
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), core::RecvError::Disconnected);
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

TEST(PlaybackStretch, StopBetweenBlocksGivesNoResult) {
  std::vector<float> input(2 * 44100, 0.25f);
  std::stop_source stop;
  // This is the control: the same input gives a result until the stop is requested, so the missing
  // result below is due to the stop.
  EXPECT_TRUE(audio::effects::stretch::stretch_samples(input, 2, 44100, 1.5f, stop.get_token()).has_value());
  stop.request_stop();
  EXPECT_FALSE(audio::effects::stretch::stretch_samples(input, 2, 44100, 1.5f, stop.get_token()).has_value());
}

TEST_F(PlaybackStretchWorker, SecondRequestIsServedFromTheCacheFile) {
  start();
  const auto first = round_trip();
  ASSERT_TRUE(std::filesystem::exists(cache_file()));
  EXPECT_EQ(cache_file().filename(), "1500_0_none_.wav");
  EXPECT_EQ(first.pad, 3u);
  EXPECT_EQ(first.ratio_milli, 1500);
  EXPECT_EQ(*first.samples, audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f));
  // 2000 input samples * 1.5 = 3000, so the output may be shorter than the full stretched length
  // but not longer.
  EXPECT_LE(first.samples->size(), 3000u);

  const auto second = round_trip();
  // The comparison is exact, so the cache file has to preserve each float without rounding.
  EXPECT_EQ(*second.samples, *first.samples);
  EXPECT_TRUE(logs_.has_containing(logging::Level::Debug, "Stretch cache hit: "));
  EXPECT_TRUE(analytics_.take_exceptions().empty());
}

TEST_F(PlaybackStretchWorker, DamagedCacheFileIsReportedOnceAndReplaced) {
  start();
  const auto expected = audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f);
  const auto file = cache_file();
  // Written after the source, the file is not stale by date, so the worker tries to read it and
  // fails on its content.
  test_support::write_file(file, std::string(40, 'R'));  // truncated garbage

  EXPECT_EQ(*round_trip().samples, expected);
  EXPECT_TRUE(logs_.has_containing(logging::Level::Warn, "Stretch cache read failed: Failed to read cache: "));
  auto exceptions = analytics_.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "StretchCacheReadError");

  // Clearing the log ties the hit below to the second request, which proves that the first one
  // replaced the damaged file.
  logs_.clear();
  EXPECT_EQ(*round_trip().samples, expected);
  EXPECT_TRUE(logs_.has_containing(logging::Level::Debug, "Stretch cache hit: "));
  EXPECT_TRUE(analytics_.take_exceptions().empty());
}

TEST_F(PlaybackStretchWorker, FolderAtTheCachePathIsReportedAndAnsweredCorrectly) {
  start();
  // A folder with the cache file's name makes the read fail while the path itself exists. Only the
  // read warning and the answer are checked, not what becomes of the write.
  std::filesystem::create_directories(cache_file());
  const auto response = round_trip();
  EXPECT_EQ(*response.samples, audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f));
  EXPECT_TRUE(logs_.has_containing(logging::Level::Warn, "Stretch cache read failed: Failed to read cache: "));
}

TEST_F(PlaybackStretchWorker, FailedWriteIsReportedAndTheResponseStillComes) {
  start([](const std::filesystem::path&, std::span<const std::uint8_t>) {
    return core::Result<void>(core::fail("disk full"));
  });
  const auto response = round_trip();
  EXPECT_EQ(*response.samples, audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f));
  EXPECT_TRUE(logs_.has(logging::Level::Warn, "Failed to cache stretched audio: Failed to write cache: disk full"));
  auto exceptions = analytics_.take_exceptions();
  // Exactly one exception also means that the absent cache file, met before the write, was not
  // reported as a read error.
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "StretchCacheWriteError");
  EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

TEST_F(PlaybackStretchWorker, StaleCacheFileIsRecomputed) {
  start();
  const auto file = cache_file();
  // A readable entry with one silent stereo frame: if the worker served it, the response would be
  // two zeros instead of the stretched sine.
  ASSERT_TRUE(cache::save_stretched_audio(file, std::vector<float>{0.f, 0.f}, 2, 44100).has_value());
  // The source is dated an hour after the cache file itself, not after the current time, so the
  // order holds whatever the clock says.
  std::filesystem::last_write_time(source_, std::filesystem::last_write_time(file) + std::chrono::hours(1));
  EXPECT_EQ(*round_trip().samples, audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f));
}

TEST_F(PlaybackStretchWorker, WithoutCacheFolderStretchesInMemorySilently) {
  // A plain file occupies the folder's place, so the folder cannot be created. It has to be there
  // before the first request.
  test_support::write_file(home_.path() / ".cache" / "Velko Zuzuzir" / "stretched", "a file, not a folder");
  start();
  EXPECT_EQ(*round_trip().samples, audio::effects::stretch::stretch_samples(*input_, 2, 44100, 1.5f));
  EXPECT_TRUE(logs_.at_or_above(logging::Level::Warn).empty());
  EXPECT_TRUE(analytics_.take_exceptions().empty());
}

}  // namespace
