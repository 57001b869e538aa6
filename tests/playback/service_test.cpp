// The playback service with a recording player, a scripted decoder and a
// scripted stem side; the stretch worker runs real SoundTouch in a temporary
// HOME.
#include "playback/service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>

#include "analytics/service/service.hpp"
#include "core/notifier.hpp"
#include "logging/capture.hpp"
#include "playback/fakes.hpp"
#include "platform/folders.hpp"
#include "playback/ratio.hpp"
#include "support/alloc_counter.hpp"
#include "support/analytics_recorder.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using playback::DecodeMode;
using playback::PlaybackEvent;
using audio::stems::StemType;
using playback_test::FakePlayer;
using playback_test::FakeStemSide;

// Counts the events whose variant currently holds a T. T has to be one of the variant's
// alternatives, or the call does not compile.
template <typename T>
std::size_t count_of(const std::vector<PlaybackEvent>& events) {
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [](const PlaybackEvent& e) { return std::holds_alternative<T>(e); }));
}

// Each test gets a service built from fakes. player_ and stems_ are plain pointers to fakes whose
// ownership was passed on through the factories, so they must be counted as dangling once service_
// is reset, until build() sets them again.
class PlaybackServiceTest : public ::testing::Test {
 protected:
  // The defaults keep side effects out of most tests: 1 GiB leaves room for the short synthetic
  // decodes without eviction, and 4 processors give two decode workers.
  struct Options {
    bool with_player = true;
    std::size_t budget = std::size_t{1} << 30;
    long cpus = 4;
  };

  // Can be called again for other options. Tests that do so reset service_ first, because the
  // assignment below constructs the new service before it destroys the old one, and both would
  // otherwise run workers on the same script for a while.
  void build(Options options) {
    auto player = std::make_unique<FakePlayer>();
    player_ = player.get();
    auto stems = std::make_unique<FakeStemSide>();
    stems_ = stems.get();
    playback::PlaybackDependencies deps;
    deps.online_processors = [cpus = options.cpus] { return std::optional<long>(cpus); };
    deps.decode = script_.function();
    if (options.with_player) {
      // A lambda that captured the unique_ptr itself could not be copied. The shared holder makes
      // the factory copyable, at the price that it can deliver the player only once: a second call
      // would return null.
      auto held = std::make_shared<std::unique_ptr<FakePlayer>>(std::move(player));
      deps.make_player = [held]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
        return std::unique_ptr<audio::player::AudioPlayer>(std::move(*held));
      };
    } else {
      // The fake was not handed over and dies with the local unique_ptr when build() returns, so
      // the pointer is cleared.
      player_ = nullptr;
      deps.make_player = [] { return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(core::fail("no device")); };
    }
    auto held_stems = std::make_shared<std::unique_ptr<FakeStemSide>>(std::move(stems));
    deps.make_stems = [held_stems]() -> std::unique_ptr<playback::StemSide> { return std::move(*held_stems); };
    deps.cache_budget_bytes = options.budget;
    service_ = std::make_unique<playback::PlaybackService>(std::move(deps));
    // tick_until() sleeps on this notifier, so it has to be attached before a test queues work.
    service_->attach_notifier(notifier_);
  }
  void SetUp() override { build({}); }

  // Ticks until `done` holds for the events gathered so far (at most 30 s),
  // waiting on the worker channels' notifier in between.
  std::vector<PlaybackEvent> tick_until(const std::function<bool(const std::vector<PlaybackEvent>&)>& done) {
    std::vector<PlaybackEvent> all;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (true) {
      // Each tick returns only its own events, so they are gathered here; `done` judges everything
      // seen since this call began.
      for (auto& e : service_->tick()) all.push_back(std::move(e));
      // Checked before the first wait, so events that are already there cost no sleep. After the
      // deadline the gathered events are returned as they are, and the test's own expectations
      // fail instead of the run hanging.
      if (done(all) || std::chrono::steady_clock::now() > deadline) return all;
      // Each wait is cut to one second, so that a missed wake-up delays the next tick but cannot
      // use up the whole deadline.
      notifier_->wait_until(std::min(deadline, std::chrono::steady_clock::now() + 1s));
    }
  }
  template <typename T>
  std::vector<PlaybackEvent> tick_until_count(std::size_t n) {
    // Uses "at least" because one tick may deliver several events at once. Events returned by an
    // earlier call do not count, so a test can ask for 1 again to wait for the next decode.
    return tick_until([n](const auto& events) { return count_of<T>(events) >= n; });
  }

  // The pointers lead into the player's pad_starts vector, so they hold only until another start
  // is recorded and the vector may move its elements.
  std::vector<const playback_test::PadStart*> starts_on(std::size_t pad) const {
    std::vector<const playback_test::PadStart*> out;
    for (const auto& s : player_->pad_starts) {
      if (s.pad == pad) out.push_back(&s);
    }
    return out;
  }

  test_support::TempHome home_;
  logging::CaptureSink logs_;
  test_support::AnalyticsRecorder analytics_;
  playback_test::DecodeScript script_;
  std::shared_ptr<core::Notifier> notifier_ = std::make_shared<core::Notifier>();
  FakePlayer* player_ = nullptr;
  FakeStemSide* stems_ = nullptr;
  // Declared last so that it is destroyed first: the workers stop while the script, the notifier,
  // the log and analytics sinks and the temporary home still exist.
  std::unique_ptr<playback::PlaybackService> service_;
};

// --- Construction ---------------------------------------------------------

TEST(PlaybackServiceWorkers, CountFollowsProcessors) {
  struct Case {
    std::optional<long> cpus;
    std::size_t workers;
  };
  // The rows fit half the processors, rounded down and kept between 2 and 8: 7 gives 3, 12 gives
  // 6, and 32 would give 16 but stops at 8. An unknown count or zero gets the minimum of 2.
  const Case kCases[] = {{std::nullopt, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2},
                         {6, 3},            {7, 3}, {12, 6}, {16, 8}, {32, 8}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.cpus.value_or(-1));
    EXPECT_EQ(playback::decode_worker_count(c.cpus), c.workers);
  }
}

// Reads the name of every thread of this process from Linux's /proc. A multiset keeps duplicates,
// so a count of exactly 1 also shows that no two threads share a name. A thread that ends during
// the walk may leave an empty name.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

