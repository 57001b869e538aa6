// The factory packs in the real program, in tmux, against a fake storage
// server serving velko-packs' fixture: the start-up step, the browser from a
// pad's sources, a download of every pack with its mixed outcome, the
// licence, uninstalling, and an index that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/run_fixture.hpp"
#include "support/fake_http.hpp"
#include "support/scratch_folder.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
// Runs the program in tmux with its storage address pointed at a local server. For each test SetUp
// has the velko-packs tool write a site to a scratch folder, which the server then serves and the
// program also opens as its sample folder. start_program writes the config before the program may
// run, and open_browser walks from the intro to the pack list. The checks compare the screen with
// the Packs folder on disk.
const std::string kPacksTool = std::string(VELKO_BUILD_DIR) + "/velko-packs";

// Counts rows, not matches: a row that holds the text twice counts once.
std::size_t rows_with(const TmuxHarness::Screen& screen, std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(screen, [&](const std::string& row) { return row.find(text) != std::string::npos; }));
}

class PacksE2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be asked for here
    // before the tool is run.
    if (IsSkipped()) return;
    scratch_.emplace("velko-packs-e2e");
    site_ = scratch_->path() / "site";
    // The site must be complete before static_files is given its folder.
    ASSERT_TRUE(run_tool(kPacksTool, {"fixture", site_.string()})) << "velko-packs fixture failed";
    server_.emplace(test_support::static_files(site_));
  }
  void TearDown() override {
    // The server goes before the folder its files come from. Both resets also work on empty
    // optionals, as after a SetUp that stopped early.
    server_.reset();
    scratch_.reset();
  }

  // The program on the fixture's folder, with the packs served here.
  std::unique_ptr<TmuxHarness> start_program() {
    auto pane = std::make_unique<TmuxHarness>(
        when_released(program_command(site_.string())),
        test_support::TmuxPaneOptions{
            .columns = 120,
            .rows = 40,
            .environment = {{"VELKO_STORAGE_BASE_URL", server_->base_url()}, {"VELKO_LOG", "info"}}});
    // The tutorial is dismissed on disk before the release, so that it does not take part in these
    // tests.
    write_config_file(*pane, "config.json", R"({"onboarding":{"dismissed":true}})");
    release(*pane);
    return pane;
  }

  void open_browser(TmuxHarness& pane) {
    // A failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
    pane.send_keys({"x"});  // ends the logo intro
    ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << joined(pane.capture());
    pane.send_keys({"p"});
    ASSERT_TRUE(pane.wait_for_text(" Factory Packs ", kWait)) << joined(pane.capture());
  }

  stdfs::path packs_folder(const TmuxHarness& pane) const { return config_dir(pane) / "Packs"; }

  std::optional<test_support::ScratchFolder> scratch_;
  stdfs::path site_;
  std::optional<test_support::FakeHttpServer> server_;
};

TEST_F(PacksE2e, DownloadReadUninstall) {
  const std::unique_ptr<TmuxHarness> started = start_program();
  TmuxHarness& pane = *started;
  ASSERT_TRUE(pane.started()) << pane.start_error();
  open_browser(pane);
  // Needs the info level that start_program sets for the log.
  EXPECT_NE(read_text(config_dir(pane) / "sampler.log").find("Factory packs: none installed"), std::string::npos);
  // Reads 1 although nothing is installed, so the marker is not a count of packs.
  EXPECT_EQ(read_text(packs_folder(pane) / ".factory_packs_installed"), "1");

  // The index arrives after the browser opens, hence the wait for all seven rows.
  const auto listed = pane.wait_for([](const TmuxHarness::Screen& s) { return rows_with(s, "[ ] ") == 7; }, kWait);
  ASSERT_TRUE(listed) << joined(pane.capture());
  // The seven rows found above guarantee a match, so the iterator can be dereferenced below.
  const auto first = std::ranges::find_if(*listed, [](const std::string& row) { return row.find("[ ] ") != std::string::npos; });
  EXPECT_NE(first->find("Lofi Sounds"), std::string::npos) << joined(*listed);
  EXPECT_EQ(rows_with(*listed, "MB│"), 7u) << joined(*listed);

  // Selects all seven packs; the outcome must account for each of them: 3 + 4 = 7.
  pane.send_keys({"a", "Enter"});
  const auto done = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return screen_contains(s, "Downloaded 3 pack(s), 4 failed"); }, kWait);
  ASSERT_TRUE(done) << joined(pane.capture());
  // The marks have a wait of their own, so they need not appear in the same capture as the
  // message.
  const auto marked = pane.wait_for([](const TmuxHarness::Screen& s) { return rows_with(s, "[✓] ") == 3; }, kWait);
  ASSERT_TRUE(marked) << joined(pane.capture());
  EXPECT_TRUE(stdfs::exists(packs_folder(pane) / "Lofi Sounds" / "manifest.json"));
  EXPECT_TRUE(stdfs::exists(packs_folder(pane) / "808909 Kit" / "manifest.json"));
  // A failed pack must leave no folder behind, not even a partly unpacked one.
  for (const char* failed : {"Bomb", "Cut", "Crc", "Missing"}) EXPECT_FALSE(stdfs::exists(packs_folder(pane) / failed));

  // The cursor is still on the first row, Lofi Sounds.
  pane.send_keys({"l"});
  ASSERT_TRUE(pane.wait_for_text(" License — Lofi Sounds ", kWait)) << joined(pane.capture());
  pane.send_keys({"Escape"});
  // The licence has to be closed before "u" is sent, so that the key reaches the browser.
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "License —"); }, kWait));
  pane.send_keys({"u"});
  const auto removed = pane.wait_for([](const TmuxHarness::Screen& s) { return screen_contains(s, "[ ] Lofi Sounds"); }, kWait);
  EXPECT_TRUE(removed) << joined(pane.capture());
  EXPECT_FALSE(stdfs::exists(packs_folder(pane) / "Lofi Sounds"));
}

TEST_F(PacksE2e, AFailedIndexIsShownInsteadOfWaiting) {
  // Set before the program starts, so that its first request for the index already fails.
  server_->set_fault("/factory-packs/packs.json", test_support::HttpFault::ServerError);
  const std::unique_ptr<TmuxHarness> started = start_program();
  TmuxHarness& pane = *started;
  ASSERT_TRUE(pane.started()) << pane.start_error();
  open_browser(pane);
  const auto shown = pane.wait_for_text(
      "Could not load available packs: Failed to fetch packs index: HTTP 500 Internal Server Error", kWait);
  ASSERT_TRUE(shown) << joined(pane.capture());
  EXPECT_FALSE(screen_contains(*shown, "Loading available packs"));
}

}  // namespace
