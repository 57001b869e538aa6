// Loops and scenes across a run of the real program in tmux: saved loops
// come back without sounding and are saved as they came (a playing loop as
// cued), scenes of older files are read and written in today's form, and
// without any sound output the loop-scheduler runs on its fallback counter
// and the program still quits cleanly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

// Every key is spelled out, the null ones too, because the playing-loop test compares the saved
// events with these objects as a whole: a key missing here but written by the program would make
// them unequal.
json hit(int pad, std::uint64_t at) {
  return {{"pad_index", pad},
          {"timestamp_samples", at},
          {"velocity", 127},
          {"chop_index", nullptr},
          {"original_timestamp_samples", nullptr}};
}

// A scene as older files hold it, with only slot 0 of the ten in its mask. The numeric
// auto_advance of 4 and the repeats of 1 differ on purpose, so the saved repeats tell which of the
// two was used.
json scene(std::string_view after_behavior) {
  json mask = json::array();
  for (int slot = 0; slot < 10; ++slot) mask.push_back(slot == 0);
  return {{"loop_mask", mask}, {"auto_advance", 4}, {"repeats", 1}, {"after_behavior", after_behavior}};
}

// The tests share one order: construct the pane with a held-back command, write the files,
// release(), wait for the interface, send the signal, wait for the exit and only then read what
// was saved.
class RunLoopsFixture : public RunE2e {
 protected:
  // Needs the pane, whose home holds the configuration folder, and must come before release(); a
  // session written later could miss the program's start.
  static void write_state(const TmuxHarness& pane, const json& state) {
    write_config_file(pane, "state.json", state.dump());
  }
  // Call it after wait_for_exit(), when the program can no longer be writing the file. A missing
  // file reads as empty text, on which json::parse throws, and that fails the test.
  static json read_state(const TmuxHarness& pane) { return json::parse(read_text(config_dir(pane) / "state.json")); }
};

// Each of the two suites makes and removes its own demo kit, since SetUpTestSuite and
// TearDownTestSuite run once per suite.
class RunLoopsE2e : public RunLoopsFixture {};
// Listens to the program on a null sink of its own.
class RunLoopsDeviceE2e : public RunLoopsFixture {};