TEST_F(PlaybackServiceTest, WorkersNameThemselves) {
  service_.reset();
  // The fixture's first service also had workers called decode-0 and decode-1; they must be gone
  // before the names are counted, or those two would appear twice.
  ASSERT_EQ(script_.workers_gone.wait_for(30s), std::future_status::ready);
  build({.cpus = 32});
  // The names are set by each thread as it starts: hold their first decode
  // so that all eight are known to be running.
  script_.set_hold(true);
  // Eight different paths, since requests for the same file would be merged into one decode. With
  // all eight held at the same time, each must occupy a worker of its own.
  for (int i = 0; i < 8; ++i) service_->request_decode_with_mode(fmt::format("/s/{}.wav", i), DecodeMode::Full);
  ASSERT_TRUE(script_.wait_started(8));
  const auto names = thread_names();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(names.count(fmt::format("decode-{}", i)), 1u) << i;
  EXPECT_EQ(names.count("decode-8"), 0u);
  EXPECT_TRUE(logs_.has(logging::Level::Info, "Spawning 8 decode worker threads"));
  script_.set_hold(false);
}

TEST_F(PlaybackServiceTest, FreshServiceIsEmpty) {
  EXPECT_TRUE(service_->decoded_cache().empty());
  EXPECT_TRUE(service_->pending_pad_plays().empty());
  EXPECT_TRUE(service_->pending_stretches().empty());
  EXPECT_TRUE(service_->pending_stem_plays().empty());
  EXPECT_FALSE(service_->pending_preview_path());
  EXPECT_FALSE(service_->stretching_pad());
  EXPECT_TRUE(service_->url_load_cache().empty());
  EXPECT_TRUE(service_->url_fetch_cache().empty());
  for (std::size_t pad = 0; pad < 10; ++pad) EXPECT_FALSE(service_->stretched_slot(pad));
}

TEST_F(PlaybackServiceTest, PlayerThatFailsToBuildIsReportedAndDecodingGoesOn) {
  service_.reset();
  // Building the fixture's first service may have left records; dropping them makes the single
  // exception expected below belong to the failing player alone.
  analytics_.take();
  logs_.clear();
  // Only the decode function, the player factory and the budget are set; the other dependencies
  // stay at the defaults of PlaybackDependencies.
  playback::PlaybackDependencies deps;
  deps.decode = script_.function();
  deps.make_player = [] {
    return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(
        core::fail(core::Error("ALSA lib refused").context("no default output device")));
  };
  deps.cache_budget_bytes = 1 << 20;
  service_ = std::make_unique<playback::PlaybackService>(std::move(deps));
  service_->attach_notifier(notifier_);

  EXPECT_EQ(service_->player(), nullptr);
  // The log line carries the whole error chain, outermost context first, while a later play_pad
  // answers with a short message of its own.
  EXPECT_TRUE(logs_.has(logging::Level::Error, "Failed to initialize audio player: no default output device: ALSA lib refused"));
  const auto exceptions = analytics_.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "AudioPlayerInitError");
  EXPECT_EQ(exceptions[0].properties.at("component"), "playback");

  auto played = service_->play_pad(0, "/s/kick.wav", false, std::nullopt, std::nullopt, StemType::All);
  ASSERT_FALSE(played.has_value());
  EXPECT_EQ(played.error().message(), "audio output device unavailable");
  EXPECT_EQ(service_->session_position(), 0u);

  // A missing player makes plays fail but must leave the workers and the cache working, so this
  // request has to go through to a cached entry.
  service_->request_decode_with_mode("/s/kick.wav", DecodeMode::Full);
  tick_until_count<playback::event::DecodeComplete>(1);
  EXPECT_NE(service_->get_decoded("/s/kick.wav"), nullptr);
}

