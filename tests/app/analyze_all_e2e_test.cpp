// The analyze-all dialog and the stem tool's install dialog in the real
// program: Ctrl+I over a folder whose shown files the start-up analysis has
// stored, the run's result and the footer it leaves, a second opening that
// leaves no dead dialog behind, a folder removed under the browser, and the
// stem tool installed from the channel editor against a fake storage server
// (and failing against none).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "audio/capture/wav.hpp"
#include "core/sha256.hpp"
#include "platform/system_names.hpp"
#include "support/fake_storage_server.hpp"
#include "support/tar_writer.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

// Ctrl+I as a terminal with keyboard enhancement reports it (legacy
// terminals send it as Tab).
const std::string kCtrlI = "\x1b[105;5u";

// The folder holds six .wav files: three tones at the top, two in sub and broken.wav, which has no
// audio in it. The counts the tests expect, such as 6 total, 5 stored and 3 or 2 shown, all come
// from this layout, so adding a file means changing them too.
class AnalyzeAllE2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be tested
    // again here before any file is made.
    if (IsSkipped()) return;
    // The process id and the test's name keep tests that run at the same time out of one another's
    // folder.
    folder_ = stdfs::temp_directory_path() / ("velko-analyze-all-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(folder_);
    stdfs::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "broken.wav") << "not audio";
    // The tones run 200, 300, 400, 500 and 600 Hz, so no two files hold the same audio.
    double hz = 200;
    for (const char* name : {"kick_a", "snare_b", "hat_c", "sub/x", "sub/y"}) {
      write_tone(folder_ / (std::string(name) + ".wav"), hz);
      hz += 100;
    }
  }
  // TearDown also runs after a skip; folder_ is then still empty and there is nothing to remove.
  void TearDown() override { stdfs::remove_all(folder_); }

  static void write_tone(const stdfs::path& path, double hz) {
    std::vector<float> samples;
    // Multiplying first keeps the integer division exact: 44100 * 3 / 10 is 13230 frames, 0.3 s.
    // Pushing the value twice makes interleaved stereo, 26460 samples in all.
    for (int i = 0; i < 44100 * 3 / 10; ++i) {
      const auto value = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / 44100.0));
      samples.push_back(value);
      samples.push_back(value);
    }
    // A fatal failure returns from this helper only, but once SetUp has recorded one, the test
    // body is not run.
    ASSERT_TRUE(audio::capture::write_wav(path, samples, 44100).has_value());
  }

  // The -l flag makes tmux send the sequence as literal characters instead of looking it up as a
  // key name.
  static bool send_ctrl_i(TmuxHarness& pane) { return pane.send_keys({"-l", kCtrlI}); }

  // Asks the database through the sqlite3 program. The answer keeps its newline, so callers
  // compare with "5\n"; without an answer the text matches no count and shows up in the failure
  // message.
  static std::string classifications(const TmuxHarness& pane) {
    return run_tool("sqlite3", {(config_dir(pane) / "library.db").string(), "select count(*) from classifications"})
        .value_or("(no answer)");
  }
  // The match is exact: a count that goes past the wanted one gives false after kWait, just as one
  // that never reaches it.
  static bool wait_for_classifications(const TmuxHarness& pane, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (classifications(pane) == std::to_string(count) + "\n") return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits for the redraw, since a capture taken straight after a key may still show the old box.
  static bool box_gone(TmuxHarness& pane, std::string_view title) {
    return pane
        .wait_for([&](const TmuxHarness::Screen& s) { return !screen_contains(s, title); }, kWait)
        .has_value();
  }
  static bool footer_shows(TmuxHarness& pane, std::string_view text) {
    return pane.wait_for([&](const TmuxHarness::Screen& s) { return footer_has(s, text); }, kWait).has_value();
  }

  void start(TmuxHarness& pane) {
    // The configuration has to be in place before release lets the held program start.
    write_config_file(pane, "config.json", R"({"onboarding":{"dismissed":true}})");
    release(pane);
    ASSERT_TRUE(wait_for_interface(pane)) << joined(pane.capture());
    pane.send_keys({"Escape"});
  }

  stdfs::path folder_;
};

