// Hostile files in the real program, in tmux: a pad restored onto a named
// pipe, a folder holding a recording too long to load (a 2 GiB sparse WAV),
// and file names full of terminal escapes browsed with the debug log on. The
// program stays responsive and small, says what is wrong where the user
// looks, and writes no control byte of a name into its log.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "audio/decode/audio_fixtures.hpp"
#include "support/process_memory.hpp"
#include "support/test_services.hpp"

namespace {

using namespace run_e2e;

constexpr test_support::TmuxPaneOptions kWide{.columns = 200, .rows = 50};

// The row whose file carries the browser's selection hint.
bool selected(const TmuxHarness::Screen& screen, std::string_view name) {
  return std::ranges::any_of(screen, [&](const std::string& row) {
    return row.find(name) != std::string::npos && row.find("[t] trim & edit") != std::string::npos;
  });
}

class HostileInputsE2e : public RunE2e {
 protected:
  static stdfs::path kit(const TmuxHarness& pane) { return pane.folder() / "kit"; }
  static std::string kit_program(std::string_view log_filter) {
    return "VELKO_LOG=" + std::string(log_filter) + " " + kProgram +
           " --no-update-check \"$(cd \"$HOME/..\" && pwd)/kit\"";
  }

  // Starts the released pane and ends the logo intro.
  static void start(TmuxHarness& pane) {
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
    pane.send_keys({"x"});
    ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());
  }

  // Enter on the empty pad 1 opens the source list; f its file browser.
  static void open_browser_for_pad_1(TmuxHarness& pane) {
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << joined(pane.capture());
    pane.send_keys({"f"});
    ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return screen_contains(s, "[t] trim & edit"); }, kWait))
        << joined(pane.capture());
  }

  // Moves the browser's selection down until `name` is selected.
  static void select_down_to(TmuxHarness& pane, std::string_view name) {
    for (int step = 0; step < 10 && !selected(pane.capture(), name); ++step) {
      pane.send_keys({"Down"});
      pane.wait_for([&](const TmuxHarness::Screen& s) { return selected(s, name); }, 2s);
    }
    ASSERT_TRUE(selected(pane.capture(), name)) << joined(pane.capture());
  }

  static pid_t program_pid(TmuxHarness& pane) {
    const std::string shell = pane.pane_format("#{pane_pid}");
    const std::optional<pid_t> pid = shell.empty() ? std::nullopt : program_below(static_cast<pid_t>(std::stol(shell)));
    return pid.value_or(-1);
  }

  static void quit(TmuxHarness& pane) {
    send_signal(pane, SIGTERM);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  }
};

// A pad restored from the session onto a named pipe used to leave a decode
// worker blocked in open() and the footer on "decoding pad…" for ever.
TEST_F(HostileInputsE2e, APadOnANamedPipeSaysSoInsteadOfBlocking) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(kit_program("info")), kWide);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  // The start folder stays empty, so no decode of a selection clears the
  // status line.
  stdfs::create_directories(kit(pane));
  stdfs::create_directories(pane.folder() / "pipes");
  const stdfs::path fifo = pane.folder() / "pipes" / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const nlohmann::json session = {{"drum_pads", {{{"path", fifo.string()}, {"name", "Pipe"}}}}};
  write_config_file(pane, "state.json", session.dump());
  start(pane);

  const auto refused = pane.wait_for([](const TmuxHarness::Screen& s) { return footer_has(s, "Not a regular file"); }, kWait);
  ASSERT_TRUE(refused) << joined(pane.capture());
  EXPECT_TRUE(footer_has(*refused, "decode error: pad 1 (fifo.wav): Not a regular file: fifo.wav")) << refused->back();
  quit(pane);
}

// A 2 GiB WAV (three hours and more of CD audio, as a sparse file) beside a
// kick: the start-up analysis skips it with one log line, the program stays
// small, and selecting it says why there is no waveform.
TEST_F(HostileInputsE2e, AFileTooLongToLoadIsSkippedAndExplained) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(kit_program("info")), kWide);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  stdfs::create_directories(kit(pane));
  stdfs::copy_file(demo_ / "kick_01.wav", kit(pane) / "kick_01.wav");
  const stdfs::path long_wav = kit(pane) / "long.wav";
  constexpr std::uint64_t kFileBytes = 2ull << 30;
  audio_fixtures::write_bytes(long_wav, audio_fixtures::wav_bytes(1, 16, 2, 44100, {}, kFileBytes - 44));
  ASSERT_EQ(::truncate(long_wav.c_str(), static_cast<off_t>(kFileBytes)), 0) << std::strerror(errno);
  start(pane);
  ASSERT_TRUE(wait_for_folder_analysis(pane, 1)) << "the kick's start-up analysis";

  open_browser_for_pad_1(pane);
  select_down_to(pane, "long.wav");
  const auto shown = pane.wait_for_text("Cannot decode: File too long to load: 3h22m (limit 30m)", kWait);
  ASSERT_TRUE(shown) << joined(pane.capture());
  EXPECT_FALSE(screen_contains(*shown, "pending decode")) << joined(*shown);

  const pid_t pid = program_pid(pane);
  ASSERT_GT(pid, 0);
  const std::optional<long> peak = test_support::peak_rss_kib(pid);
  ASSERT_TRUE(peak);
  // The program under test is the AddressSanitizer build, whose quarantine of
  // freed memory (256 MiB) alone counts toward its peak; the file loaded
  // whole would add its 2 GiB on top.
  EXPECT_LT(*peak, 768 * 1024) << "peak resident memory in KiB";
  quit(pane);

  const std::string log = read_text(config_dir(pane) / "sampler.log");
  std::size_t refusals = 0;
  for (std::size_t at = log.find("File too long to load"); at != std::string::npos;
       at = log.find("File too long to load", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 1u) << log;
}

// File names with escapes, a bell and a line feed, one of them not audio at
// all, browsed with every debug record on: the log names them only quoted.
TEST_F(HostileInputsE2e, HostileNamesReachTheDebugLogOnlyQuoted) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(kit_program("debug")), kWide);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  stdfs::create_directories(kit(pane));
  // Three different sounds, so that the library, which keys its records by
  // content, analyses and stores each.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"kick_01.wav", "a\x1b[31mred.wav"}, {"snare_01.wav", "b\abell.wav"}, {"clap_01.wav", "c\nline.wav"}};
  for (const auto& [sound, name] : names) stdfs::copy_file(demo_ / sound, kit(pane) / name);
  std::ofstream(kit(pane) / "d\x1b]0;title\a.wav").flush();  // empty: its decode fails
  start(pane);
  ASSERT_TRUE(wait_for_folder_analysis(pane, names.size())) << "the start-up analysis";

  open_browser_for_pad_1(pane);
  for (const std::string_view shown : {"bbell.wav", "cline.wav", "d]0;title.wav"}) select_down_to(pane, shown);
  ASSERT_TRUE(pane.wait_for_text("Cannot decode:", kWait)) << joined(pane.capture());
  quit(pane);

  const std::string log = read_text(config_dir(pane) / "sampler.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(std::ranges::count(log, '\x1b'), 0) << log;
  EXPECT_EQ(std::ranges::count(log, '\a'), 0) << log;
}

}  // namespace