TEST_F(RunLoopsDeviceE2e, APlayingLoopComesBackCuedWithoutSoundAndIsSavedAsItCame) {
  VELKO_REQUIRE_TEST_SERVICES();
  // Declared before the pane and the monitor, so it is destroyed after both.
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  TmuxHarness pane(when_released("VELKO_LOG=info " + program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();

  const std::string kick = stdfs::absolute(demo_ / "kick_01.wav").string();
  // The two loops have different hits, so events landing in the wrong slot would show. Were the
  // first loop to play, its kicks would fall at its start and halfway, at 22,050 of 44,100
  // samples.
  const json playing_events = json::array({hit(0, 0), hit(0, 22'050)});
  const json stopped_events = json::array({hit(0, 11'025)});
  write_state(pane, {
                        {"drum_pads", {{{"path", kick}, {"name", "kick_01.wav"}}}},
                        {"session_loop_source", 0},
                        {"loops",
                         {{{"events", playing_events}, {"duration_samples", 44'100}, {"state", "Playing"}},
                          {{"events", stopped_events}, {"duration_samples", 44'100}, {"state", "Stopped"}}}},
                    });

  // Recording begins while the program is still held back, so the three seconds measured below
  // count from before its start and not from the first frame.
  test_support::MonitorInput monitor;
  ASSERT_TRUE(monitor.open()) << "the default input cannot be recorded";
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());

  // Nothing plays by itself: the cued loop waits for the transport.
  const std::optional<float> peak = peak_of_first_seconds(monitor, 3.0, std::chrono::steady_clock::now() + kWait);
  ASSERT_TRUE(peak) << "the monitor does not run";
  // Exactly zero, not a threshold: a single nonzero sample in the window fails the test.
  EXPECT_EQ(*peak, 0.0f);

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_THAT(read_text(config_dir(pane) / "sampler.log"),
              ::testing::Not(::testing::HasSubstr("Failed to initialize audio player")))
      << "the silence was the program's: its output was open";
  const json after = read_state(pane);
  // Two loops went in and ten come out: the saved list is filled up to all slots, the unused ones
  // as "Empty".
  ASSERT_EQ(after["loops"].size(), 10u);
  EXPECT_EQ(after["loops"][0]["state"], "Cued");
  EXPECT_EQ(after["loops"][0]["duration_samples"], 44'100);
  EXPECT_EQ(after["loops"][0]["events"], playing_events);
  EXPECT_EQ(after["loops"][1]["state"], "Stopped");
  EXPECT_EQ(after["loops"][1]["events"], stopped_events);
  for (std::size_t slot = 2; slot < 10; ++slot) EXPECT_EQ(after["loops"][slot]["state"], "Empty") << slot;
  EXPECT_EQ(after["session_loop_source"], 0);
  EXPECT_EQ(after["drum_pads"][0]["path"], kick);
}

TEST_F(RunLoopsE2e, OlderScenesAreSavedInTodaysFormAndAnUnknownBehaviourIsWarnedAbout) {
  // The log level has to let warnings through, because the test looks for one in sampler.log.
  TmuxHarness pane(when_released("VELKO_LOG=warn " + program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const std::string kick = stdfs::absolute(demo_ / "kick_01.wav").string();
  json sideways = scene("Sideways");
  // Without the number, nothing but the unknown behaviour name can decide this scene's
  // after_behavior.
  sideways.erase("auto_advance");
  write_state(pane, {
                        {"drum_pads", {{{"path", kick}, {"name", "kick_01.wav"}}}},
                        {"scenes", {scene("Stop"), sideways}},
                    });
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  const json after = read_state(pane);
  ASSERT_EQ(after["scenes"].size(), 10u);
  // The first scene went in with auto_advance 4, repeats 1 and "Stop". It comes out with repeats 4
  // and "PlayNextScene", so the number overrides both of the other fields, and its own key is
  // dropped.
  EXPECT_EQ(after["scenes"][0]["repeats"], 4) << "a numeric auto-advance gives the repeats";
  EXPECT_EQ(after["scenes"][0]["after_behavior"], "PlayNextScene");
  EXPECT_FALSE(after["scenes"][0].contains("auto_advance"));
  EXPECT_EQ(after["scenes"][1]["after_behavior"], "PlayNextScene");
  EXPECT_EQ(after["scenes"][1]["loop_mask"], scene("Stop")["loop_mask"]);
  // The file held two scenes; the third is filled in with no loops in its mask.
  EXPECT_EQ(after["scenes"][2]["loop_mask"], json(std::vector<bool>(10, false)));
  EXPECT_THAT(read_text(config_dir(pane) / "sampler.log"), ::testing::HasSubstr("\"Sideways\""));
  EXPECT_EQ(after["drum_pads"][0]["path"], kick) << "the file itself was read, not a default session";
}

TEST_F(RunLoopsE2e, WithoutSoundOutputTheSchedulerRunsOnItsFallbackAndTheProgramQuitsCleanly) {
  // No sound server, and no JACK server either (ALSA's JACK plugin would
  // otherwise open one).
  TmuxHarness pane(when_released("env -u JACK_DEFAULT_SERVER PULSE_SERVER=unix:/nonexistent VELKO_LOG=warn " +
                                 program_command(demo_.string())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  const std::string log = read_text(config_dir(pane) / "sampler.log");
  // Without this message an output was opened, so there is no fallback to look for. The skip comes
  // after the exit check, so the clean quit is tested on such a machine too.
  if (log.find("Failed to initialize audio player") == std::string::npos) {
    GTEST_SKIP() << "this machine has a sound output without a sound server";
  }
  EXPECT_THAT(log, ::testing::HasSubstr("No audio player available for loop scheduler, using fallback tracker"));
}

}  // namespace