TEST_F(PlaybackServiceTest, DestroyingDuringADecodeStopsItAndJoinsEveryWorker) {
  script_.set_hold(true);
  // Two workers (4 processors): both decodes run, the third waits queued.
  for (const char* path : {"/s/slow-a.wav", "/s/slow-b.wav", "/s/queued.wav"}) {
    service_->request_decode_with_mode(path, DecodeMode::Full);
  }
  // Without this wait the reset could come before a worker has picked up its request, and fewer
  // than two decodes would be counted as stopped.
  ASSERT_TRUE(script_.wait_started(2));
  service_.reset();
  // The destructor returned with both running decodes told to stop and every
  // worker joined (their copies of the decode function are gone); the queued
  // request never started.
  EXPECT_EQ(script_.stopped(), 2);
  // A wait of zero only polls: the future must already be fulfilled when the destructor returns,
  // not some time afterwards.
  EXPECT_EQ(script_.workers_gone.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(script_.calls("/s/queued.wav"), 0);
}

// --- Decoding and the cache -----------------------------------------------

TEST_F(PlaybackServiceTest, SecondRequestWhileInFlightDecodesOnce) {
  // Holding the decode makes sure that the first request is still in flight when the second one
  // arrives.
  script_.set_hold(true);
  service_->request_decode_with_mode("/s/a.wav", DecodeMode::Full);
  // The doubled slash spells the same file. Paths are compared in normalised form, while the log
  // line shows the path as the caller wrote it.
  service_->request_decode_with_mode("/s//a.wav", DecodeMode::Full);
  EXPECT_TRUE(logs_.has(logging::Level::Debug, "request_decode: already in-flight \"/s//a.wav\""));
  script_.set_hold(false);
  tick_until_count<playback::event::DecodeComplete>(1);
  EXPECT_EQ(script_.calls("/s/a.wav"), 1);
  EXPECT_FALSE(service_->is_decode_in_flight("/s/a.wav"));
  // With the result taken in, the path is no longer in flight, so this request is turned away by
  // the other check, the one on the cache.
  service_->request_decode_with_mode("/s/a.wav", DecodeMode::Full);
  EXPECT_TRUE(logs_.has(logging::Level::Debug, "request_decode: already in cache \"/s/a.wav\""));
}

TEST_F(PlaybackServiceTest, FullRequestIsNotBlockedByAFastDecode) {
  script_.set_hold(true);
  service_->request_decode_with_mode("/s/a.wav", DecodeMode::Fast);
  service_->request_decode_with_mode("/s/a.wav", DecodeMode::Full);  // Fast only in flight: queues Full
  script_.set_hold(false);
  tick_until_count<playback::event::DecodeComplete>(2);
  // The two workers may finish in either order. The entry is Full both ways: a Full result
  // replaces a Fast one, but a late Fast result leaves a Full entry alone.
  EXPECT_EQ(script_.calls("/s/a.wav"), 2);
  EXPECT_FALSE(service_->is_decode_in_flight("/s/a.wav"));
  EXPECT_EQ(service_->decoded_cache().find("/s/a.wav")->mode, DecodeMode::Full);

  // A Fast-cached path still takes a Full request.
  service_->request_decode_with_mode("/s/b.wav", DecodeMode::Fast);
  tick_until_count<playback::event::DecodeComplete>(1);
  EXPECT_EQ(service_->decoded_cache().find("/s/b.wav")->mode, DecodeMode::Fast);
  // The Fast entry already answers a Fast request, so nothing is queued. A decode started here by
  // mistake would also show up in the count of 2 checked further down.
  service_->request_decode_with_mode("/s/b.wav", DecodeMode::Fast);
  EXPECT_EQ(script_.calls("/s/b.wav"), 1);
  service_->request_decode_with_mode("/s/b.wav", DecodeMode::Full);
  tick_until_count<playback::event::DecodeComplete>(1);
  EXPECT_EQ(script_.calls("/s/b.wav"), 2);
  EXPECT_EQ(service_->decoded_cache().find("/s/b.wav")->mode, DecodeMode::Full);
}

TEST_F(PlaybackServiceTest, FastResultNeverReplacesAFullEntry) {
  script_.set_hold(true);
  service_->request_decode_with_mode("/s/a.wav", DecodeMode::Fast);
  // The Fast decode must be running before the insert, so that its result arrives after the entry
  // that counts as Full.
  ASSERT_TRUE(script_.wait_started(1));
  // Ten frames instead of the default 44100, in a buffer of its own. The final check compares the
  // shared sample pointers, so audio with equal content from the decode would not pass.
  const auto recorded = playback_test::synthetic_audio("/s/a.wav", 10);
  service_->insert_decoded("/s/a.wav", recorded);
  script_.set_hold(false);
  tick_until_count<playback::event::DecodeComplete>(1);
  EXPECT_EQ(service_->get_decoded("/s/a.wav")->samples, recorded.samples);
}

TEST_F(PlaybackServiceTest, FailedDecodeDropsItsWaitingPlaysAndDecodesAgainLater) {
  script_.set_hold(true);
  // Comparing the Result with false holds only when there is a value and it is false, so an error
  // returned at once would fail here as well.
  ASSERT_EQ(service_->play_pad(2, "/s/bad.wav", false, std::nullopt, std::nullopt, StemType::All), false);
  ASSERT_EQ(service_->play_pad(5, "/s/bad.wav", true, std::nullopt, std::nullopt, StemType::All), false);
  ASSERT_EQ(service_->play_with_mode("/s/bad.wav", false, std::nullopt, DecodeMode::Full), false);
  script_.set_hold(false);
  const auto events = tick_until_count<playback::event::DecodeError>(1);
  // Two pads and the preview wait for the same file, yet they share one decode, so a single error
  // event ends all three waits.
  ASSERT_EQ(count_of<playback::event::DecodeError>(events), 1u);
  const auto& error = std::get<playback::event::DecodeError>(events[0]);
  EXPECT_EQ(error.message, "open(/s/bad.wav): No such file or directory (os error 2)");
  EXPECT_TRUE(service_->pending_pad_plays().empty());
  EXPECT_FALSE(service_->pending_preview_path());
  EXPECT_TRUE(player_->pad_starts.empty());

  // A failure is neither cached nor left marked as in flight, so the same path can be tried again;
  // the count of 2 proves that the second try reached the decoder.
  service_->request_decode_with_mode("/s/bad.wav", DecodeMode::Full);
  tick_until_count<playback::event::DecodeError>(1);
  EXPECT_EQ(script_.calls("/s/bad.wav"), 2);
}

TEST_F(PlaybackServiceTest, PrefetchQueuesOnceWithoutLogLines) {
  logs_.clear();
  EXPECT_TRUE(service_->request_prefetch_decode("/s/a.wav"));
  // True means queued. False is expected here whether the first decode is still running or has
  // finished and waits for the next tick.
  EXPECT_FALSE(service_->request_prefetch_decode("/s/a.wav"));
  EXPECT_FALSE(logs_.has_containing(logging::Level::Debug, "request_decode"));
  tick_until_count<playback::event::DecodeComplete>(1);
  // The path is in the cache by now, which is the other reason for a prefetch to be refused.
  EXPECT_FALSE(service_->request_prefetch_decode("/s/a.wav"));
}

TEST_F(PlaybackServiceTest, CacheBudgetKeepsPinnedAndNewestEntries) {
  service_.reset();
  const std::size_t one = playback::DecodedCache::entry_bytes(playback_test::synthetic_audio("/x"));
  // Room for one and a half entries: one fits and two are over budget, so the third decode forces
  // a choice.
  build({.budget = one + one / 2});
  service_->set_pinned_paths({"/s/pad.wav"});
  for (const char* path : {"/s/pad.wav", "/s/a.wav", "/s/b.wav"}) {
    service_->request_decode_with_mode(path, DecodeMode::Full);
    // Waiting after every request fixes the order in which entries arrive. With both workers busy
    // at once, "oldest" and "newest" would depend on which decode finished first.
    tick_until_count<playback::event::DecodeComplete>(1);
  }
  // Dropping a.wav leaves two entries, still more than the one and a half allowed. Neither goes,
  // because one is pinned and the other is the newest.
  EXPECT_NE(service_->get_decoded("/s/pad.wav"), nullptr);  // pinned
  EXPECT_EQ(service_->get_decoded("/s/a.wav"), nullptr);    // oldest unpinned
  EXPECT_NE(service_->get_decoded("/s/b.wav"), nullptr);    // newest, although over budget
}

// --- Pads ---------------------------------------------------------------

TEST_F(PlaybackServiceTest, UncachedHitWaitsAndOnlyTheLatestFileStarts) {
  script_.set_hold(true);
  EXPECT_EQ(service_->play_pad(1, "/s/a.wav", false, std::nullopt, std::nullopt, StemType::All), false);
  EXPECT_EQ(service_->play_pad(1, "/s/b.wav", true, std::nullopt, std::nullopt, StemType::All), false);
  // A pad has at most one waiting hit, so the second call replaced the first along with its loop
  // flag.
  ASSERT_EQ(service_->pending_pad_plays().size(), 1u);
  script_.set_hold(false);
  tick_until_count<playback::event::DecodeComplete>(2);
  const auto starts = starts_on(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]->path, "/s/b.wav");
  EXPECT_TRUE(starts[0]->looped);
  // The replaced hit's file is still decoded, once and in Full mode, though no pad is waiting for
  // it any more.
  EXPECT_EQ(script_.modes("/s/a.wav"), std::vector<DecodeMode>{DecodeMode::Full});
}

