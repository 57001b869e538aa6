// The online catalogue browser in the real program, in tmux, against a fake
// catalogue on 127.0.0.1 serving a catalogue made in the test: a search, the
// previews of the rows the cursor rests on, a download onto pad 1, and the
// catalogue's and file host's failures, which end in texts while the program
// runs on.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/run_fixture.hpp"
#include "support/catalogue_fixture.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_http.hpp"
#include "support/scratch_folder.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using Screen = TmuxHarness::Screen;

// Each test gets its own scratch folder with a catalogue written into it and a local server that
// answers from that folder. rows_ keeps the written rows, so that a test can name a file by its
// row and count how often the program fetched it.
class SpliceBrowseE2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    // A skip in the base class returns only from the base's SetUp, so it has to be checked here
    // before anything is made.
    if (IsSkipped()) return;
    scratch_.emplace("velko-catalogue-e2e");
    catalogue_dir_ = scratch_->path() / "catalogue";
    const auto rows = test_support::write_catalogue_fixture(catalogue_dir_);
    ASSERT_TRUE(rows) << rows.error().message();
    rows_ = *rows;
    server_ = std::make_unique<test_support::FakeHttpServer>(test_support::fake_catalogue(catalogue_dir_));
  }
  // GoogleTest also calls this after a skipped or failed SetUp, when either member may be empty;
  // reset() then does nothing. The server goes first because it was built on the folder that is
  // removed next.
  void TearDown() override {
    server_.reset();
    scratch_.reset();
  }

  // The program with the dismissed tutorial, on the pads screen after the
  // intro; `catalogue` is the catalogue address it is given (none: the
  // built-in one).
  std::unique_ptr<TmuxHarness> start(std::optional<std::string> catalogue) {
    test_support::TmuxPaneOptions options{.columns = 120, .rows = 40};
    std::string command = program_command(catalogue_dir_.string());
    // The assignment in front of the command sets the variable for the program. Without an address
    // the variable is unset first, so that a value inherited from the environment cannot replace
    // the built-in one.
    if (catalogue) command = "VELKO_CATALOGUE_BASE_URL=" + shell_quoted(*catalogue) + " " + command;
    else command = "unset VELKO_CATALOGUE_BASE_URL; " + command;
    // The command is wrapped to wait for release(), since the config file is written through the
    // pane and must be there before the program starts.
    auto pane = std::make_unique<TmuxHarness>(when_released(command), options);
    // EXPECT is used because ASSERT returns without a value, which a function returning a pane
    // cannot do.
    EXPECT_TRUE(pane->started()) << pane->start_error();
    write_config_file(*pane, "config.json", R"({"onboarding":{"dismissed":true}})");
    release(*pane);
    EXPECT_TRUE(pane->wait_for_text("Loading...", kWait)) << joined(pane->capture());
    pane->send_keys({"x"});  // ends the logo intro
    EXPECT_TRUE(pane->wait_for([](const Screen& s) { return footer_has(s, "[CTRL+C] quit"); }, kWait))
        << joined(pane->capture());
    return pane;
  }

  // From the pads screen into the category list.
  static void open_browser(TmuxHarness& pane) {
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << joined(pane.capture());
    pane.send_keys({"S"});
    ASSERT_TRUE(pane.wait_for_text(" Splice Browse - Select Category ", kWait)) << joined(pane.capture());
  }

  std::size_t gets_of(std::string_view file) const {
    std::size_t count = 0;
    for (const test_support::LoggedRequest& logged : server_->requests()) {
      if (logged.request.method == "GET" && logged.request.path == "/" + std::string(file)) ++count;
    }
    return count;
  }
  // Counts file fetches: the search is not a GET, which is why the first test sees 1 here after a
  // search and one preview.
  std::size_t gets() const {
    std::size_t count = 0;
    for (const test_support::LoggedRequest& logged : server_->requests()) count += logged.request.method == "GET";
    return count;
  }

  std::optional<test_support::ScratchFolder> scratch_;
  stdfs::path catalogue_dir_;
  std::vector<test_support::CatalogueFixtureRow> rows_;
  std::unique_ptr<test_support::FakeHttpServer> server_;
};

