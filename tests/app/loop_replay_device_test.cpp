// The loop replay on a real output: a cued two-hit loop of a click sample,
// started by the transport on the OutputPlayer (PortAudio → PulseAudio null
// sink of scripts/test-services), replayed by the real loop-scheduler thread
// through handle_loop_trigger and the playback service. The sink's monitor
// must hear the click at 0 and 22,050 frames from each of three cycle
// starts, each within one device buffer plus 5 ms of its place as the first
// click sets it. The measured offsets are printed.
//
// The sound server inserts silence when the output's stream runs dry on a
// busy machine, which moves what follows on the monitor. So the output also
// carries a pilot: a looped tick every 1,000 frames on the left channel (the
// click is on the right). Each click's place is read in pilot ticks: the
// count of pilot periods to its nearest tick plus its distance from that
// tick, which silence inserted anywhere else does not change. The reading
// needs the pilot period around each click to be whole, and no audio lost
// between the clicks (a lost tick would miscount the periods); an attempt
// where that does not hold is repeated, up to six attempts in all.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "app/loop_trigger.hpp"
#include "app/loops/session.hpp"
#include "app/loops/transport.hpp"
#include "app/state.hpp"
#include "audio/player/output_player.hpp"
#include "core/notifier.hpp"
#include "playback/service.hpp"
#include "support/app_state_fixture.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kLength = 44'100;
constexpr std::uint64_t kSecondHit = 22'050;
constexpr std::size_t kHits = 6;  // two hits in each of three cycles
constexpr std::size_t kPilotPeriod = 1'000;
constexpr std::size_t kLeft = 0;
constexpr std::size_t kRight = 1;
// Measurements spoilt by the sound server are repeated this often in all;
// the recording keeps room for all of them.
constexpr int kAttempts = 6;
constexpr std::size_t kRecordingSeconds = 60;

// `frames` stereo frames holding a burst of `burst` frames of a `hz` tone at
// `amplitude` on one channel from frame 0.
audio::player::SharedSamples burst_on(std::size_t channel, std::size_t frames, std::size_t burst, double hz,
                                      float amplitude, std::uint32_t rate) {
  std::vector<float> samples(frames * 2, 0.0f);
  for (std::size_t f = 0; f < burst; ++f) {
    samples[2 * f + channel] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * f / rate));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// 10 ms of a 1 kHz tone on the right channel.
audio::decode::DecodedAudio click(const std::filesystem::path& path, std::uint32_t rate) {
  const std::size_t frames = rate / 100;
  audio::decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = burst_on(kRight, frames, frames, 1'000.0, 0.8f, rate);
  audio.sample_rate = rate;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(frames, rate);
  audio.peaks = std::make_shared<const std::vector<float>>(8, 0.8f);
  return audio;
}

// The first frame of each sound of `channel` in [from, to): above
// `threshold` after at least `quiet` frames below it.
std::vector<std::size_t> onsets(const test_support::MonitorInput& monitor, std::size_t channel, std::size_t from,
                                std::size_t to, float threshold, std::size_t quiet) {
  std::vector<std::size_t> found;
  std::size_t silent = quiet;
  for (std::size_t f = from; f < std::min(to, monitor.frames()); ++f) {
    if (monitor.level(f, channel) < threshold) {
      ++silent;
      continue;
    }
    if (silent >= quiet) found.push_back(f);
    silent = 0;
  }
  return found;
}

// Where `heard` lies on the pilot's time line, in output frames: the count
// of pilot periods to its nearest tick, plus the distance from that tick.
double pilot_position(const std::vector<std::size_t>& ticks, std::size_t heard) {
  const auto after = std::upper_bound(ticks.begin(), ticks.end(), heard);
  std::size_t nearest = static_cast<std::size_t>(after - ticks.begin()) - 1;
  if (after != ticks.end() && *after - heard < heard - ticks[nearest]) ++nearest;
  return static_cast<double>(nearest * kPilotPeriod) + static_cast<double>(heard) - static_cast<double>(ticks[nearest]);
}

constexpr std::size_t kTickSlack = 2;  // frames either way: the onset's reading

// Where the pilot in [from, to] cannot carry the clicks' places, if
// anywhere: a tick that follows its predecessor by less than one period
// (audio was lost, so periods would be miscounted), or a longer period
// around a heard click (silence was inserted between the click and its
// nearest tick). Longer periods elsewhere are silence the server inserted;
// they delay pilot and clicks alike. `from` itself when the span holds no
// pair of ticks.
std::optional<std::size_t> unreadable_pilot(const std::vector<std::size_t>& ticks, const std::vector<std::size_t>& heard,
                                            std::size_t from, std::size_t to) {
  std::size_t checked = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i] < from || ticks[i] > to) continue;
    ++checked;
    const std::size_t spacing = ticks[i] - ticks[i - 1];
    if (spacing + kTickSlack < kPilotPeriod) return ticks[i];
    const bool holds_a_click = std::ranges::any_of(heard, [&](std::size_t h) { return h >= ticks[i - 1] && h < ticks[i]; });
    if (holds_a_click && spacing > kPilotPeriod + kTickSlack) return ticks[i];
  }
  if (checked == 0) return from;
  return std::nullopt;
}