TEST_F(PlaybackServiceTest, HitThatSoundsAtOnceCancelsTheOlderPendingHit) {
  service_->insert_decoded("/s/cached.wav", playback_test::synthetic_audio("/s/cached.wav"));
  script_.set_hold(true);
  EXPECT_EQ(service_->play_pad(4, "/s/slow.wav", false, std::nullopt, std::nullopt, StemType::All), false);
  EXPECT_EQ(service_->play_pad(4, "/s/cached.wav", false, std::nullopt, std::nullopt, StemType::All), true);
  EXPECT_TRUE(service_->pending_pad_plays().empty());
  script_.set_hold(false);
  // The slow file still finishes decoding; since its hit was cancelled, this event must not cause
  // a second start on pad 4.
  tick_until_count<playback::event::DecodeComplete>(1);
  const auto starts = starts_on(4);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]->path, "/s/cached.wav");
}

TEST_F(PlaybackServiceTest, StretchedHitWaitsForItsStretchThenPlaysFromTheSlot) {
  // 4410 frames are a tenth of a second at 44.1 kHz, which keeps the real stretch short.
  const auto audio = playback_test::synthetic_audio("/s/loop.wav", 4410);
  service_->insert_decoded("/s/loop.wav", audio);
  EXPECT_EQ(service_->play_pad(3, "/s/loop.wav", true, std::nullopt, 2.0f, StemType::All), false);
  EXPECT_EQ(service_->stretching_pad(), 3u);
  tick_until_count<playback::event::StretchComplete>(1);

  const auto starts = starts_on(3);
  ASSERT_EQ(starts.size(), 1u);
  const auto& slot = service_->stretched_slot(3);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->ratio_milli, 2000);
  // The pad was given the slot's own buffer, not a copy, as equal shared pointers show.
  EXPECT_EQ(starts[0]->samples, slot->samples);
  EXPECT_FALSE(starts[0]->trim.has_value());
  // Ratio 2 should about double the length. The limit is only one and a half times the source,
  // because the stretched length is not exact.
  EXPECT_GT(slot->samples->size(), audio.samples->size() * 3 / 2);
  EXPECT_EQ(service_->pad_stretch_ratios()[3], 2.0f);
  EXPECT_FALSE(service_->stretching_pad());

  // The same hit again sounds at once from the slot (1.0004 apart rounds alike).
  EXPECT_EQ(service_->play_pad(3, "/s/loop.wav", false, std::nullopt, 2.0004f, StemType::All), true);
  // 2.0004 becomes 2000 thousandths, the value the slot was stored under, so the same buffer is
  // used without a new stretch.
  EXPECT_EQ(player_->pad_starts.back().samples, slot->samples);
  // The first hit was looped and this one is not: the flag follows the latest start, even when the
  // audio is reused.
  EXPECT_FALSE(service_->pad_looped()[3]);
}

TEST_F(PlaybackServiceTest, PendingStretchPlaysOnlyItsOwnStretch) {
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 4410));
  EXPECT_EQ(service_->play_pad(3, "/s/loop.wav", false, std::nullopt, 2.0f, StemType::All), false);
  EXPECT_EQ(service_->play_pad(3, "/s/loop.wav", true, std::nullopt, 1.5f, StemType::All), false);
  // The 2.0 result fills the slot; the 1.5 hit asks for its own stretch.
  tick_until_count<playback::event::StretchComplete>(2);
  const auto starts = starts_on(3);
  // Two stretches finished but only one start follows. The first result, at 2000 thousandths, does
  // not match the 1500 the waiting hit needs, so the hit stays until its own result arrives.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(service_->stretched_slot(3)->ratio_milli, 1500);
  EXPECT_EQ(starts[0]->samples, service_->stretched_slot(3)->samples);
  EXPECT_TRUE(starts[0]->looped);
  EXPECT_EQ(service_->pad_stretch_ratios()[3], 1.5f);
  EXPECT_TRUE(service_->pending_stretches().empty());
}

TEST_F(PlaybackServiceTest, UnusableRatiosAndReversedTrimsPlayUnstretched) {
  const auto audio = playback_test::synthetic_audio("/s/loop.wav", 441);
  service_->insert_decoded("/s/loop.wav", audio);
  struct Case {
    std::string_view name;
    std::optional<float> ratio;
    std::optional<trim::TrimPoints> trim;
  };
  // The reversed trim comes with a usable ratio of 2.0, so in that row the trim alone rules out
  // the stretch.
  const Case kCases[] = {
      {"NaN", std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {"zero", 0.0f, std::nullopt},
      {"negative", -1.0f, std::nullopt},
      {"infinity", std::numeric_limits<float>::infinity(), std::nullopt},
      {"reversed trim", 2.0f, trim::TrimPoints{200, 100}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service_->play_pad(0, "/s/loop.wav", false, c.trim, c.ratio, StemType::All), true);
    EXPECT_EQ(player_->pad_starts.back().samples, audio.samples);
    // The trim reaches the player unchanged, even when it is reversed; it only decides against
    // stretching.
    EXPECT_EQ(player_->pad_starts.back().trim, c.trim);
    EXPECT_FALSE(service_->pad_stretch_ratios()[0]);
    EXPECT_FALSE(service_->stretching_pad());
  }
}

TEST_F(PlaybackServiceTest, HugeRatioIsClampedBeforeItIsNamed) {
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 441));
  EXPECT_EQ(service_->play_pad(0, "/s/loop.wav", false, std::nullopt, 1e9f, StemType::All), false);
  tick_until_count<playback::event::StretchComplete>(1);
  // 1e9 is clamped to 4.0 before it is turned into thousandths. Converted first, it would have
  // saturated at 2147483647, and slot and file would carry that number instead of 4000.
  EXPECT_EQ(service_->stretched_slot(0)->ratio_milli, 4000);
  EXPECT_EQ(service_->pad_stretch_ratios()[0], 4.0f);
  const auto folder = *platform::cache_dir() / "stretched";
  bool named_4000 = false;
  // Searched recursively, so the test does not depend on the layout of the folders below
  // "stretched".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    named_4000 |= entry.path().filename() == "4000_0_none_.wav";
  }
  EXPECT_TRUE(named_4000);
}