TEST_F(SpliceBrowseE2e, ASearchPreviewsTheRowsTheCursorRestsOnAndEnterLoadsOne) {
  auto pane = start(server_->base_url());
  open_browser(*pane);
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) {
        return screen_contains(s, " Splice Browse - Select Category ") && screen_contains(s, "  All ") &&
               screen_contains(s, "  Brass ");
      },
      kWait))
      << joined(pane->capture());
  pane->send_keys({"Enter", "k", "i", "c", "k", "Enter"});
  // All texts are looked for in one capture. The absence of "Loading preview" means the first
  // preview has finished, so the counts below are taken after its fetch.
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) {
        return screen_contains(s, R"( Browser - All: "kick" (4) )") && screen_contains(s, "Name: Kick 1") &&
               screen_contains(s, "BPM: 120") && screen_contains(s, "Key: C") &&
               screen_contains(s, "Pack: Drums Vol 1") && !screen_contains(s, "Loading preview");
      },
      kWait))
      << joined(pane->capture());
  EXPECT_EQ(gets_of(rows_[0].file), 1u);
  EXPECT_EQ(gets(), 1u);

  // From row 0 three Downs lead to row 3, Lead. The wait counts requests of every method, so the
  // search is among the three; gets() then reads 2, for rows 0 and 3.
  pane->send_keys({"Down", "Down", "Down"});
  ASSERT_TRUE(server_->wait_for_requests(3, kWait));
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) {
        // "⟳ Cached": the preview plays and its waveform is drawn.
        return screen_contains(s, "Name: Lead") && screen_contains(s, "⟳ Cached") &&
               !screen_contains(s, "Loading preview") && !screen_contains(s, "Select a sample to preview");
      },
      kWait))
      << joined(pane->capture());
  EXPECT_EQ(gets_of(rows_[3].file), 1u);
  EXPECT_EQ(gets(), 2u);  // the rows passed over were never fetched

  pane->send_keys({"Enter"});
  ASSERT_TRUE(pane->wait_for([](const Screen& s) { return screen_contains(s, "Loaded: Lead"); }, kWait))
      << joined(pane->capture());
  ASSERT_TRUE(pane->wait_for([](const Screen& s) { return screen_contains(s, "Lead"); }, kWait));
  const stdfs::path splice = pane->home() / ".cache" / "Velko Zuzuzir" / "splice";
  bool found = false;
  // The name of the folder below splice is not fixed here, so the folders are looked through. A
  // missing splice folder makes the iterator throw, which fails the test.
  for (const auto& folder : stdfs::directory_iterator(splice)) found = found || stdfs::exists(folder.path() / "Lead.wav");
  EXPECT_TRUE(found);
  EXPECT_EQ(pane->pane_format("#{pane_dead}"), "0");
}

TEST_F(SpliceBrowseE2e, CatalogueAndFileFailuresEndInTextsAndTheProgramRunsOn) {
  auto pane = start(server_->base_url());
  // The fault is set before the browser opens, yet the category list still appears: it is the
  // search that fails. The second Enter submits it with nothing typed.
  server_->set_fault("/graphql", test_support::HttpFault::ServerError);
  open_browser(*pane);
  pane->send_keys({"Enter", "Enter"});
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) {
        return screen_contains(s, " Splice Browse - Error ") &&
               screen_contains(s, " Server error 500 Internal Server Error: ");
      },
      kWait))
      << joined(pane->capture());
  pane->send_keys({"Enter"});
  ASSERT_TRUE(pane->wait_for_text(" Splice Browse - All ", kWait)) << joined(pane->capture());

  server_->clear_fault("/graphql");
  // The fault must be in place before the search is repeated, because the first row's preview is
  // fetched without a further key once the results appear.
  server_->set_fault("/" + rows_[0].file, test_support::HttpFault::NotFound);
  pane->send_keys({"Enter"});
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) {
        return screen_contains(s, "Preview failed: HTTP error: 404 Not Found") &&
               !screen_contains(s, "Loading preview...");
      },
      kWait))
      << joined(pane->capture());
  EXPECT_EQ(pane->pane_format("#{pane_dead}"), "0");
}

TEST_F(SpliceBrowseE2e, TheBuiltInCatalogueAddressEndsInANetworkError) {
  auto pane = start(std::nullopt);
  open_browser(*pane);
  pane->send_keys({"Enter", "Enter"});
  ASSERT_TRUE(pane->wait_for(
      [](const Screen& s) { return screen_contains(s, " Splice Browse - Error ") && screen_contains(s, " Network error: "); },
      kWait))
      << joined(pane->capture());
  // Escape goes back one box at a time, from the error to the search and then to the categories.
  // Waiting for each box keeps the next key from arriving early.
  for (std::string_view box : {" Splice Browse - All ", " Splice Browse - Select Category "}) {
    pane->send_keys({"Escape"});
    ASSERT_TRUE(pane->wait_for_text(box, kWait)) << joined(pane->capture());
  }
  pane->send_keys({"Escape"});
  ASSERT_TRUE(pane->wait_for([](const Screen& s) { return !screen_contains(s, "Splice Browse"); }, kWait))
      << joined(pane->capture());
  EXPECT_EQ(pane->pane_format("#{pane_dead}"), "0");
}

}  // namespace
