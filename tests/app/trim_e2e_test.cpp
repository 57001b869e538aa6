// The trim view in the real program, in tmux, on a folder holding a 4-second
// 220 Hz tone (made by ffmpeg) and a kit folder of two demo files. The search
// reveals the tone in the browser and `t` opens its trim view. There the
// trim points, the loop mode and a chop marker are set, and after quitting
// state.json holds them with the pad the tone was put on; the details pane's
// Enter opens the view and Shift+A leaves it for the flat list; and, heard on
// a null sink of the test's own, Space plays the tone from the cursor and
// Space again silences it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

constexpr std::string_view kTrimTitle = "TRIM: tone.wav";
constexpr std::string_view kToneLength = " / 00:04.00";
// The details pane's line for the tone's decoded audio.
constexpr std::string_view kToneFormat = "Format: 44100 Hz / 2 ch / 4.00s";

// The cursor's time in the trim view's header ("00:01.25" of
// "00:01.25 / 00:04.00"); none when the header is not shown.
std::optional<std::string> cursor_time(const TmuxHarness::Screen& screen) {
  constexpr std::size_t kTimeWidth = std::string_view("00:00.00").size();
  for (const std::string& row : screen) {
    const std::size_t at = row.find(kToneLength);
    if (at != std::string::npos && at >= kTimeWidth) return row.substr(at - kTimeWidth, kTimeWidth);
  }
  return std::nullopt;
}

// The Details box of the browse layout shows the tone and has the focus (its
// edit hints show).
bool details_of_tone(const TmuxHarness::Screen& screen) {
  return !screen_contains(screen, "TRIM:") && screen_contains(screen, " Details ") &&
         screen_contains(screen, "Name: tone.wav") && screen_contains(screen, "(Enter to edit)");
}

// The browser has the focus with the tone selected: its row carries the
// selection's hint.
bool browser_on_tone(const TmuxHarness::Screen& screen) {
  return !screen_contains(screen, "TRIM:") && std::ranges::any_of(screen, [](const std::string& row) {
           return row.find("tone.wav") != std::string::npos && row.find("[t] trim & edit") != std::string::npos;
         });
}

class TrimViewE2e : public RunE2e {
 protected:
  // The folder the program starts on, beside the pane's home.
  static stdfs::path samples(const TmuxHarness& pane) { return pane.folder() / "samples"; }
  static std::string tone_path(const TmuxHarness& pane) { return (samples(pane) / "tone.wav").string(); }
  static std::string command_on_samples() {
    return when_released(kProgram + " --no-update-check \"$(cd \"$HOME/..\" && pwd)/samples\"");
  }

  // The tone (176,400 frames at 44.1 kHz, stereo) and kit/ with two demo
  // files: three audio files below the folder.
  static void make_samples(const TmuxHarness& pane) {
    stdfs::create_directories(samples(pane) / "kit");
    ASSERT_TRUE(run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=f=220:d=4:r=44100", "-ac", "2",
                                    tone_path(pane)}))
        << "ffmpeg could not make the tone";
    for (const char* name : {"kick_01.wav", "loop_120bpm.wav"}) {
      stdfs::copy_file(demo_ / name, samples(pane) / "kit" / name);
    }
  }

  // Starts the program on the samples and ends its logo intro.
  static void start(TmuxHarness& pane) {
    ASSERT_TRUE(pane.started()) << pane.start_error();
    make_samples(pane);
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
    keys(pane, {"Escape"});  // ends the logo intro
    // The pads layer's first hint: a status ("Auto-loop: …" of the tone's
    // first decode) may crowd the end of the footer.
    ASSERT_TRUE(pane.wait_for_text("[←/→] pad", kWait)) << joined(pane.capture());
  }

  // Sends the keys one by one.
  static void keys(TmuxHarness& pane, const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(pane.send_keys({name}));
  }
  static void repeat(TmuxHarness& pane, const std::string& name, int times) {
    for (int i = 0; i < times; ++i) keys(pane, {name});
  }

  static std::optional<TmuxHarness::Screen> wait_footer(TmuxHarness& pane, std::string_view text) {
    return pane.wait_for([&](const TmuxHarness::Screen& s) { return footer_has(s, text); }, kWait);
  }

  // The browser shows the tone selected, with its audio decoded (the
  // details pane gives its format): `t` and the details' Enter then find it.
  static std::optional<TmuxHarness::Screen> wait_tone_selected_and_decoded(TmuxHarness& pane) {
    return pane.wait_for(
        [](const TmuxHarness::Screen& s) {
          return browser_on_tone(s) && screen_contains(s, "Name: tone.wav") &&
                 screen_contains(s, kToneFormat);
        },
        kWait);
  }

  // Ctrl+F, "tone", Enter: the search's one result is revealed in the
  // browser.
  static void reveal_tone(TmuxHarness& pane) {
    // A Ctrl+F that still met the intro only ended it: ask again until the
    // dialog shows.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
      keys(pane, {"C-f"});
      opened = pane.wait_for_text("Results (", 3s).has_value();
    }
    ASSERT_TRUE(opened) << joined(pane.capture());
    keys(pane, {"t", "o", "n", "e"});
    ASSERT_TRUE(pane.wait_for_text("Results (1)", kWait)) << joined(pane.capture());
    keys(pane, {"Enter"});
    ASSERT_TRUE(wait_tone_selected_and_decoded(pane)) << joined(pane.capture());
  }

  static void open_trim_on_tone(TmuxHarness& pane) {
    reveal_tone(pane);
    keys(pane, {"t"});
    const auto trim = pane.wait_for_text(kTrimTitle, kWait);
    ASSERT_TRUE(trim) << joined(pane.capture());
    EXPECT_EQ(cursor_time(*trim), "00:00.00") << joined(*trim);
  }

  static json quit_and_read_state(TmuxHarness& pane) {
    keys(pane, {"C-c"});
    EXPECT_TRUE(pane.wait_for_text("Are you sure you want to quit?", kWait)) << joined(pane.capture());
    keys(pane, {"Right", "Enter"});
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
    return json::parse(read_text(config_dir(pane) / "state.json"));
  }
};