TEST_F(PlaybackServiceTest, TrimmedStretchCutsItsRegion) {
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 4410));
  const trim::TrimPoints region{441, 1323};  // 882 frames
  EXPECT_EQ(service_->play_pad(6, "/s/loop.wav", false, region, 2.0f, StemType::All), false);
  tick_until_count<playback::event::StretchComplete>(1);
  const auto& slot = service_->stretched_slot(6);
  // The slot keeps the region in frames of the source file, not in stretched ones.
  EXPECT_EQ(slot->trim_start, 441u);
  EXPECT_EQ(slot->trim_end, 1323u);
  // 882 frames at ratio 2 make 1764 stereo frames, or 2 * 1764 samples. Stretching the whole file
  // would give about 8820 frames, so this limit shows the cut was made first. The lower limit
  // leaves room for SoundTouch's inexact length.
  EXPECT_LE(slot->samples->size(), 2u * 1764);
  EXPECT_GT(slot->samples->size(), 2u * 1500);
}

TEST_F(PlaybackServiceTest, StretchForAPadBeyondTheTenTouchesNoSlot) {
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 441));
  // Slots exist for pads 0 to 9 only. The stretch for pad 12 still runs and reports its end, but
  // its result must not be written past them.
  service_->prewarm_stretch(12, "/s/loop.wav", 2.0f, std::nullopt);
  tick_until_count<playback::event::StretchComplete>(1);
  for (std::size_t pad = 0; pad < 10; ++pad) EXPECT_FALSE(service_->stretched_slot(pad));
  // The mark for the running stretch has to be cleared for such a pad too.
  EXPECT_FALSE(service_->stretching_pad());
}

TEST_F(PlaybackServiceTest, PrewarmFillsTheSlotWithoutSounding) {
  // Nothing is decoded for this path yet, so this first call has no audio to stretch; the test
  // inserts some and asks again.
  service_->prewarm_stretch(2, "/s/loop.wav", 2.0f, std::nullopt);
  EXPECT_TRUE(logs_.has_containing(logging::Level::Debug, "prewarm_stretch: pad=2 source not decoded yet"));
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 441));
  service_->prewarm_stretch(2, "/s/loop.wav", 2.0f, std::nullopt);
  tick_until_count<playback::event::StretchComplete>(1);
  EXPECT_TRUE(player_->pad_starts.empty());
  EXPECT_EQ(service_->stretched_slot(2)->ratio_milli, 2000);
  logs_.clear();
  // Same file, ratio and region as the filled slot, so the call ends with a log line and needs no
  // second stretch.
  service_->prewarm_stretch(2, "/s/loop.wav", 2.0f, std::nullopt);
  EXPECT_TRUE(logs_.has(logging::Level::Debug, "prewarm_stretch: pad=2 already in memory cache"));
}

TEST_F(PlaybackServiceTest, StemsPlayUnstretchedAndOnlyForTheirOwnFile) {
  const playback::StemAudio vocals{std::make_shared<const std::vector<float>>(8, 0.1f), 44100, 2};
  stems_->cache[{core::PathKey("/s/song.wav"), StemType::Vocals}] = vocals;
  // The cached stem starts at once although a ratio of 2.0 is given: stems are played at their own
  // length, and no ratio is recorded for the pad.
  EXPECT_EQ(service_->play_pad(0, "/s/song.wav", true, std::nullopt, 2.0f, StemType::Vocals), true);
  EXPECT_EQ(player_->pad_starts.back().samples, vocals.samples);
  EXPECT_FALSE(service_->pad_stretch_ratios()[0]);

  // A stem returned at once sets the ratio and loop flag like any start.
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 441));
  // Gives pad 1 a looped start first, so that the cleared loop flag checked below can only come
  // from the stem's start.
  ASSERT_EQ(service_->play_pad(1, "/s/loop.wav", true, std::nullopt, std::nullopt, StemType::All), true);
  // With audio in next_request the fake answers request_stem immediately; an empty optional means
  // the separation was queued.
  stems_->next_request = std::optional<playback::StemAudio>(vocals);
  EXPECT_EQ(service_->play_pad(1, "/s/song.wav", false, std::nullopt, 2.0f, StemType::Drums), true);
  EXPECT_FALSE(service_->pad_looped()[1]);
  EXPECT_FALSE(service_->pad_stretch_ratios()[1]);

  // Queued: a result for another file does not play the waiting hit.
  stems_->next_request = std::optional<playback::StemAudio>{};
  EXPECT_EQ(service_->play_pad(2, "/s/song.wav", true, std::nullopt, std::nullopt, StemType::Bass), false);
  // Pad and stem match the waiting hit and only the file differs, so it is the path that has to be
  // compared.
  stems_->finished.push_back({2, StemType::Bass, "/s/other.wav", vocals});
  auto events = service_->tick();
  EXPECT_EQ(count_of<playback::event::StemReady>(events), 0u);
  EXPECT_EQ(service_->pending_stem_plays().size(), 1u);
  // The fake hands out its finished results once and is empty after each tick, so the matching
  // answer is pushed as a new entry.
  stems_->finished.push_back({2, StemType::Bass, "/s/song.wav", vocals});
  events = service_->tick();
  EXPECT_EQ(count_of<playback::event::StemReady>(events), 1u);
  EXPECT_EQ(starts_on(2).back()->path, "/s/song.wav");
  EXPECT_TRUE(service_->pending_stem_plays().empty());
}

using playback_service_StemPlays = PlaybackServiceTest;