TEST(loop_replay_on_device, a_cued_loop_is_heard_at_its_hits_from_three_cycle_starts) {
  VELKO_REQUIRE_TEST_SERVICES();
  test_support::TempHome home;
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  test_support::MonitorInput monitor(kRecordingSeconds);
  ASSERT_TRUE(monitor.open()) << "the default input cannot be recorded";

  test_support::AppStateFixture fixture(test_support::AppStateOptions{
      .clock = std::make_shared<core::SystemClock>(),
      .make_playback =
          [] { return playback::PlaybackService::create(nullptr, std::nullopt, settings::AudioHostChoice::Auto); },
  });
  app::AppState& state = fixture.state();
  playback::PlaybackService& playback = *state.services.playback;
  ASSERT_NE(playback.player(), nullptr) << "no output device";
  const audio::player::OutputPlayer* output = playback.player()->as_output_player();
  ASSERT_NE(output, nullptr);
  const std::uint32_t rate = *output->output_sample_rate();
  ASSERT_EQ(static_cast<double>(rate), monitor.rate()) << "the sink and the output run at one rate";
  const auto played = output->session_clock().played_frames;

  state.services.loops = app::loops::make_loop_manager(std::make_shared<core::SystemClock>(), playback);
  auto scheduler = app::loops::start_scheduler(state.services);
  ASSERT_TRUE(scheduler) << scheduler.error().full_message();
  core::Receiver<loops::LoopTriggerCommand> triggers = app::loops::take_loop_trigger_receiver(state.services);
  auto notifier = std::make_shared<core::Notifier>();
  triggers.attach(notifier);

  const std::filesystem::path sample = home.path() / "click.wav";
  playback.insert_decoded(sample, click(sample, rate));
  state.services.drum_pads.pad(0).path = sample;
  const loops::LoopEvent at_start{0, 0, 127, std::nullopt, std::nullopt};
  const loops::LoopEvent at_half{0, kSecondHit, 127, std::nullopt, std::nullopt};
  state.services.loops.slots()[0].state =
      loops::LoopState::Cued{kLength, loops::share_events({at_start, at_half}), std::nullopt};

  const std::size_t pilot_from = monitor.frames();
  ASSERT_TRUE(playback.player()->play_pad(1, "pilot", 2, rate, burst_on(kLeft, kPilotPeriod, 48, 4'000.0, 0.6f, rate),
                                          /*looped=*/true, std::nullopt));
  // A fresh sink takes a while to run: the pilot must reach the monitor first.
  const auto running_by = Clock::now() + 15s;
  while (onsets(monitor, kLeft, pilot_from, monitor.frames(), 0.15f, 200).size() < 10) {
    ASSERT_LT(Clock::now(), running_by) << "the private sink does not run";
    std::this_thread::sleep_for(5ms);
  }

  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    SCOPED_TRACE(fmt::format("attempt {}", attempt));
    state.services.loops.slots()[0].state =
        loops::LoopState::Cued{kLength, loops::share_events({at_start, at_half}), std::nullopt};
    const std::size_t recording_from = monitor.frames();
    const std::size_t overflows_before = monitor.overflows();
    const std::uint64_t started_at_frame = played->load();
    ASSERT_TRUE(app::loops::start_transport(state));
    // The main loop's part: every command as it comes, and the player's
    // housekeeping. After the sixth hit the loop stops and later commands
    // are left alone. The largest step of the played-frame counter is the
    // device buffer.
    std::size_t hits = 0;
    std::uint64_t buffer = 0;
    std::uint64_t last_frames = played->load();
    const auto deadline = Clock::now() + 10s;
    while (hits < kHits && Clock::now() < deadline) {
      notifier->wait_until(std::min(deadline, Clock::now() + 2ms));
      const std::uint64_t now_frames = played->load();
      buffer = std::max(buffer, now_frames - last_frames);
      last_frames = now_frames;
      while (hits < kHits) {
        auto command = triggers.try_recv();
        if (!command) break;
        if (std::holds_alternative<loops::LoopTriggerCommand::Event>(command->value)) ++hits;
        app::handle_loop_trigger(state, *command);
      }
      (void)playback.player()->poll_audio_health();
    }
    const std::uint64_t played_meanwhile = played->load() - started_at_frame;
    if (hits < kHits && played_meanwhile < 3 * kLength) {
      // The scheduler follows the output's clock: a device that stalled
      // for seconds reached too few cycle starts to send every hit.
      fmt::print("attempt {}: the output played only {} frames in 10 s; measuring again\n", attempt,
                 played_meanwhile);
      state.services.loops.toggle_play(0, played->load());
      while (triggers.try_recv()) {
      }
      continue;
    }
    ASSERT_EQ(hits, kHits) << "the scheduler sent too few hits; the output played " << played_meanwhile
                           << " frames meanwhile";
    state.services.loops.toggle_play(0, played->load());
    // Room for the output's and the input's latency.
    const std::size_t recording_to = monitor.frames() + static_cast<std::size_t>(monitor.rate() * 1.0);
    while (monitor.frames() < recording_to && Clock::now() < deadline + 5s) std::this_thread::sleep_for(5ms);
    while (triggers.try_recv()) {
    }

    const std::vector<std::size_t> ticks = onsets(monitor, kLeft, pilot_from, recording_to, 0.15f, 200);
    const std::vector<std::size_t> heard = onsets(monitor, kRight, recording_from, recording_to, 0.2f, 2'000);
    if (monitor.overflows() != overflows_before) {
      fmt::print("attempt {}: the recording of the monitor fell behind and lost audio; measuring again\n", attempt);
      continue;
    }
    ASSERT_EQ(heard.size(), kHits) << "clicks heard on the monitor";
    const std::optional<std::size_t> gap = unreadable_pilot(ticks, heard, heard.front(), heard.back() + kPilotPeriod);
    if (gap) {
      fmt::print("attempt {}: the sound server lost audio, or inserted silence beside a click, near frame {} "
                 "(a pilot period of {} frames); measuring again\n",
                 attempt, *gap, *gap - *std::prev(std::ranges::find(ticks, *gap)));
      continue;
    }
    const double first = pilot_position(ticks, heard[0]);
    const double tolerance = static_cast<double>(buffer) / rate + 0.005;
    fmt::print("device buffer {} frames, tolerance {:.1f} ms\n", buffer, tolerance * 1'000.0);
    for (std::size_t i = 0; i < kHits; ++i) {
      const std::uint64_t due = (i / 2) * kLength + (i % 2) * kSecondHit;
      const double offset = (pilot_position(ticks, heard[i]) - first - static_cast<double>(due)) / rate;
      fmt::print("cycle {} hit at {:>6} frames: heard {:+.2f} ms from its place\n", i / 2, (i % 2) * kSecondHit,
                 offset * 1'000.0);
      EXPECT_LE(std::fabs(offset), tolerance) << "hit " << i;
    }
    EXPECT_EQ(playback.player()->poll_audio_health().stream_error_count, 0u);
    return;
  }
  // Every attempt was spoiled by the server, which the pilot tone shows
  // apart from a fault of the program: nothing could be measured.
  GTEST_SKIP() << "the sound server or the recording lost audio, or silence fell beside a click, in every attempt";
}

}  // namespace
