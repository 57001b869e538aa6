// The recorder in the real program: a take of what paplay plays into the
// sound server's null sink (whose monitor is the default input), kept and
// opened in the trim view; the threshold and count-in triggers; and a
// program without a sound server, which says so and never shows the audio
// libraries' own messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_fixture.hpp"
#include "audio/capture/wav.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

class RecorderRun : public RunE2e {
 protected:
  static stdfs::path recordings(const TmuxHarness& pane) {
    return pane.home() / "Music" / "Velko Zuzuzir" / "recordings";
  }
  // A 440 Hz tone of 1.5 s at half scale, stereo, 48 kHz.
  static stdfs::path write_tone(const TmuxHarness& pane) {
    std::vector<float> samples;
    for (std::size_t f = 0; f < 72'000; ++f) {
      const float s = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f) / 48'000.0));
      samples.push_back(s);
      samples.push_back(s);
    }
    const stdfs::path tone = pane.home() / "tone.wav";
    EXPECT_TRUE(audio::capture::write_wav(tone, samples, 48'000));
    return tone;
  }
  static bool play(const stdfs::path& tone) { return run_tool("paplay", {tone.string()}).has_value(); }
  // Starts the released pane past its logo intro. The intro takes the first
  // key, so one is typed during the splash: an `x`, which the pads screen
  // ignores should the intro have ended by itself. (An Escape would hold
  // back the key sent after it: a key within the terminal's quiet period
  // after Escape arrives as that key with Alt.)
  void start(TmuxHarness& pane) {
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
    ASSERT_TRUE(pane.send_keys({"x"}));
    ASSERT_TRUE(wait_for_interface(pane)) << joined(pane.capture());
  }
  static test_support::TmuxPaneOptions pane_size() { return {.columns = 120, .rows = 40}; }
  // Starts the pane and opens the recorder.
  void start_with_recorder(TmuxHarness& pane) {
    ASSERT_TRUE(pane.started()) << pane.start_error();
    ASSERT_NO_FATAL_FAILURE(start(pane));
    open_recorder(pane);
  }
  // Opens the recorder with Ctrl+R and waits for its ready header.
  static void open_recorder(TmuxHarness& pane) {
    ASSERT_TRUE(pane.send_keys({"C-r"}));
    ASSERT_TRUE(pane.wait_for(header("READY"), kWait)) << joined(pane.capture());
  }
  // The recorder's header shows the state `text`.
  static std::function<bool(const TmuxHarness::Screen&)> header(std::string text) {
    return [text = "RECORD  " + std::move(text)](const TmuxHarness::Screen& screen) {
      return first_row_has(screen, text);
    };
  }
  static bool armed(const TmuxHarness::Screen& screen) { return first_row_has(screen, "RECORD  ARMED"); }
  // The header says REC (not READY, ARMED or RECORDED).
  static bool recording(const TmuxHarness::Screen& screen) {
    return first_row_has(screen, "RECORD  REC") && !first_row_has(screen, "RECORD  RECORDED");
  }
  static std::int16_t sample_at(const std::string& bytes, std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                     (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
  }
};

class recorder_Device_E2e : public RecorderRun {};

TEST_F(recorder_Device_E2e, a_kept_take_of_the_tone_opens_in_the_trim_view) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(program_command(demo_.string())), pane_size());
  const stdfs::path tone = write_tone(pane);
  ASSERT_NO_FATAL_FAILURE(start_with_recorder(pane));
  ASSERT_TRUE(pane.send_keys({"Space"}));
  ASSERT_TRUE(pane.wait_for(recording, kWait)) << joined(pane.capture());
  ASSERT_TRUE(play(tone));
  ASSERT_TRUE(pane.send_keys({"Space"}));
  ASSERT_TRUE(pane.wait_for_text("REVIEW YOUR RECORDING", kWait)) << joined(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Enter"}));
  ASSERT_TRUE(pane.wait_for_text("TRIM: rec_", 1s)) << joined(pane.capture());

  std::vector<stdfs::path> takes;
  for (const auto& entry : stdfs::directory_iterator(recordings(pane))) takes.push_back(entry.path());
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes[0].filename().string().size(), std::string("rec_YYYY-MM-DD_HH-MM-SS.wav").size());
  const std::string bytes = read_text(takes[0]);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes[22], 2);   // channels
  EXPECT_EQ(bytes[34], 16);  // bits per sample
  const std::uint32_t rate = static_cast<std::uint8_t>(bytes[24]) | (static_cast<std::uint8_t>(bytes[25]) << 8) |
                             (static_cast<std::uint8_t>(bytes[26]) << 16);
  EXPECT_GE((bytes.size() - 44) / 4, static_cast<std::size_t>(rate * 1.4));
  int peak = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) peak = std::max(peak, std::abs(int{sample_at(bytes, i)}));
  EXPECT_GE(peak, 12'000);

  // Back from the trim view to the pads; the next key goes only once the
  // Escape has been read, so that it does not arrive with Alt.
  ASSERT_TRUE(pane.send_keys({"Escape"}));
  ASSERT_TRUE(pane.wait_for(
      [](const TmuxHarness::Screen& screen) {
        return first_row_has(screen, "CREATE") && !screen_contains(screen, "TRIM: rec_");
      },
      kWait))
      << joined(pane.capture());
  ASSERT_TRUE(pane.send_keys({"0"}));
  ASSERT_TRUE(pane.wait_for_text(" Select Source for Channel 0 ", 2s)) << joined(pane.capture());
}

