// The bounce in the real program: the demo kick in a one-scene chain played
// on the sound server's null sink, captured and written as the master and
// its one track, the folder handed to the desktop's opener (a script of the
// test's own); the video option answering that this build has none; and a
// program without an audio output failing with nothing captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

constexpr std::size_t kTwoSecondsAt44k = 44 + 88'200 * 4;

class BounceRun : public RunE2e {
 protected:
  static stdfs::path bounces(const TmuxHarness& pane) { return pane.home() / "Documents" / "Velko Zuzuzir" / "Bounces"; }
  static stdfs::path opened(const TmuxHarness& pane) { return pane.home() / "opened"; }

  // A pane whose PATH finds an xdg-open that writes its arguments to
  // $HOME/opened, with the one-scene session of the kick.
  static std::string command() {
    return when_released("PATH=\"$HOME/bin:$PATH\" " + program_command(demo_.string()));
  }
  void prepare(TmuxHarness& pane) {
    stdfs::create_directories(pane.home() / "bin");
    const stdfs::path opener = pane.home() / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> \"$HOME/opened\"\n";
    stdfs::permissions(opener, stdfs::perms::owner_all);
    const nlohmann::json session = {
        {"drum_pads", {{{"path", (demo_ / "kick_01.wav").string()}}}},
        {"loops",
         {{{"events", {{{"pad_index", 0}, {"timestamp_samples", 0}, {"velocity", 100}}}},
           {"duration_samples", 44'100},
           {"state", "Stopped"},
           {"muted", false}}}},
        {"scenes",
         {{{"loop_mask", {true, false, false, false, false, false, false, false, false, false}},
           {"repeats", 2},
           {"after_behavior", "Stop"}}}},
    };
    write_config_file(pane, "state.json", session.dump());
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
    ASSERT_TRUE(pane.send_keys({"Escape"}));
    ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  }
  // Opens the dialog and sends the option keys, then Enter.
  void bounce_with(TmuxHarness& pane, const std::vector<std::string>& option_keys) {
    ASSERT_TRUE(pane.send_keys({"Escape", "b"}));
    ASSERT_TRUE(pane.wait_for_text("Bounce from Scene 1", kWait)) << ::testing::PrintToString(pane.capture());
    ASSERT_TRUE(pane.send_keys(option_keys));
    ASSERT_TRUE(pane.send_keys({"Enter"}));
  }
  static std::vector<stdfs::path> files_in(const stdfs::path& folder) {
    std::vector<stdfs::path> files;
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(folder, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  static float peak_of_wav(const std::string& bytes) {
    float peak = 0.0f;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
      const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                   (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
      peak = std::max(peak, std::abs(static_cast<float>(value)) / 32'767.0f);
    }
    return peak;
  }
};

class bounce_Device_E2e : public BounceRun {};

TEST_F(bounce_Device_E2e, the_kick_lands_in_the_master_and_its_track_and_the_folder_opens) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(command(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  prepare(pane);
  bounce_with(pane, {"Down", "Space"});
  ASSERT_TRUE(pane.wait_for_text("Exported ~/Documents/Velko Zuzuzir/Bounces/", 6s))
      << ::testing::PrintToString(pane.capture());

  const auto files = files_in(bounces(pane));
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  const stdfs::path track = files[0];
  const stdfs::path master = files[1];
  EXPECT_TRUE(master.filename().string().ends_with(" bounce.wav")) << master;
  EXPECT_TRUE(track.filename().string().ends_with(" bounce-CH1.wav")) << track;
  EXPECT_EQ(stdfs::file_size(master), kTwoSecondsAt44k);
  EXPECT_EQ(stdfs::file_size(track), kTwoSecondsAt44k);
  const std::string master_bytes = read_text(master);
  EXPECT_EQ(master_bytes, read_text(track));
  EXPECT_GT(peak_of_wav(master_bytes), 0.1f);

  ASSERT_TRUE(pane.wait_for([&](const auto&) { return stdfs::exists(opened(pane)); }, kWait));
  EXPECT_EQ(read_text(opened(pane)), bounces(pane).string() + "\n");
  const stdfs::path settings = config_dir(pane) / "config.json";
  ASSERT_TRUE(pane.wait_for(
      [&](const auto&) {
        const std::string text = read_text(settings);
        const auto json = nlohmann::json::parse(text, nullptr, false);
        return !json.is_discarded() && json.value("analytics", nlohmann::json::object())
                                               .value("first_export_completed", false);
      },
      kWait));
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(bounce_Device_E2e, the_video_option_reports_that_this_build_has_none_before_the_folder_opens) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(command(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  prepare(pane);
  bounce_with(pane, {"Down", "Down", "Down", "Space"});
  // The frame is drawn before the tick that takes the video's result, so the
  // folder may open a frame before the text shows; it must never open while
  // the video is still being made.
  bool opened_while_generating = false;
  const auto shown = pane.wait_for(
      [&](const TmuxHarness::Screen& screen) {
        if (screen_contains(screen, "Generating video") && stdfs::exists(opened(pane))) opened_while_generating = true;
        return screen_contains(screen, "Video failed: not available in this build");
      },
      8s);
  ASSERT_TRUE(shown) << ::testing::PrintToString(pane.capture());
  EXPECT_FALSE(opened_while_generating);
  ASSERT_TRUE(pane.wait_for([&](const auto&) { return stdfs::exists(opened(pane)); }, kWait));
  for (const stdfs::path& file : files_in(bounces(pane))) EXPECT_NE(file.extension(), ".mp4") << file;
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

class bounce_E2e : public BounceRun {};

TEST_F(bounce_E2e, without_an_audio_output_nothing_is_captured_and_nothing_written) {
  // Without the test services' environment, so no sound server is found.
  TmuxHarness pane(when_released("PATH=\"$HOME/bin:$PATH\" env -u PULSE_CLIENTCONFIG -u PULSE_COOKIE -u PULSE_SINK "
                                 "-u JACK_DEFAULT_SERVER -u XDG_RUNTIME_DIR PULSE_SERVER=unix:/nonexistent " +
                                 program_command(demo_.string())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  prepare(pane);
  bounce_with(pane, {});
  ASSERT_TRUE(pane.wait_for_text("Bounce failed: no audio captured", 6s)) << ::testing::PrintToString(pane.capture());
  EXPECT_TRUE(files_in(bounces(pane)).empty());
  EXPECT_FALSE(stdfs::exists(opened(pane)));
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
