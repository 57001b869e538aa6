#pragma once
// The real program in a tmux pane, as the end-to-end tests of the whole
// program drive it: the program and demo-kit paths of this build tree, a
// demo kit made once per suite, the pane's configuration folder, a start
// held back until the test has prepared the pane's files, the first
// interface frame, and quitting by a signal sent to the program itself (as
// a system shutdown or a closed terminal would). HOME and the XDG folders
// point into the harness's temporary folder; the audio servers of
// scripts/test-services are reached through the environment that the test
// main loads.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/tmux_harness.hpp"

namespace run_e2e {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TmuxHarness;

inline const std::string kProgram = std::string(VELKO_BUILD_DIR) + "/velko-sampler";
inline const std::string kDemoKitTool = std::string(VELKO_BUILD_DIR) + "/make_demo_kit";
constexpr auto kWait = 20s;
constexpr std::size_t kDemoFiles = 8;

inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

inline bool screen_contains(const TmuxHarness::Screen& screen, std::string_view text) {
  return std::ranges::any_of(screen, [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

inline bool first_row_has(const TmuxHarness::Screen& screen, std::string_view text) {
  return !screen.empty() && screen.front().find(text) != std::string::npos;
}

// The footer, the screen's last row, holds `text`.
inline bool footer_has(const TmuxHarness::Screen& screen, std::string_view text) {
  return !screen.empty() && screen.back().find(text) != std::string::npos;
}

// The screen's rows, one per line, for failure messages.
inline std::string joined(const TmuxHarness::Screen& screen) {
  std::string text;
  for (const std::string& row : screen) text += row + "\n";
  return text;
}

inline std::optional<std::string> run_tool(const std::string& program, std::vector<std::string> arguments) {
  platform::Command command;
  command.program = program;
  command.arguments = std::move(arguments);
  command.time_limit = 30s;
  const auto out = platform::run_process(command);
  if (!out || !out->succeeded()) return std::nullopt;
  return out->standard_output;
}

// The parent of process `pid`, from /proc.
inline std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(end_of_name + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// The process below `ancestor` that runs velko-sampler.
inline std::optional<pid_t> program_below(pid_t ancestor) {
  std::error_code error;
  const stdfs::path program = stdfs::canonical(kProgram, error);
  for (const auto& entry : stdfs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    std::error_code ignored;
    if (stdfs::read_symlink(entry.path() / "exe", ignored) != program) continue;
    for (std::optional<pid_t> up = parent_of(pid); up && *up > 1; up = parent_of(*up)) {
      if (*up == ancestor) return pid;
    }
  }
  return std::nullopt;
}

// The loudest sample of the monitor's first `seconds` of recording, waiting
// for them until `deadline`; none when the monitor has not recorded that much
// by then.
inline std::optional<float> peak_of_first_seconds(const test_support::MonitorInput& monitor, double seconds,
                                                  std::chrono::steady_clock::time_point deadline) {
  const auto frames = static_cast<std::size_t>(seconds * monitor.rate());
  while (monitor.frames() < frames && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  if (monitor.frames() < frames) return std::nullopt;
  float peak = 0.0f;
  for (std::size_t frame = 0; frame < frames; ++frame) peak = std::max(peak, monitor.magnitude(frame));
  return peak;
}

// A saved session with two pads of the demo kit in `demo`: "Kick A" (the
// kick) on pad 1 and "Loop B" (the 120 BPM loop) on pad 4.
inline nlohmann::json two_pad_session(const stdfs::path& demo) {
  const nlohmann::json empty = {{"path", nullptr}, {"name", nullptr}};
  return {{"drum_pads",
           {{{"path", (demo / "kick_01.wav").string()}, {"name", "Kick A"}},
            empty,
            empty,
            {{"path", (demo / "loop_120bpm.wav").string()}, {"name", "Loop B"}}}}};
}

class RunE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = stdfs::temp_directory_path() / ("velko-run-e2e-demo-" + std::to_string(::getpid()));
    stdfs::remove_all(demo_);
    demo_ready_ = run_tool(kDemoKitTool, {demo_.string()}).has_value();
  }
  static void TearDownTestSuite() { stdfs::remove_all(demo_); }

  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(stdfs::exists(kProgram)) << kProgram;
    ASSERT_TRUE(demo_ready_) << "make_demo_kit failed";
  }

  // The program on `folder`, as a shell command.
  static std::string program_command(const std::string& folder) {
    return kProgram + " --no-update-check " + shell_quoted(folder);
  }

  static stdfs::path config_dir(const TmuxHarness& pane) { return pane.home() / ".config" / "Velko Zuzuzir"; }

  // A pane command that waits, before it runs `command`, until release()
  // says the test has prepared the pane's folder.
  static std::string when_released(const std::string& command) {
    return "while [ ! -e \"$HOME/../" + std::string(kReleaseFile) + "\" ]; do sleep 0.02; done; " + command;
  }
  static void release(const TmuxHarness& pane) { std::ofstream(pane.folder() / kReleaseFile).flush(); }

  // Writes `text` as the file `name` in the pane's configuration folder,
  // before the program starts.
  static void write_config_file(const TmuxHarness& pane, std::string_view name, const std::string& text) {
    stdfs::create_directories(config_dir(pane));
    std::ofstream(config_dir(pane) / name) << text;
  }

  static std::string read_text(const stdfs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  static constexpr std::string_view kReleaseFile = "velko-released";

  // Sends `signal` to the program running in the pane (found among the
  // pane shell's descendants by its executable), as a system shutdown or a
  // closed terminal would.
  static void send_signal(TmuxHarness& pane, int signal) {
    const std::string shell = pane.pane_format("#{pane_pid}");
    ASSERT_FALSE(shell.empty());
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::optional<pid_t> program;
    while (!(program = program_below(static_cast<pid_t>(std::stol(shell))))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program is not running";
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(::kill(*program, signal), 0);
  }

  // Waits until the library holds the loop analysis of `sounds` distinct
  // files: the start-up analysis of the shown folder has then finished, so no
  // late decode of the selected file clears a status text the test reads.
  static bool wait_for_folder_analysis(const TmuxHarness& pane, std::size_t sounds) {
    const std::string db = (config_dir(pane) / "library.db").string();
    const std::string expected = std::to_string(sounds) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (run_tool("sqlite3", {db, "select count(*) from loop_analysis"}) == expected) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Waits for the first interface frame of a normal start.
  static std::optional<TmuxHarness::Screen> wait_for_interface(TmuxHarness& pane) {
    return pane.wait_for([](const TmuxHarness::Screen& s) { return first_row_has(s, "CREATE"); }, kWait);
  }

  inline static stdfs::path demo_;
  inline static bool demo_ready_ = false;
};

}  // namespace run_e2e
