// The pads' pre-stretch pass after a decoded pad file or a finished
// stretch: the playback service with its disk cache in a temporary home,
// and a stretch worker that records every request and answers only when
// the test lets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/playback_rig.hpp"
#include "app/state.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "playback/fakes.hpp"
#include "playback/workers.hpp"
#include "state/persistence.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFrames = 4'410;  // 0.1 s of stereo, stretched to the 0.2 s master cycle
// The master cycle divided by the pad's length gives the stretch ratio: 8820 / 4410 is 2, kept as
// 2000 in ratio_milli and at the front of the cache file's name.
constexpr std::uint64_t kMasterCycle = 8'820;

// The stretch worker's requests as it took them, answered one at a time as
// the test releases them.
struct HeldStretches {
  // Guards taken, which the worker thread fills while the test thread reads it.
  std::mutex mutex;
  std::vector<playback::StretchRequest> taken;
  // A running total, not a flag: the request at position n is answered once this exceeds n.
  std::atomic<std::size_t> released{0};
  // The worker ends at once, as if it had stopped; set while the first
  // fixture's worker may still be reading it.
  std::atomic<bool> gone{false};

  std::size_t count() {
    std::lock_guard lock(mutex);
    return taken.size();
  }
  // Returns a copy, so the caller can read it after the lock is released. A position not yet
  // reached throws.
  playback::StretchRequest at(std::size_t i) {
    std::lock_guard lock(mutex);
    return taken.at(i);
  }
};

// The returned body shares ownership of the record, so the record stays valid for as long as the
// worker runs.
playback::StretchWorkerBody held_worker(std::shared_ptr<HeldStretches> held) {
  return [held](std::stop_token stop, core::Receiver<playback::StretchRequest> requests,
                core::Sender<playback::StretchResponse> responses,
                audio::effects::stretch_cache::BytesWriter writer) {
    // Returning destroys the receiver, which closes the channel the service sends to.
    if (held->gone) return;
    // Counts for this worker alone. A worker started by a second make_state() begins at 0 again,
    // while released keeps its total.
    std::size_t answered = 0;
    while (auto request = requests.recv()) {
      {
        std::lock_guard lock(held->mutex);
        // Recorded before the wait, so count() includes requests still held back. It has to be a
        // copy because the request is moved from further down.
        held->taken.push_back(*request);
      }
      // With nothing released, 0 <= 0 holds the first request. Releasing one lets it through, and
      // the second then waits at 1 <= 1.
      while (held->released.load() <= answered) {
        // Without this check, stopping the service while a request is held would wait forever for
        // the thread.
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(1ms);
      }
      ++answered;
      // Uses the program's own function for the answer, so the stretched audio and the cache file
      // are real and only the timing is controlled.
      auto answer = playback::answer_stretch_request(std::move(*request), writer, stop);
      if (!answer) return;
      responses.send(std::move(*answer));
    }
  };
}

class PreStretchPass : public ::testing::Test {
 protected:
  explicit PreStretchPass(test_support::TempHome::Home home = test_support::TempHome::Home::Set) : home_(home) {}

  void SetUp() override { make_state(); }

  void make_state() {
    // The old state goes before its rig is replaced, because the state's service uses the rig's
    // parts. The temporary home and held_ stay, so a second call acts like a restart with the same
    // disk cache.
    fixture_.reset();
    rig_ = std::make_unique<app_test::PlaybackRig>();
    // Must be set before the fixture is built, as that is when the rig hands the worker to the
    // service.
    rig_->stretch_worker = held_worker(held_);
    fixture_ = std::make_unique<test_support::AppStateFixture>(rig_->fixture_options());
    state::SavedLoop master;
    master.state = state::SavedLoopState::Stopped;
    // The stopped loop supplies the cycle length that synced pads are stretched to, without
    // anything having to play.
    master.duration_samples = kMasterCycle;
    master.events = {loops::LoopEvent{}};
    state().services.loops.restore_from_saved({master}, 0);
  }

  app::AppState& state() { return fixture_->state(); }
  playback::PlaybackService& playback() { return *state().services.playback; }

  // Pad `pad` holds `path`, decoded, and follows the master cycle.
  void synced_pad(std::size_t pad, const std::filesystem::path& path, std::size_t frames = kFrames) {
    state().services.drum_pads.pad(pad).path = path;
    state().services.mixer.channels[pad].sync = mixer::SyncMultiple::X1;
    // Audio already in the cache is left alone, so pads can share a path.
    if (!playback().get_decoded(path)) playback().insert_decoded(path, playback_test::synthetic_audio(path, frames));
  }

