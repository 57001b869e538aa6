// The pads layer heard on the sound server: the real program in tmux on the
// demo kit, its output on a null sink of the test's own, the pads set through
// the saved session. A pad key sounds within 300 ms; `m` silences the pad
// and `m` again brings it back; `s` on the second pad silences the first
// while the second still sounds, and `s` again lets both sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/heard_output.hpp"
#include "app/run_fixture.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

constexpr float kSounds = HeardOutput::kSounds;
constexpr float kSilent = HeardOutput::kSilent;
constexpr auto kHitWindow = 300ms;    // a hit must be heard within this
constexpr auto kSilenceWindow = 600ms;  // a muted hit must stay silent this long

class PadsDeviceE2e : public RunE2e {
 protected:
  // Presses `key` in the pane and returns the loudest sample heard in the
  // `span` after the press.
  float peak_after(TmuxHarness& pane, const std::string& key, std::chrono::milliseconds span) {
    return heard_->peak_after([&] { EXPECT_TRUE(pane.send_keys({key})); }, span);
  }

  // Presses `key` until the pad is heard.
  bool warm_up(TmuxHarness& pane, const std::string& key) {
    return heard_->warm_up([&] { EXPECT_TRUE(pane.send_keys({key})); });
  }

  std::optional<test_support::MonitorInput> monitor_;
  std::optional<HeardOutput> heard_;
};

TEST_F(PadsDeviceE2e, PadKeysSoundAndMuteAndSoloSilenceTheRightPads) {
  VELKO_REQUIRE_TEST_SERVICES();
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  TmuxHarness pane(when_released(program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();

  const nlohmann::json saved = {
      {"drum_pads",
       {{{"path", (demo_ / "kick_01.wav").string()}, {"name", "kick_01.wav"}},
        {{"path", (demo_ / "snare_01.wav").string()}, {"name", "snare_01.wav"}}}},
  };
  write_config_file(pane, "state.json", saved.dump());

  monitor_.emplace();
  ASSERT_TRUE(monitor_->open()) << "the default input cannot be recorded";
  heard_.emplace(*monitor_);
  release(pane);
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
  pane.send_keys({"x"});  // ends the logo intro; the pads layer leaves `x` alone
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(warm_up(pane, "1")) << "pad 1 never sounded";
  ASSERT_TRUE(warm_up(pane, "2")) << "pad 2 never sounded";

  // Pad 1 sounds at once; muted it stays silent; unmuted it sounds again.
  EXPECT_GT(peak_after(pane, "1", kHitWindow), kSounds);
  ASSERT_TRUE(pane.send_keys({"m"}));
  EXPECT_LT(peak_after(pane, "1", kSilenceWindow), kSilent);
  ASSERT_TRUE(pane.send_keys({"m"}));
  EXPECT_GT(peak_after(pane, "1", kHitWindow), kSounds);

  // Pad 2 soloed: pad 1 is silent, pad 2 sounds; the solo undone, both sound.
  ASSERT_TRUE(pane.send_keys({"Right"}));
  ASSERT_TRUE(pane.send_keys({"s"}));
  EXPECT_LT(peak_after(pane, "1", kSilenceWindow), kSilent);
  EXPECT_GT(peak_after(pane, "2", kHitWindow), kSounds);
  ASSERT_TRUE(pane.send_keys({"s"}));
  EXPECT_GT(peak_after(pane, "1", kHitWindow), kSounds);
  EXPECT_GT(peak_after(pane, "2", kHitWindow), kSounds);

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  const nlohmann::json after = nlohmann::json::parse(read_text(config_dir(pane) / "state.json"));
  EXPECT_EQ(after["channel_mutes"][0], false);
  EXPECT_EQ(after["channel_solos"][1], false);
}

}  // namespace