TEST_F(recorder_Device_E2e, the_threshold_waits_for_sound_and_the_count_in_counts) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(program_command(demo_.string())), pane_size());
  const stdfs::path tone = write_tone(pane);
  ASSERT_NO_FATAL_FAILURE(start_with_recorder(pane));
  ASSERT_TRUE(pane.send_keys({"Right"}));
  ASSERT_TRUE(pane.wait_for_text("Trigger: Threshold", kWait)) << joined(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Space"}));
  ASSERT_TRUE(pane.wait_for(armed, kWait)) << joined(pane.capture());
  // Silence does not start the take: the header stays ARMED for 2 s.
  EXPECT_FALSE(pane.wait_for([](const TmuxHarness::Screen& screen) { return !armed(screen); }, 2s))
      << joined(pane.capture());

  // The tone starts it within a second.
  const auto playing = std::chrono::steady_clock::now();
  std::jthread player([&tone] { EXPECT_TRUE(play(tone)); });
  ASSERT_TRUE(pane.wait_for(recording, kWait)) << joined(pane.capture());
  EXPECT_LE(std::chrono::steady_clock::now() - playing, 1s);
  player.join();
  ASSERT_TRUE(pane.send_keys({"Space"}));
  ASSERT_TRUE(pane.wait_for_text("REVIEW YOUR RECORDING", kWait)) << joined(pane.capture());
  // Undo discards the take: the recorder is ready again and nothing was written.
  ASSERT_TRUE(pane.send_keys({"u"}));
  ASSERT_TRUE(pane.wait_for(header("READY"), kWait)) << joined(pane.capture());
  EXPECT_FALSE(stdfs::exists(recordings(pane)) && !stdfs::is_empty(recordings(pane)));

  ASSERT_TRUE(pane.send_keys({"Right"}));
  ASSERT_TRUE(pane.wait_for_text("Trigger: Count-in", kWait)) << joined(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Space"}));
  ASSERT_TRUE(pane.wait_for(header("COUNT-IN"), kWait)) << joined(pane.capture());
  const auto counting = std::chrono::steady_clock::now();
  ASSERT_TRUE(pane.wait_for(recording, 5s)) << joined(pane.capture());
  const auto waited = std::chrono::steady_clock::now() - counting;
  EXPECT_GE(waited, 1400ms);
  EXPECT_LE(waited, 2600ms);
}

class recorder_E2e : public RecorderRun {};

// On a folder without sounds (HOME), so that no analysis of a selected file
// puts its own status text over the one read here.
TEST_F(recorder_E2e, without_a_sound_server_the_recorder_says_so_and_the_libraries_stay_quiet) {
  TmuxHarness pane(when_released("env -u PULSE_CLIENTCONFIG -u PULSE_COOKIE -u PULSE_SINK -u PULSE_SOURCE "
                                 "-u JACK_DEFAULT_SERVER -u XDG_RUNTIME_DIR PULSE_SERVER=unix:/nonexistent " +
                                 kProgram + " --no-update-check \"$HOME\""),
                   pane_size());
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_NO_FATAL_FAILURE(start(pane));
  ASSERT_TRUE(pane.send_keys({"C-r"}));
  ASSERT_TRUE(pane.wait_for_text("No audio input: ", 1s)) << joined(pane.capture());
  const std::string screen = joined(pane.capture());
  EXPECT_EQ(screen.find("ALSA lib"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("jack"), std::string::npos) << screen;
  ASSERT_TRUE(pane.send_keys({"C-c", "Right", "Enter"}));
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
