// The bounce in the real program: the demo kick in a one-scene chain played
// on the sound server's null sink, captured and written as the master and
// its one track, the folder handed to the desktop's opener (a script of the
// test's own); the video option writing an MP4 that ffprobe reads; and a
// program without an audio output failing with nothing captured.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "platform/process.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"
#include "video/export_fixture.hpp"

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
  static void write_fake_ffmpeg(const TmuxHarness& pane, const std::string& body) {
    stdfs::create_directories(pane.home() / "bin");
    const stdfs::path fake = pane.home() / "bin" / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n" << body << "\n";
    stdfs::permissions(fake, stdfs::perms::owner_all);
  }
  // The first frame of a 16-bit stereo WAV where a sample passes 0.09.
  static std::uint64_t first_loud_frame(const stdfs::path& wav) {
    const std::string bytes = read_text(wav);
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
      if (std::abs(v) > 3'000) return (i - 44) / 4;
    }
    return 0;
  }
  // The mean R, G, B of a box of one frame of `video`, as three bytes.
  static std::string mean_rgb(const stdfs::path& video, int frame, const std::string& box) {
    platform::Command command;
    command.program = "ffmpeg";
    command.arguments = {"-v", "error", "-i", video.string(), "-vf",
                         fmt::format("select=eq(n\\,{}),crop={},scale=1:1:flags=area", frame, box),
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    const auto output = platform::run_process(command);
    return output ? output->standard_output : output.error().full_message();
  }
  // The sample rate and frame count of a 16-bit stereo WAV the bounce wrote.
  static std::pair<std::uint64_t, std::uint64_t> wav_rate_and_frames(const stdfs::path& wav) {
    const std::string bytes = read_text(wav);
    std::uint64_t rate = 0;
    for (int i = 3; i >= 0; --i) rate = (rate << 8) | static_cast<std::uint8_t>(bytes.at(24 + static_cast<std::size_t>(i)));
    return {rate, (bytes.size() - 44) / 4};
  }
  static bool pane_contains(TmuxHarness& pane, const std::string& text) {
    return screen_contains(pane.capture(), text);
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

TEST_F(bounce_Device_E2e, the_video_option_writes_a_playable_mp4_beside_the_master_before_the_folder_opens) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(command(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  prepare(pane);
  bounce_with(pane, {"Down", "Down", "Down", "Space"});
  // The folder opens only once the video is in place (the frame that shows
  // the result may come a tick after the opening, so the screen cannot say).
  bool opened_before_the_video = false;
  bool generating_shown = false;
  const auto video_in_place = [&] {
    const auto files = files_in(bounces(pane));
    return std::any_of(files.begin(), files.end(), [](const stdfs::path& f) { return f.extension() == ".mp4"; });
  };
  const auto shown = pane.wait_for(
      [&](const TmuxHarness::Screen& screen) {
        if (screen_contains(screen, "Generating video")) generating_shown = true;
        if (stdfs::exists(opened(pane)) && !video_in_place()) opened_before_the_video = true;
        return screen_contains(screen, "Video exported: ~/Documents/Velko Zuzuzir/Bounces/") ||
               screen_contains(screen, "Video failed");
      },
      60s);
  ASSERT_TRUE(shown) << ::testing::PrintToString(pane.capture());
  ASSERT_FALSE(pane_contains(pane, "Video failed")) << ::testing::PrintToString(pane.capture());
  EXPECT_TRUE(generating_shown);
  EXPECT_FALSE(opened_before_the_video);
  ASSERT_TRUE(pane.wait_for([&](const auto&) { return stdfs::exists(opened(pane)); }, kWait));

  const auto files = files_in(bounces(pane));
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_TRUE(files[0].filename().string().ends_with(" bounce-video.mp4")) << files[0];
  EXPECT_TRUE(files[1].filename().string().ends_with(" bounce.wav")) << files[1];
  // The sink's rate decides the frame count: floor(frames x 30 / rate) on the ffmpeg path.
  const auto [rate, frames] = wav_rate_and_frames(files[1]);
  const std::string streams = video_test::probe_streams(files[0]);
  EXPECT_NE(streams.find(fmt::format("codec_name=h264\nprofile=High\nwidth=1080\nheight=1080\nr_frame_rate=30/1\nnb_frames={}",
                                     frames * 30 / rate)),
            std::string::npos)
      << streams;
  EXPECT_NE(streams.find(fmt::format("codec_name=aac\nprofile=LC\nsample_rate={}\nchannels=2", rate)), std::string::npos)
      << streams;
  EXPECT_GT(stdfs::file_size(files[0]), 1024u);

  // What the picture shows, as the mean colour of a few boxes: the first
  // picture after the kick starts, and 25 pictures later (before the next
  // kick), when the bar has fallen and the kick has moved round the ring,
  // away from the logo. (The kick lands a little after the bounce's start:
  // the capture begins before the loop's first hit sounds.)
  const int kick = static_cast<int>((first_loud_frame(files[1]) * 30 + rate - 1) / rate) + 1;
  struct Probe {
    const char* what;
    int frame;
    const char* box;  // width:height:x:y
    std::function<bool(int, int, int)> holds;
  };
  const std::vector<Probe> probes{
      {"the kick's red bar", kick, "100:130:60:720", [](int r, int g, int) { return r > 40 && r > g + 20; }},
      {"the bar has fallen", kick + 25, "100:130:60:720", [](int r, int, int) { return r < 30; }},
      {"the logo", kick + 25, "320:440:380:260", [](int r, int g, int) { return g > r + 15; }},
      {"the bezel corner", kick + 25, "40:40:0:0", [](int r, int g, int b) { return r < 25 && g < 25 && b < 25; }},
  };
  for (const Probe& probe : probes) {
    const std::string rgb = mean_rgb(files[0], probe.frame, probe.box);
    ASSERT_EQ(rgb.size(), 3u) << probe.what << ": " << rgb;
    const int r = static_cast<std::uint8_t>(rgb[0]), g = static_cast<std::uint8_t>(rgb[1]), b = static_cast<std::uint8_t>(rgb[2]);
    EXPECT_TRUE(probe.holds(r, g, b)) << probe.what << ": " << r << " " << g << " " << b;
  }
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

// Without a working ffmpeg on PATH the export encodes in process: Baseline,
// with the in-process path's frame count, and the settings say so.
TEST_F(bounce_Device_E2e, without_a_working_ffmpeg_the_video_is_encoded_in_process) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(command(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_fake_ffmpeg(pane, "exit 1");
  prepare(pane);
  bounce_with(pane, {"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(pane.wait_for(
      [&](const TmuxHarness::Screen& screen) {
        return screen_contains(screen, "Video exported: ") || screen_contains(screen, "Video failed");
      },
      90s))
      << ::testing::PrintToString(pane.capture());
  ASSERT_FALSE(pane_contains(pane, "Video failed")) << ::testing::PrintToString(pane.capture());
  const auto files = files_in(bounces(pane));
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  const auto [rate, frames] = wav_rate_and_frames(files[1]);
  const std::string streams = video_test::probe_streams(files[0]);
  EXPECT_NE(streams.find("profile=Constrained Baseline"), std::string::npos) << streams;
  // The in-process path rounds up: ceil(frames / rate x 30).
  EXPECT_NE(streams.find(fmt::format("nb_frames={}", (frames * 30 + rate - 1) / rate)), std::string::npos) << streams;
  // The first key after the export may only end the result's notice.
  for (int attempt = 0; attempt < 3 && !pane_contains(pane, "Encoder: "); ++attempt) {
    ASSERT_TRUE(pane.send_keys({","}));
    pane.wait_for_text("Encoder: ", 3s);
  }
  EXPECT_TRUE(pane.wait_for_text("Encoder: Software (Baseline)", kWait)) << ::testing::PrintToString(pane.capture());
  EXPECT_TRUE(pane_contains(pane, "    Install ffmpeg for better quality"));
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

// Esc while an ffmpeg that never reads holds the export: the job stops at
// once and leaves no video, no partial file, no WAV and no child.
TEST_F(bounce_Device_E2e, escape_cancels_an_export_that_ffmpeg_holds_up_and_leaves_nothing) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released("TMPDIR=\"$HOME/tmp\" PATH=\"$HOME/bin:$PATH\" " + program_command(demo_.string())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  stdfs::create_directories(pane.home() / "tmp");
  write_fake_ffmpeg(pane, "[ \"$1\" = -version ] && exit 0; sleep 60");
  prepare(pane);
  bounce_with(pane, {"Down", "Down", "Down", "Space"});
  ASSERT_TRUE(pane.wait_for_text("Generating video", 20s)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Escape"}));
  ASSERT_TRUE(pane.wait_for_text("Video generation cancelled", 5s)) << ::testing::PrintToString(pane.capture());
  const stdfs::path fake = pane.home() / "bin" / "ffmpeg";
  const auto nothing_left = [&](const auto&) {
    for (const stdfs::path& file : files_in(bounces(pane))) {
      if (file.extension() == ".mp4" || file.string().find(".partial") != std::string::npos) return false;
    }
    if (!files_in(pane.home() / "tmp").empty()) return false;
    platform::Command pgrep;
    pgrep.program = "pgrep";
    pgrep.arguments = {"-f", fake.string()};
    const auto found = platform::run_process(pgrep);
    return found && found->standard_output.empty();
  };
  EXPECT_TRUE(pane.wait_for(nothing_left, 5s));
  EXPECT_FALSE(stdfs::exists(opened(pane)));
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