  // What a finished stretch sets off: the pass.
  void run_pass() { state().handle_playback_events({playback::event::StretchComplete{}}); }

  // Lets the worker answer one more request and pumps until it arrives.
  void answer_one() {
    held_->released.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<playback::PlaybackEvent> events = playback().tick();
      // Looked for before the events are moved into the state on the next step, since the list is
      // not usable afterwards.
      const bool arrived = std::ranges::any_of(
          events, [](const auto& e) { return std::holds_alternative<playback::event::StretchComplete>(e); });
      // Handling the finished stretch runs the pass again, which is how a pad could be sent twice
      // by mistake.
      state().handle_playback_events(std::move(events));
      if (arrived) return;
      std::this_thread::sleep_for(2ms);
    }
    // FAIL returns from this helper only, so the calling test goes on to its own checks.
    FAIL() << "no stretch answer";
  }

  // Pending work can sit in three places: the count for each pad, the pad marked as stretching,
  // and the loads from disk.
  bool nothing_queued() {
    for (std::size_t pad = 0; pad < 10; ++pad) {
      if (playback().stretches_queued(pad) != 0) return false;
    }
    return !playback().stretching_pad() && playback().loading_stretch().empty();
  }

  // Members are destroyed in reverse order, so the state goes first and the temporary home last,
  // after the service that writes into it.
  test_support::TempHome home_;
  logging::CaptureSink logs_;
  std::shared_ptr<HeldStretches> held_ = std::make_shared<HeldStretches>();
  std::unique_ptr<app_test::PlaybackRig> rig_;
  std::unique_ptr<test_support::AppStateFixture> fixture_;
};

// The pass runs once by hand and again after each of the ten answers, while the remaining pads
// still wait. Ten requests in total show that waiting pads are recognised.
TEST_F(PreStretchPass, TenSyncedPadsAreSentOnceEachWhileAnsweredOneByOne) {
  for (std::size_t pad = 0; pad < 10; ++pad) synced_pad(pad, "/s/pad" + std::to_string(pad) + ".wav");
  run_pass();
  for (std::size_t pad = 0; pad < 10; ++pad) EXPECT_EQ(playback().stretches_queued(pad), 1u) << pad;
  EXPECT_EQ(playback().stretching_pad(), 9u) << "the last one sent";
  for (int i = 0; i < 10; ++i) answer_one();  // each answer runs the pass again
  EXPECT_TRUE(nothing_queued());
  EXPECT_EQ(held_->count(), 10u) << "no pad still waiting at the worker was sent again";
  for (std::size_t pad = 0; pad < 10; ++pad) {
    ASSERT_TRUE(playback().stretched_slot(pad)) << pad;
    EXPECT_EQ(playback().stretched_slot(pad)->ratio_milli, 2000);
  }
  // Everything is in memory now, so this last pass must log cache hits and send nothing.
  logs_.clear();
  run_pass();
  EXPECT_EQ(held_->count(), 10u);
  EXPECT_TRUE(logs_.has(logging::Level::Debug, "prewarm_stretch: pad=3 already in memory cache"));
  EXPECT_TRUE(logs_.has_containing(logging::Level::Debug, R"(prewarm_stretch: pad=3, path=Some("pad3.wav"), ratio=2)"));
}

TEST_F(PreStretchPass, AStretchOnDiskIsLoadedBackNotComputed) {
  synced_pad(1, "/s/kick.wav");
  run_pass();
  answer_one();
  ASSERT_TRUE(playback().stretched_slot(1));
  const auto folder = *platform::cache_dir() / "stretched";
  ASSERT_TRUE(std::filesystem::exists(folder));

  // A new run: the pad's stretch is read back from the file.
  make_state();
  // The new service has an empty memory cache, so the stretch can only come from the file or from
  // a new request.
  synced_pad(1, "/s/kick.wav");
  logs_.clear();
  run_pass();
  EXPECT_TRUE(playback().loading_stretch().contains(1));
  EXPECT_FALSE(playback().stretching_pad());
  EXPECT_TRUE(logs_.has_containing(logging::Level::Debug,
                                   R"(prewarm_stretch: pad=1 disk cache Some("2000_0_none_.wav") exists=true)"));
  // The load from disk ends in the same StretchComplete event, so the helper also serves here,
  // although the worker has no request to answer.
  answer_one();
  EXPECT_TRUE(nothing_queued());
}