// One answer starts every pad waiting for its (file, selection); a pad that
// chose another stem meanwhile keeps waiting for its own; an error drops all
// of them and is reported once.
TEST_F(playback_service_StemPlays, AnAnswerStartsEveryPadWaitingForItsKey) {
  const playback::StemAudio drums{std::make_shared<const std::vector<float>>(8, 0.2f), 44100, 2};
  EXPECT_EQ(service_->play_pad(1, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Drums), false);
  EXPECT_EQ(service_->play_pad(2, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Drums), false);
  EXPECT_EQ(service_->play_pad(3, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Drums), false);
  // Pad 3 changes its selection before the answer arrives.
  EXPECT_EQ(service_->play_pad(3, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Bass), false);
  // The answer names pad 1 only. Pad 2 starts as well because waiting hits are matched by file and
  // stem, not by the pad that made the request.
  stems_->finished.push_back({1, StemType::Drums, "/s/song.wav", drums});
  auto events = service_->tick();
  // One StemReady for each pad started, not one for each answer.
  EXPECT_EQ(count_of<playback::event::StemReady>(events), 2u);
  EXPECT_EQ(starts_on(1).size(), 1u);
  EXPECT_EQ(starts_on(2).size(), 1u);
  EXPECT_TRUE(starts_on(3).empty());
  ASSERT_EQ(service_->pending_stem_plays().size(), 1u);
  EXPECT_EQ(service_->pending_stem_plays().at(3).stem, StemType::Bass);

  EXPECT_EQ(service_->play_pad(4, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Bass), false);
  // The error names pad 3, but pad 4 waits for the same file and stem, so both waits end with this
  // one event.
  stems_->finished.push_back({3, StemType::Bass, "/s/song.wav", core::fail("Demucs failed: boom")});
  events = service_->tick();
  EXPECT_EQ(count_of<playback::event::StemFailed>(events), 1u);
  EXPECT_TRUE(service_->pending_stem_plays().empty());
}

