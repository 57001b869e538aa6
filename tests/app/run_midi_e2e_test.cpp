// MIDI across a run of the real program in tmux: a virtual keyboard on the
// test services' JACK server is connected at start, its mapped note sounds
// its pad (heard on a null sink), its Start and Stop drive the transport,
// the MIDI tab learns from it, and without the ALSA sequencer the program
// starts without MIDI and prints nothing of the libraries' own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <nlohmann/json.hpp>

#include "app/heard_output.hpp"
#include "app/run_fixture.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

// A virtual JACK output port "CLIENT:out" with a name no other test uses,
// short enough for the monitor's PORT column (16 bytes) to show it whole.
class VirtualKeyboard {
 public:
  VirtualKeyboard() : client_("kbd-" + std::to_string(::getpid())), out_(RtMidi::UNIX_JACK, client_) {
    out_.openVirtualPort("out");
  }
  std::string port_name() const { return client_ + ":out"; }
  void send(std::vector<unsigned char> bytes) { out_.sendMessage(&bytes); }

 private:
  std::string client_;
  RtMidiOut out_;
};

class run_midi_E2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    if (IsSkipped()) return;
    VELKO_REQUIRE_TEST_SERVICES();
  }

  // `config` with the tutorial offered on a fresh start dismissed, so that
  // it stays out of the way.
  static json without_tutorial(json config) {
    config["onboarding"]["dismissed"] = true;
    return config;
  }

  static const json& pad_mapping() {
    static const json mapping =
        json::parse(R"([[{"channel":9,"message_type":"NoteOn","number":36},{"Pad":0}]])");
    return mapping;
  }

  // Waits until the log file holds `text`.
  static bool wait_for_log(const TmuxHarness& pane, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (read_text(config_dir(pane) / "sampler.log").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// Heard on a null sink of the test's own, so it runs with the device tests.
class run_midi_Device_E2e : public run_midi_E2e {
 protected:
  std::optional<test_support::MonitorInput> monitor_;
  std::optional<HeardOutput> heard_;
};

TEST_F(run_midi_Device_E2e, AMappedNoteOfAVirtualKeyboardSoundsAndItsStartAndStopMoveTheTransport) {
  VirtualKeyboard keyboard;
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  TmuxHarness pane(when_released("VELKO_MIDI_API=jack VELKO_LOG=info " + program_command(demo_.string())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "config.json",
                    without_tutorial({{"midi", {{"mappings", pad_mapping()}, {"transport_enabled", true}}}}).dump());
  write_config_file(pane, "state.json",
                    json{{"drum_pads", {{{"path", (demo_ / "kick_01.wav").string()}}}},
                         {"loops",
                          {{{"events", {{{"pad_index", 0}, {"timestamp_samples", 0}, {"velocity", 100}}}},
                            {"duration_samples", 44100},
                            {"state", "Stopped"},
                            {"muted", false}}}}}
                        .dump());
  monitor_.emplace();
  ASSERT_TRUE(monitor_->open()) << "the default input cannot be recorded";
  heard_.emplace(*monitor_);
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(wait_for_log(pane, "MIDI connected: " + keyboard.port_name())) << read_text(config_dir(pane) / "sampler.log");

  // Note 36 on channel 10 plays pad 1 within 300 ms, once its sample is in.
  const auto hit = [&] { keyboard.send({0x99, 0x24, 0x64}); };
  ASSERT_TRUE(heard_->warm_up(hit)) << "the mapped note never sounded";
  EXPECT_GT(heard_->peak_after(hit, 300ms), HeardOutput::kSounds);

  keyboard.send({0xFA});
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return footer_has(s, "1 loops playing"); }, kWait))
      << ::testing::PrintToString(pane.capture());
  keyboard.send({0xFC});
  EXPECT_TRUE(pane.wait_for(
      [](const TmuxHarness::Screen& s) { return footer_has(s, "1 loops cued, playback stopped"); }, kWait))
      << ::testing::PrintToString(pane.capture());

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(run_midi_E2e, TheMidiTabLearnsAControlOfTheKeyboardAndMonitorsIt) {
  VirtualKeyboard keyboard;
  TmuxHarness pane(
      when_released("VELKO_FEATURE_FLAGS=midi VELKO_MIDI_API=jack VELKO_LOG=info " + program_command(demo_.string())),
      {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "config.json", without_tutorial(json::object()).dump());
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(wait_for_log(pane, "MIDI connected: " + keyboard.port_name()));

  ASSERT_TRUE(pane.send_keys({"o"}));
  ASSERT_TRUE(pane.wait_for_text("Move a knob, fader, or press a pad...", kWait));
  keyboard.send({0xB0, 0x07, 0x64});
  ASSERT_TRUE(pane.wait_for_text("Detected: CC 7 ch 1", kWait)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Down", "Down", "Enter", "Enter"}));
  EXPECT_TRUE(pane.wait_for_text("CC 7 ch 1 → Loop 1", kWait)) << ::testing::PrintToString(pane.capture());
  ASSERT_TRUE(pane.send_keys({"Right"}));
  const auto monitor = pane.wait_for(
      [&](const TmuxHarness::Screen& screen) {
        return std::ranges::any_of(screen, [&](const std::string& row) {
          return row.find(keyboard.port_name()) != std::string::npos && row.find("CC") != std::string::npos &&
                 row.find("7 (Vol) v:100") != std::string::npos;
        });
      },
      kWait);
  EXPECT_TRUE(monitor) << ::testing::PrintToString(pane.capture());

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  const json config = json::parse(read_text(config_dir(pane) / "config.json"));
  EXPECT_EQ(config["midi"]["mappings"],
            json::parse(R"([[{"channel":0,"message_type":"ControlChange","number":7},{"LoopSlot":0}]])"));
}

TEST_F(run_midi_E2e, WithoutTheAlsaSequencerTheProgramRunsWithoutMidiAndPrintsNothing) {
  TmuxHarness pane(when_released("VELKO_MIDI_API=alsa VELKO_LOG=warn " + program_command(demo_.string())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  if (stdfs::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has an ALSA sequencer";
  EXPECT_TRUE(wait_for_log(pane, "MIDI init failed: MIDI support could not be initialized"))
      << read_text(config_dir(pane) / "sampler.log");
  for (const std::string& row : pane.capture()) EXPECT_EQ(row.find("ALSA lib"), std::string::npos) << row;
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
