// A pad whose channel selects a stem, in the real program: the first hit
// shows "Splitting" on the pad's strip while the (slow) fake stem tool runs,
// the tool's four stems land in the stems cache, the channel editor's Stems
// row reads the selection, and drawing never probes the tool again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "audio/stems/demucs.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

class stems_Device_E2e : public RunE2e {};

// The four stem files of some sample named `stem` under the stems cache.
bool stems_written(const stdfs::path& cache, const std::string& stem) {
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(cache / "stems", error)) {
    const stdfs::path folder = entry.path() / "htdemucs" / stem;
    if (stdfs::exists(folder / "vocals.wav") && stdfs::exists(folder / "drums.wav") &&
        stdfs::exists(folder / "bass.wav") && stdfs::exists(folder / "other.wav")) {
      return true;
    }
  }
  return false;
}

std::string read_record(const stdfs::path& path) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  return text;
}

TEST_F(stems_Device_E2e, TheFirstHitSplitsAndDrawingNeverProbes) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();

  const stdfs::path cache = pane.home() / ".cache" / "Velko Zuzuzir";
  const stdfs::path tool = audio::stems::demucs::executable_path(cache);
  stdfs::create_directories(tool.parent_path());
  stdfs::copy_file(stdfs::path(VELKO_BUILD_DIR) / "velko-fake-demucs", tool);
  std::ofstream(tool.parent_path() / "mode") << "slow";

  const stdfs::path loop = demo_ / "loop_120bpm.wav";
  write_config_file(pane, "config.json", R"({"onboarding":{"dismissed":true}})");
  const nlohmann::json saved = {{"drum_pads", {{{"path", loop.string()}, {"name", "loop"}}}},
                                {"channel_stems", {"Drums"}}};
  write_config_file(pane, "state.json", saved.dump());
  release(pane);
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
  // Ends the logo intro (the pads screen ignores an `x`). An Escape here
  // could meet the `1` below within the terminal's quiet period and turn it
  // into Alt+1.
  pane.send_keys({"x"});
  ASSERT_TRUE(wait_for_interface(pane)) << joined(pane.capture());

  ASSERT_TRUE(pane.send_keys({"1"}));
  const auto splitting = pane.wait_for_text("Splitting", kWait);
  ASSERT_TRUE(splitting) << joined(pane.capture());
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!stems_written(cache, loop.stem().string()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(stems_written(cache, loop.stem().string()));
  EXPECT_EQ(read_record(tool.parent_path() / "runs"), "1");

  ASSERT_TRUE(pane.send_keys({"Enter"}));
  // The editor names the selection in full ("Drums"), as its row does for every selection.
  EXPECT_TRUE(pane.wait_for_text("◀ Drums ▶", kWait)) << joined(pane.capture());
  // The start-up probe was the only one, however many frames were drawn:
  // none follows while the editor is drawn for 10 s.
  const stdfs::path help_runs = tool.parent_path() / "help_runs";
  EXPECT_EQ(read_record(help_runs), "1");
  EXPECT_FALSE(pane.wait_for([&](const auto&) { return read_record(help_runs) != "1"; }, 10s))
      << read_record(help_runs);

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