// The trim start and end, the loop mode and a chop marker are stored at once
// and reach state.json with the pad the tone was put on afterwards.
TEST_F(TrimViewE2e, TrimPointsLoopModeAndAMarkerAreSavedWithThePad) {
  VELKO_REQUIRE_TEST_SERVICES();  // the marker plays
  TmuxHarness pane(command_on_samples(), {.columns = 120, .rows = 40});
  start(pane);
  open_trim_on_tone(pane);

  // 25 steps of 1 % of the file at zoom 1: a quarter of 4 s.
  keys(pane, {"Home"});
  repeat(pane, "Right", 25);
  keys(pane, {"s"});
  EXPECT_TRUE(wait_footer(pane, "set start: 00:01.00")) << joined(pane.capture());
  keys(pane, {"End"});
  repeat(pane, "Left", 25);
  keys(pane, {"e"});
  EXPECT_TRUE(wait_footer(pane, "set end: 00:03.00")) << joined(pane.capture());
  // The decode may already have found the steady tone to be a loop and
  // turned its loop mode on; `l` flips whichever mode the header shows.
  const bool looped_before = screen_contains(pane.capture(), " LOOP ");
  keys(pane, {"l"});
  EXPECT_TRUE(wait_footer(pane, looped_before ? "loop: off" : "loop: on")) << joined(pane.capture());
  keys(pane, {"Home", "7"});
  EXPECT_TRUE(wait_footer(pane, "▶ marker 7 set")) << joined(pane.capture());

  // Enter with no pad waiting goes back to the browser, where `1` puts the
  // still selected tone on pad 1.
  keys(pane, {"Enter"});
  ASSERT_TRUE(pane.wait_for(browser_on_tone, kWait)) << joined(pane.capture());
  keys(pane, {"1"});
  EXPECT_TRUE(wait_footer(pane, "Assigned to pad 1")) << joined(pane.capture());

  const json session = quit_and_read_state(pane);
  const std::string tone = tone_path(pane);
  ASSERT_TRUE(session["trim_overrides"].contains(tone)) << session["trim_overrides"].dump();
  const json& trim = session["trim_overrides"][tone];
  EXPECT_LE(std::llabs(trim["start_sample"].get<std::int64_t>() - 44'100), 1) << trim.dump();
  EXPECT_LE(std::llabs(trim["end_sample"].get<std::int64_t>() - 132'300), 1) << trim.dump();
  EXPECT_EQ(session["loop_mode_overrides"][tone], !looped_before) << session["loop_mode_overrides"].dump();
  ASSERT_TRUE(session["chop_overrides"].contains(tone)) << session["chop_overrides"].dump();
  json markers = json::array();
  for (int i = 0; i < 10; ++i) markers.push_back(i == 7 ? json(0) : json(nullptr));
  EXPECT_EQ(session["chop_overrides"][tone]["markers"], markers);
  EXPECT_EQ(session["drum_pads"][0]["path"], tone);
}

// The details pane's Enter opens the trim view once the tone's audio is
// there, and Esc returns to the details; Shift+A from the trim view closes
// it for the flat list, whose Esc returns to the details of the tone.
TEST_F(TrimViewE2e, DetailsEnterOpensTheViewAndShiftALeavesItForTheFlatList) {
  TmuxHarness pane(command_on_samples(), {.columns = 120, .rows = 40});
  start(pane);
  reveal_tone(pane);

  // The tone's audio is there (the browser waited for it), so the details'
  // Enter edits it.
  keys(pane, {"Enter"});
  ASSERT_TRUE(pane.wait_for(details_of_tone, kWait)) << joined(pane.capture());
  keys(pane, {"Enter"});
  ASSERT_TRUE(pane.wait_for_text(kTrimTitle, kWait)) << joined(pane.capture());
  keys(pane, {"Escape"});
  ASSERT_TRUE(pane.wait_for(details_of_tone, kWait)) << joined(pane.capture());

  keys(pane, {"Enter"});
  ASSERT_TRUE(pane.wait_for_text(kTrimTitle, kWait)) << joined(pane.capture());
  keys(pane, {"A"});
  const auto flat = pane.wait_for_text(" Flatten (3) ", kWait);
  ASSERT_TRUE(flat) << joined(pane.capture());
  EXPECT_FALSE(screen_contains(*flat, "TRIM:")) << joined(*flat);

  keys(pane, {"Escape"});
  const auto back = pane.wait_for(
      [](const TmuxHarness::Screen& s) {
        return footer_has(s, "flatten: off") && !screen_contains(s, " Flatten (") && details_of_tone(s) &&
               screen_contains(s, kToneFormat);
      },
      kWait);
  ASSERT_TRUE(back) << joined(pane.capture());
  // The details' Enter edits the file the details show, not the flat list's.
  keys(pane, {"Enter"});
  EXPECT_TRUE(pane.wait_for_text(kTrimTitle, kWait)) << joined(pane.capture());
}

// --- Heard on the sound server

constexpr float kSounds = 0.0316f;  // -30 dBFS
constexpr float kSilent = 0.0001f;  // -80 dBFS
// How long after the screen shows the pause the output may still carry the
// tone (the output's and the monitor's buffers).
constexpr auto kStopLatency = 300ms;
constexpr auto kSilenceSpan = 700ms;
// A started tone must be heard within this of the key. Longer than the
// 300 ms a user notices, so that a loaded machine does not fail the test;
// a tone that never starts still does.
constexpr auto kStartWindow = 1500ms;

class TrimViewDeviceE2e : public TrimViewE2e {
 protected:
  std::size_t frames_of(std::chrono::milliseconds span) const {
    return static_cast<std::size_t>(monitor_->rate() * static_cast<double>(span.count()) / 1000.0);
  }

  // The loudest sample of [from, to), waiting until the monitor has recorded
  // that far; none when it stops short of it.
  std::optional<float> peak(std::size_t from, std::size_t to) const {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (monitor_->frames() < to) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    float loudest = 0.0f;
    for (std::size_t frame = from; frame < to; ++frame) loudest = std::max(loudest, monitor_->magnitude(frame));
    return loudest;
  }

  std::optional<test_support::MonitorInput> monitor_;
};

TEST_F(TrimViewDeviceE2e, SpacePlaysFromTheCursorAndSpaceAgainSilencesIt) {
  VELKO_REQUIRE_TEST_SERVICES();
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  TmuxHarness pane(command_on_samples(), {.columns = 120, .rows = 40});
  monitor_.emplace();
  ASSERT_TRUE(monitor_->open()) << "the default input cannot be recorded";
  start(pane);
  open_trim_on_tone(pane);

  const std::size_t pressed = monitor_->frames();
  keys(pane, {"Space"});
  const auto playing = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return screen_contains(s, " PLAY ") && footer_has(s, "▶ playing"); }, kWait);
  ASSERT_TRUE(playing) << joined(pane.capture());
  const std::optional<float> heard = peak(pressed, pressed + frames_of(kStartWindow));
  ASSERT_TRUE(heard) << "the monitor stopped recording";
  EXPECT_GT(*heard, kSounds) << "the tone was not heard";

  // The cursor follows the playback.
  const std::optional<std::string> first = cursor_time(pane.capture());
  ASSERT_TRUE(first) << joined(pane.capture());
  const auto moved = pane.wait_for(
      [&](const TmuxHarness::Screen& s) {
        const std::optional<std::string> now = cursor_time(s);
        return now && *now != *first;
      },
      kWait);
  EXPECT_TRUE(moved) << "the cursor stayed at " << *first << "\n" << joined(pane.capture());

  keys(pane, {"Space"});
  const auto paused = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return screen_contains(s, " STOP ") && footer_has(s, "paused"); }, kWait);
  ASSERT_TRUE(paused) << joined(pane.capture());
  const std::size_t quiet_from = monitor_->frames() + frames_of(kStopLatency);
  const std::optional<float> after = peak(quiet_from, quiet_from + frames_of(kSilenceSpan));
  ASSERT_TRUE(after) << "the monitor stopped recording";
  EXPECT_LT(*after, kSilent) << "the tone went on after the pause";

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