// Each pad lacks one condition: pad 0 has no decoded audio, pad 2 has sync off and pad 4 has no
// sample.
TEST_F(PreStretchPass, PadsWithoutSyncSampleOrSourceSendNothing) {
  state().services.drum_pads.pad(0).path = "/s/undecoded.wav";
  state().services.mixer.channels[0].sync = mixer::SyncMultiple::X1;
  synced_pad(2, "/s/loop.wav");
  state().services.mixer.channels[2].sync = mixer::SyncMultiple::Off;
  state().services.mixer.channels[4].sync = mixer::SyncMultiple::X1;  // no sample
  run_pass();
  EXPECT_TRUE(nothing_queued());
  // Gives the worker time to take a request sent by mistake before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(held_->count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(*platform::cache_dir() / "stretched"));
}

// Pads 0 and 1 have usable regions, while pad 2 ends before it starts and pad 3 has no length.
TEST_F(PreStretchPass, TrimmedPadsSendTheirRegionAndReversedTrimsAreLeftOut) {
  synced_pad(0, "/s/a.wav", 400);
  state().services.sample_types.entry_for_change("/s/a.wav").trim_points = trim::TrimPoints{100, 200};
  synced_pad(1, "/s/b.wav", 400);
  state().services.sample_types.entry_for_change("/s/b.wav").trim_points = trim::TrimPoints{300, 5'000};
  synced_pad(2, "/s/c.wav", 400);
  state().services.sample_types.entry_for_change("/s/c.wav").trim_points = trim::TrimPoints{300, 100};
  synced_pad(3, "/s/d.wav", 400);
  state().services.sample_types.entry_for_change("/s/d.wav").trim_points = trim::TrimPoints{200, 200};
  run_pass();
  EXPECT_EQ(playback().stretches_queued(2), 0u) << "a reversed trim";
  EXPECT_EQ(playback().stretches_queued(3), 0u) << "an empty trim";
  // Releases far more than needed, as the worker takes the second request only after answering the
  // first.
  held_->released.store(100);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (held_->count() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(held_->count(), 2u);

  const auto source = playback_test::synthetic_audio("/s/a.wav", 400);
  const playback::StretchRequest first = held_->at(0);
  EXPECT_EQ(first.pad, 0u);
  ASSERT_EQ(first.samples->size(), 200u) << "frames 100 to 200 of a stereo sample";
  // Frame 100 of a stereo sample begins at value 100 * 2, hence the offset of 200.
  EXPECT_TRUE(std::equal(first.samples->begin(), first.samples->end(), source.samples->begin() + 200));
  EXPECT_EQ(first.trim_start, 100u);
  EXPECT_EQ(first.trim_end, 200u);
  const playback::StretchRequest second = held_->at(1);
  // The region 300 to 5000 is cut at frame 400, leaving 100 frames or 200 values. The request
  // still carries the trim end as it was set, 5000.
  EXPECT_EQ(second.samples->size(), 200u) << "an end past the sample stops at its end";
  EXPECT_EQ(second.trim_end, 5'000u);
}

TEST_F(PreStretchPass, AGoneWorkerLeavesThePadMarked) {
  // Set before the state is rebuilt, because SetUp has already started a worker and only a new one
  // is sure to see the flag at its start.
  held_->gone = true;
  make_state();
  synced_pad(5, "/s/kick.wav");
  std::this_thread::sleep_for(20ms);  // the worker has ended by now, closing its channel
  run_pass();
  EXPECT_EQ(playback().stretching_pad(), 5u);
  EXPECT_EQ(playback().stretches_queued(5), 1u);
  // The mark left by the first pass counts as pending, so later passes do not try the pad again.
  run_pass();
  EXPECT_EQ(playback().stretches_queued(5), 1u) << "not sent again";
}

// Repeats the setup with the home folder unset, so there is no place for the disk cache.
class PreStretchPassWithoutHome : public PreStretchPass {
 protected:
  PreStretchPassWithoutHome() : PreStretchPass(test_support::TempHome::Home::Unset) {}
};

TEST_F(PreStretchPassWithoutHome, TheStretchIsKeptInMemoryOnly) {
  synced_pad(0, "/s/kick.wav");
  run_pass();
  EXPECT_EQ(playback().stretching_pad(), 0u);
  answer_one();
  ASSERT_TRUE(playback().stretched_slot(0));
  EXPECT_TRUE(nothing_queued());
  std::size_t files = 0;
  // Goes through the temporary folder at every depth and counts folders too, so even an empty
  // cache folder would fail the test.
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) ++files;
  EXPECT_EQ(files, 0u) << "nothing written without a home folder";
}

}  // namespace