TEST_F(PlaybackServiceTest, FailedSeparationIsReportedAndDropsTheHit) {
  EXPECT_EQ(service_->play_pad(2, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Bass), false);
  analytics_.take();
  // With nobody signed in, a tracked event waits for the sign-in.
  const std::size_t kept_before = analytics::service::testing::pending_count();
  stems_->finished.push_back({2, StemType::Bass, "/s/song.wav", core::fail("demucs exited with 1")});
  const auto events = service_->tick();
  ASSERT_EQ(count_of<playback::event::StemFailed>(events), 1u);
  EXPECT_EQ(std::get<playback::event::StemFailed>(events[0]).message, "demucs exited with 1");
  EXPECT_TRUE(service_->pending_stem_plays().empty());
  EXPECT_TRUE(logs_.has(logging::Level::Warn, "Stem separation failed for pad 2: Bass - demucs exited with 1"));
  const auto messages = analytics_.take();
  bool reported = false;
  // Other kinds of message may be recorded next to the exception, so the list is searched rather
  // than compared as a whole.
  for (const auto& message : messages) {
    if (const auto* e = std::get_if<analytics::service::Exception>(&message)) reported |= e->exception_type == "StemSeparationError";
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(analytics::service::testing::pending_count(), kept_before + 1);
}

TEST_F(PlaybackServiceTest, WithoutTheToolTheOriginalPlays) {
  stems_->available = false;
  service_->insert_decoded("/s/song.wav", playback_test::synthetic_audio("/s/song.wav", 441));
  EXPECT_EQ(service_->play_pad(0, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Vocals), true);
  EXPECT_TRUE(logs_.has(logging::Level::Warn, "Demucs not available, playing original audio"));
  // The missing tool is noticed before anything is asked of the stem side; the cached file plays
  // instead and the call returns true.
  EXPECT_TRUE(stems_->requests.empty());
}

TEST_F(PlaybackServiceTest, StopAllForgetsEveryWaitingHit) {
  service_->insert_decoded("/s/loop.wav", playback_test::synthetic_audio("/s/loop.wav", 4410));
  script_.set_hold(true);
  // Three hits in three kinds of wait: pad 1 for a decode, pad 2 for a stretch and pad 3 for a
  // stem. The hold covers only decodes, so the stretch worker runs on.
  EXPECT_EQ(service_->play_pad(1, "/s/slow.wav", false, std::nullopt, std::nullopt, StemType::All), false);
  EXPECT_EQ(service_->play_pad(2, "/s/loop.wav", false, std::nullopt, 2.0f, StemType::All), false);
  EXPECT_EQ(service_->play_pad(3, "/s/song.wav", false, std::nullopt, std::nullopt, StemType::Vocals), false);
  service_->stop_all();
  EXPECT_TRUE(service_->pending_pad_plays().empty());
  EXPECT_TRUE(service_->pending_stretches().empty());
  EXPECT_TRUE(service_->pending_stem_plays().empty());
  // The stretch already under way is not cancelled; only the hit that waited for it is forgotten.
  // The mark stays until a tick takes in the result.
  EXPECT_EQ(service_->stretching_pad(), 2u);
  // Every one of the ten pads is told to stop, whether or not it was sounding.
  EXPECT_EQ(player_->pad_stops.size(), 10u);
  script_.set_hold(false);
  // The decode and the stretch come from different workers and may arrive in either order, so the
  // condition asks for both kinds.
  tick_until([](const auto& events) {
    return count_of<playback::event::StretchComplete>(events) >= 1 && count_of<playback::event::DecodeComplete>(events) >= 1;
  });
  EXPECT_TRUE(player_->pad_starts.empty());
  // The finished stretch is kept for a later hit although nothing was played from it.
  EXPECT_TRUE(service_->stretched_slot(2).has_value());
}

// --- Preview and queries ---------------------------------------------------

TEST_F(PlaybackServiceTest, PreviewOfTheSoundingFileDoesNotRestart) {
  service_->insert_decoded("/s/a.wav", playback_test::synthetic_audio("/s/a.wav"));
  EXPECT_EQ(service_->play_with_mode("/s/a.wav", false, std::nullopt, DecodeMode::Fast), true);
  EXPECT_EQ(service_->play_with_mode("/s//a.wav", true, trim::TrimPoints{1, 2}, DecodeMode::Fast), true);
  // The second call differs in spelling, loop flag and trim, yet returns true without a new start:
  // the same file sounding is enough.
  EXPECT_EQ(player_->previews.size(), 1u);
  // The fake keeps its path while it reports that nothing plays, so the service must check the
  // playing state and not the path alone.
  player_->preview_playing = false;  // played out
  EXPECT_EQ(service_->play_with_mode("/s/a.wav", false, std::nullopt, DecodeMode::Fast), true);
  EXPECT_EQ(player_->previews.size(), 2u);
}

TEST_F(PlaybackServiceTest, OnlyTheLatestPendingPreviewStarts) {
  script_.set_hold(true);
  EXPECT_EQ(service_->play_with_mode("/s/a.wav", false, std::nullopt, DecodeMode::Fast), false);
  EXPECT_EQ(service_->play_with_mode("/s/b.wav", true, std::nullopt, DecodeMode::Fast), false);
  script_.set_hold(false);
  tick_until_count<playback::event::DecodeComplete>(2);
  ASSERT_EQ(player_->previews.size(), 1u);
  EXPECT_EQ(player_->previews[0], "/s/b.wav");
  EXPECT_TRUE(player_->preview_looped);
  // Replacing the waiting preview does not discard the older decode; its result still goes into
  // the cache.
  EXPECT_NE(service_->get_decoded("/s/a.wav"), nullptr);
  EXPECT_EQ(script_.modes("/s/a.wav"), std::vector<DecodeMode>{DecodeMode::Fast});
}

TEST_F(PlaybackServiceTest, StopPathStopsPadsAndPreview) {
  service_->insert_decoded("/s/a.wav", playback_test::synthetic_audio("/s/a.wav"));
  ASSERT_TRUE(service_->play_pad(3, "/s/a.wav", false, std::nullopt, std::nullopt, StemType::All).value());
  ASSERT_TRUE(service_->play_pad(7, "/s/a.wav", false, std::nullopt, std::nullopt, StemType::All).value());
  ASSERT_TRUE(service_->play_with_mode("/s/a.wav", false, std::nullopt, DecodeMode::Full).value());
  EXPECT_TRUE(service_->is_path_playing_anywhere("/s/./a.wav"));
  service_->stop_path("/s/a.wav/");
  // Only the pads playing this file are stopped, although the path was given with a trailing
  // slash.
  EXPECT_EQ(player_->pad_stops, (std::vector<std::size_t>{3, 7}));
  EXPECT_EQ(player_->stops, 1);
  // The fake forgets the preview path on stop but keeps each pad's path, so for the pads this
  // answer has to come from their playing flags.
  EXPECT_FALSE(service_->is_path_playing_anywhere("/s/a.wav"));
}

TEST_F(PlaybackServiceTest, ProgressMapsVoicePositionsBackToTheFile) {
  service_->insert_decoded("/s/two.wav", playback_test::synthetic_audio("/s/two.wav", 88200));  // 2 s
  const trim::TrimPoints middle{22050, 66150};  // 0.5 s to 1.5 s
  struct Case {
    std::string_view name;
    bool on_pad;
    double seconds;
    std::optional<trim::TrimPoints> trim;
    std::optional<float> ratio;
    bool looped;
    float expected;
  };
  // The middle region is 1 s long and starts at 0.5 s. Wrapped preview: 1.25 s becomes 0.25 s,
  // plus 0.5 s is 0.75 of 2 s, or 0.375. Stretched loop: 3.0 s wraps in a 2 s voice to 1.0 s,
  // halved is 0.5 s, plus 0.5 s gives 0.5. Held at its end: 5.0 s stops at 2.0 s, or 1.5 s in the
  // file. Reversed trim: 10.5 ms wraps to 0.5 ms after 1 s, giving 1.0005 / 2.
  const Case kCases[] = {
      {"preview, no trim", false, 0.5, std::nullopt, std::nullopt, false, 0.25f},
      {"preview in trim", false, 0.5, middle, std::nullopt, false, 0.5f},
      {"looped preview wraps", false, 1.25, middle, std::nullopt, true, 0.375f},
      {"stretched looped pad", true, 3.0, middle, 2.0f, true, 0.5f},
      {"stretched pad held at its end", true, 5.0, middle, 2.0f, false, 0.75f},
      {"trim end past the file is cut to 1", false, 1.9, trim::TrimPoints{0, 400000}, std::nullopt, false, 0.95f},
      {"reversed trim has a 1 ms region", false, 0.0105, trim::TrimPoints{44100, 100}, std::nullopt, false, 0.50025f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row left behind, or its preview or pad could answer this row's
    // query.
    player_->preview_path.reset();
    player_->pad_paths = {};
    player_->pad_positions = {};
    const auto position = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.seconds));
    if (c.on_pad) {
      // Start the stretched region on pad 4 for real; the position below
      // then counts in the stretched voice's time.
      if (!service_->play_pad(4, "/s/two.wav", c.looped, c.trim, c.ratio, StemType::All).value()) {
        // Needed only for the first pad row. The second has the same region and ratio, finds the
        // slot filled and starts at once, so no event would come to wait for.
        tick_until_count<playback::event::StretchComplete>(1);
      }
      // Progress on a pad depends on the recorded ratio and loop flag, so both are checked before
      // the position is mapped.
      ASSERT_EQ(service_->pad_stretch_ratios()[4], c.ratio);
      ASSERT_EQ(service_->pad_looped()[4], c.looped);
      player_->pad_paths[4] = "/s/two.wav";
      player_->pad_positions[4] = position;
    } else {
      player_->preview_path = "/s/two.wav";
      player_->preview_playing = true;
      player_->preview_position = position;
    }
    const auto progress = service_->playback_progress("/s/two.wav", c.trim);
    ASSERT_TRUE(progress.has_value());
    EXPECT_NEAR(*progress, c.expected, 1e-4);
  }
  EXPECT_FALSE(service_->playback_progress("/s/unknown.wav", std::nullopt));
}

TEST_F(PlaybackServiceTest, ProgressAllocatesNothing) {
  // Long enough not to fit in a string's inner buffer, so that a copy of the path would show up as
  // an allocation.
  const std::filesystem::path path = "/a/rather/long/folder/name/that/defeats/small/strings/sample.wav";
  service_->insert_decoded(path, playback_test::synthetic_audio(path, 88200));
  player_->pad_paths[9] = path;
  player_->pad_positions[9] = 500ms;
  const std::optional<trim::TrimPoints> trim = trim::TrimPoints{100, 20000};
  // Counting starts here, so the path, the trim and the player's state are all prepared above.
  test_support::AllocationCounter counter;
  const auto progress = service_->playback_progress(path, trim);
  // Disarmed before the result is examined, so that only the progress query is counted.
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_TRUE(progress.has_value());
}