TEST_F(AnalyzeAllE2e, AnalysesWhatTheStartUpLeftAndASecondRunSkipsIt) {
  TmuxHarness pane(when_released(program_command(folder_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  // The start-up analysis covers the three tones at the top and not those in sub. Opening the
  // dialog before it has finished would change the skipped and new counts below.
  ASSERT_TRUE(wait_for_classifications(pane, 3)) << classifications(pane);

  ASSERT_TRUE(send_ctrl_i(pane));
  const auto offer = pane.wait_for_text("Ready to analyze audio files in current directory.", kWait);
  ASSERT_TRUE(offer) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*offer, " Analyze All "));
  EXPECT_TRUE(footer_shows(pane, "Analyze All: press Enter to start")) << joined(pane.capture());

  pane.send_keys({"Enter"});
  const auto done = pane.wait_for_text("Analysis Complete", kWait);
  ASSERT_TRUE(done) << joined(pane.capture());
  // The numbers are waited for separately from the title. Of 6 files, 3 were stored at the
  // start-up and 2 are new from sub; broken.wav is in the total but in neither count.
  const auto counted = pane.wait_for_text("  2 newly analyzed", kWait);
  ASSERT_TRUE(counted) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*counted, "  6 total files"));
  EXPECT_TRUE(screen_contains(*counted, "  3 already cached (skipped)"));
  // The failed broken.wav leaves no row, so the table has 3 + 2 = 5.
  EXPECT_EQ(classifications(pane), "5\n");

  pane.send_keys({"Escape"});
  EXPECT_TRUE(box_gone(pane, "Analysis Complete"));
  EXPECT_TRUE(footer_shows(pane, "Analyzed 2 files")) << joined(pane.capture());

  // A second Ctrl+I while the dialog is shown takes its place: one Esc
  // leaves no dialog route behind, and the keys reach the screen again.
  send_ctrl_i(pane);
  // The first dialog must be on the screen before the second Ctrl+I, or the test would not show
  // one dialog replacing another.
  ASSERT_TRUE(pane.wait_for_text(" Analyze All ", kWait));
  send_ctrl_i(pane);
  pane.send_keys({"Escape"});
  EXPECT_TRUE(box_gone(pane, " Analyze All "));
  pane.send_keys({"Down"});
  EXPECT_TRUE(footer_shows(pane, "[←/→] loop")) << joined(pane.capture());
  // Takes back the Down that was pressed only to see the footer change.
  pane.send_keys({"Up"});

  send_ctrl_i(pane);
  ASSERT_TRUE(pane.wait_for_text(" Analyze All ", kWait));
  pane.send_keys({"Enter"});
  // The rows of the first run are now found, so 3 + 2 = 5 files are skipped. The broken file was
  // never stored and still counts only in the total.
  const auto again = pane.wait_for_text("  5 already cached (skipped)", kWait);
  ASSERT_TRUE(again) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*again, "  0 newly analyzed"));

  platform::Command tool;
  tool.program = std::string(VELKO_BUILD_DIR) + "/velko-library";
  tool.arguments = {"analyze-all", folder_.string(), "--workers", "4"};
  // The same home and XDG folders as the pane's make the command-line tool use the library the
  // program has filled. Setting the XDG variables as well keeps values from the test's own
  // environment from taking precedence over HOME.
  tool.extra_environment = {{"HOME", pane.home().string()},
                            {"XDG_CONFIG_HOME", (pane.home() / ".config").string()},
                            {"XDG_CACHE_HOME", (pane.home() / ".cache").string()}};
  const auto out = platform::run_process(tool);
  ASSERT_TRUE(out.has_value());
  // skipped=5 shows that a second process accepts the rows written by the first.
  EXPECT_EQ(out->standard_output, "complete total=6 skipped=5 analyzed=0\n") << out->standard_error;

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(AnalyzeAllE2e, AFolderRemovedUnderTheBrowserFailsTheScan) {
  TmuxHarness pane(when_released(program_command((folder_ / "sub").string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  // Both tones of sub must be stored before the folder goes, so that the start-up analysis is not
  // still reading them.
  ASSERT_TRUE(wait_for_classifications(pane, 2)) << classifications(pane);
  stdfs::remove_all(folder_ / "sub");

  send_ctrl_i(pane);
  // The dialog still opens for the removed folder; the error appears after Enter starts the scan.
  ASSERT_TRUE(pane.wait_for_text(" Analyze All ", kWait)) << joined(pane.capture());
  pane.send_keys({"Enter"});
  const auto failed = pane.wait_for_text("  Error: Failed to scan directory: ", kWait);
  ASSERT_TRUE(failed) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*failed, "Analysis Failed"));
  pane.send_keys({"Escape"});
  // The footer repeats the reason once the dialog is closed. Both texts are matched up to the
  // colon, as the detail after it may differ.
  EXPECT_TRUE(footer_shows(pane, "Analysis failed: Failed to scan directory: ")) << joined(pane.capture());

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

class StemInstallE2e : public AnalyzeAllE2e {
 protected:
  // The program on the folder with pad 0 holding kick_a.wav, the storage
  // server at `storage`; the channel editor open on its Stems row.
  void open_stems_row(TmuxHarness& pane) {
    // The nested braces build an object whose drum_pads is an array of one object, which fills pad
    // 0. It is written before start, which releases the program.
    const nlohmann::json saved = {{"drum_pads", {{{"path", (folder_ / "kick_a.wav").string()}, {"name", "kick"}}}}};
    write_config_file(pane, "state.json", saved.dump());
    start(pane);
    // The logo intro may still take the first key: Enter again until the
    // editor shows.
    bool editor = false;
    // At most five tries of 3 s; Enter is sent again only while the editor has not appeared, so an
    // open editor does not get a second one.
    for (int attempt = 0; attempt < 5 && !editor; ++attempt) {
      pane.send_keys({"Enter"});
      editor = pane.wait_for_text("◀ [INSTALL] ▶", 3s).has_value();
    }
    ASSERT_TRUE(editor) << joined(pane.capture());
    for (int i = 0; i < 8; ++i) pane.send_keys({"Down"});
    // Right on the row's [INSTALL] opens the install dialog, so callers begin with that dialog
    // shown and not just the row.
    pane.send_keys({"Right"});
    ASSERT_TRUE(pane.wait_for_text("Install Stems Addon", kWait)) << joined(pane.capture());
  }
};

TEST_F(StemInstallE2e, TheChannelEditorInstallsTheToolFromTheStorageServer) {
  test_support::FakeStorageServer server;
  // The archive has the folder entry before the file inside it, and that file is the fake tool
  // from the build folder.
  const std::string bundle = test_support::tar_gz(
      {{"demucs", test_support::TarEntry::Kind::Folder, "", 0755},
       test_support::file_entry_from("demucs/demucs", std::string(VELKO_BUILD_DIR) + "/velko-fake-demucs")});
  // The name is made from the running machine's system and processor, so the routes fit wherever
  // the test runs.
  const std::string archive = fmt::format("demucs-cli-{}-{}.tar.gz", platform::system_name(), platform::processor_name());
  // The version given here is also the folder name in the two routes below; the three have to
  // change together.
  server.set("/cli/latest.json", test_support::FakeRoute{.body = R"({"version":"1.0.2"})"});
  server.set("/cli/1.0.2/" + archive, test_support::FakeRoute{.body = bundle});
  // The digest, two spaces and the file name follow the sha256sum format. The digest is taken from
  // the very bytes served, so the check passes.
  server.set("/cli/1.0.2/" + archive + ".sha256",
             test_support::FakeRoute{.body = core::sha256_hex(bundle) + "  " + archive + "\n"});

  TmuxHarness pane(when_released(program_command(folder_.string())),
                   {.columns = 120, .rows = 40, .environment = {{"VELKO_STORAGE_BASE_URL", server.base_url()}}});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  open_stems_row(pane);

  // Esc turns the offer down: the row still says [INSTALL], and Right can open the dialog a second
  // time.
  pane.send_keys({"Escape"});
  EXPECT_TRUE(box_gone(pane, "Install Stems Addon"));
  EXPECT_TRUE(screen_contains(pane.capture(), "◀ [INSTALL] ▶"));

  pane.send_keys({"Right"});
  ASSERT_TRUE(pane.wait_for_text("Install Stems Addon", kWait));
  pane.send_keys({"Enter"});
  EXPECT_TRUE(footer_shows(pane, "Stems Addon installed successfully!")) << joined(pane.capture());
  EXPECT_TRUE(box_gone(pane, "Downloading Stems Addon"));
  // The Stems row names the channel's selection in full, "All".
  EXPECT_TRUE(pane.wait_for_text("◀ All ▶", kWait)) << joined(pane.capture());
  // The last two parts, demucs/demucs, are the archive's own folder and file, unpacked under bin.
  EXPECT_TRUE(stdfs::exists(pane.home() / ".cache" / "Velko Zuzuzir" / "demucs" / "bin" / "demucs" / "demucs"));

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(StemInstallE2e, WithoutAServerTheFailureWaitsForEscAndTheOfferComesBack) {
  // Port 9 (discard) has no listener here: every connection is refused.
  TmuxHarness pane(when_released(program_command(folder_.string())),
                   {.columns = 120, .rows = 40, .environment = {{"VELKO_STORAGE_BASE_URL", "http://127.0.0.1:9"}}});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  open_stems_row(pane);

  pane.send_keys({"Enter"});
  const auto failed = pane.wait_for_text("  Error: Failed to download: ", kWait);
  ASSERT_TRUE(failed) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*failed, "Installation Failed"));
  pane.send_keys({"Down", "Up", "Right"});
  // The keys are ignored: a later Esc still finds the failure to close.
  pane.send_keys({"Escape"});
  EXPECT_TRUE(box_gone(pane, "Installation Failed"));
  // The Stems row is still selected after the failure, so Right alone brings the offer back.
  pane.send_keys({"Right"});
  EXPECT_TRUE(pane.wait_for_text("Install Stems Addon", kWait)) << joined(pane.capture());

  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