// --- Remote results ----------------------------------------------------------

TEST_F(PlaybackServiceTest, UrlLoadsAreCachedAndEvictionDeletesNothing) {
  const auto sender = service_->url_load_sender();
  const auto first_file = home_.path() / "first.wav";
  test_support::write_file(first_file, "x");
  sender.send({"https://cdn.example/0.wav?token=secret", "zero", first_file, 4});
  // With the first one this makes 51 successful loads for a cache of 50, so the oldest, number 0,
  // has to leave.
  for (int i = 1; i <= 50; ++i) {
    sender.send({fmt::format("https://cdn.example/{}.wav", i), "n", home_.path() / fmt::format("{}.wav", i), 1});
  }
  sender.send({"https://cdn.example/bad.wav#frag", "bad", core::fail(core::Error("HTTP 404").context("download failed")), 7});
  const auto events = service_->tick_url_loads();
  EXPECT_EQ(count_of<playback::event::UrlLoadComplete>(events), 51u);
  // The failure was sent last and events keep the order of sending, so it is the last one.
  const auto& failed = std::get<playback::event::UrlLoadFailed>(events.back());
  EXPECT_EQ(failed.message, "download failed");
  EXPECT_EQ(failed.channel, 7u);
  EXPECT_EQ(service_->url_load_cache().size(), 50u);
  EXPECT_EQ(service_->url_load_cache().find("https://cdn.example/0.wav?token=secret"), nullptr);
  // Eviction drops only the cache entry; the loaded file stays on disk.
  EXPECT_TRUE(std::filesystem::exists(first_file));
  // The first URL has a token in its query, which must not appear in any log record.
  for (const auto& record : logs_.records()) EXPECT_EQ(record.message.find("secret"), std::string::npos);
  // The logged address also ends before "#frag".
  EXPECT_TRUE(logs_.has(logging::Level::Warn, "URL load failed for https://cdn.example/bad.wav: download failed"));
}

TEST_F(PlaybackServiceTest, FetchedPreviewIsCachedAndPlayed) {
  const auto samples = std::make_shared<const std::vector<float>>(1024, 0.5f);
  service_->url_fetch_sender().send({"https://cdn.example/p.mp3?sig=1", "key", playback::FetchedAudio{samples, 44100, 2}});
  service_->url_fetch_sender().send({"https://cdn.example/q.mp3", "other", core::fail("timeout")});
  const auto events = service_->tick_url_fetches();
  ASSERT_EQ(events.size(), 2u);
  const auto& started = std::get<playback::event::PreviewStarted>(events[0]);
  // The failed fetch is reported, so the browser stops showing it as loading.
  const auto& failed = std::get<playback::event::PreviewFailed>(events[1]);
  EXPECT_EQ(failed.url, "https://cdn.example/q.mp3");
  EXPECT_EQ(failed.message, "timeout");
  // 1024 samples in 256 bins make four samples a bin, and as every sample is 0.5, the first bin
  // must be 0.5 too.
  EXPECT_EQ(started.waveform_bins.size(), 256u);
  EXPECT_FLOAT_EQ(started.waveform_bins[0], 0.5f);
  ASSERT_EQ(player_->raw_plays.size(), 1u);
  EXPECT_EQ(player_->raw_plays[0], samples);
  // The cache is looked up by the key sent with the result, not by the URL.
  ASSERT_NE(service_->url_fetch_cache().find("key"), nullptr);
  EXPECT_TRUE(logs_.has(logging::Level::Warn, "URL fetch failed for https://cdn.example/q.mp3: timeout"));
}

TEST_F(PlaybackServiceTest, FetchedPreviewWithoutPlayerIsCachedAndReportedUnplayable) {
  service_.reset();
  build({.with_player = false});
  service_->url_fetch_sender().send({"u", "key", playback::FetchedAudio{std::make_shared<const std::vector<float>>(4, 0.f), 44100, 1}});
  const auto events = service_->tick_url_fetches();
  ASSERT_EQ(events.size(), 1u);
  // The fetch itself succeeded, but without a player it ends as PreviewFailed; the audio is cached
  // all the same.
  EXPECT_EQ(std::get<playback::event::PreviewFailed>(events[0]).message, "No audio output for previews");
  EXPECT_NE(service_->url_fetch_cache().find("key"), nullptr);
}

TEST_F(PlaybackServiceTest, PreviewCacheKeysAreTheSixtyFourDigitsBeforeADash) {
  const std::string digits(64, 'a');
  // The digits become the key only when the folder is audio_samples and a dash follows them.
  // Otherwise the whole URL is the key, as the two cases below show.
  EXPECT_EQ(playback::preview_cache_key("https://f/audio_samples/" + digits + "-x.mp3"), digits);
  EXPECT_EQ(playback::preview_cache_key("https://f/audio_samples/" + digits + "x.mp3"),
            "https://f/audio_samples/" + digits + "x.mp3");
  EXPECT_EQ(playback::preview_cache_key("https://f/other/" + digits + "-x.mp3"), "https://f/other/" + digits + "-x.mp3");
}

TEST_F(PlaybackServiceTest, ACachedPreviewPlaysAtOnceWithItsBins) {
  const auto samples = std::make_shared<const std::vector<float>>(1024, 0.5f);
  const std::string url = "https://f/audio_samples/" + std::string(64, 'b') + "-x.mp3";
  service_->url_fetch_sender().send({url, playback::preview_cache_key(url), playback::FetchedAudio{samples, 44100, 2}});
  (void)service_->tick_url_fetches();
  // The added query does not change the key, so the entry stored for the plain URL is found.
  const playback::RemotePreviewStart start = service_->play_from_url(url + "?token=2");
  ASSERT_TRUE(std::holds_alternative<playback::remote_preview::Cached>(start));
  EXPECT_EQ(std::get<playback::remote_preview::Cached>(start).waveform_bins.size(), 256u);
  // One play came from the tick that took in the fetch and one from this call; no remote job was
  // started for the second.
  EXPECT_EQ(player_->raw_plays.size(), 2u);
  EXPECT_EQ(service_->remote_jobs_running(), 0u);
}

}  // namespace
