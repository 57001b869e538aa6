// The pack browser's controller and keys on a whole application state, with
// the storage server faked on 127.0.0.1 and the packs folder in a temporary
// home: the index arriving or failing, download runs and their reports, one
// run at a time, threads that cannot start, uninstalling, the licence and
// the file browser for the waiting pad.

#include "app/modals/pack_browser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/handlers/modals/pack_browser.hpp"
#include "packs/detect.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/fake_storage_server.hpp"
#include "support/temp_home.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using app::AppState;
using term::KeyCodeKind;
using test_support::FakeRoute;
namespace controller = app::modals::pack_browser;

// Calls the pack browser's open function, key handlers and tick step directly on an AppState,
// without a terminal. Background threads fetch the index and the packs from the fake server, and
// the tests pump the tick step until the matching field of the browser state clears. The usual
// order is to write pack folders and server routes, open the browser, wait for the index, press
// keys and wait for the run to finish. Checks placed before a pump look at what opening or a key
// press did by itself.
term::KeyEvent chr(char32_t c) { return {term::KeyCode::character(c)}; }
term::KeyEvent code(KeyCodeKind kind) { return {term::KeyCode::of(kind)}; }

// Builds the archive in memory. The name goes into the JSON as it is, so it must hold no quotes or
// backslashes. The default sample name matters to the test that expects kick.wav in the unpacked
// folder.
std::string pack_zip(const std::string& name, const std::string& extra_name = "kick.wav") {
  return test_support::make_zip(std::vector<test_support::ZipEntry>{
      {.name = "manifest.json", .data = R"({"name":")" + name + R"(","license":"Free to use"})"},
      {.name = extra_name, .data = std::string(200, 'k')},
  });
}

class PackBrowserTest : public ::testing::Test {
 protected:
  PackBrowserTest() {
    state().ui.settings.onboarding.dismissed = true;
    state().ui.pack_jobs.options.base_url = server_.base_url();
    // Short limits make a silent or stalled server fail well inside the 10 seconds that pump_until
    // allows.
    state().ui.pack_jobs.options.index_timeout = 2s;
    state().ui.pack_jobs.options.head_timeout = 2s;
    state().ui.pack_jobs.options.low_speed = {.bytes = 1024, .time = std::chrono::seconds(1)};
    // The route under the modal has index 3, unlike the waiting pad 6 in the last test, so the
    // path /pads/6/browser expected there cannot come from this route.
    state().location.replace(app::Route::Pads{3, app::PadView::Root});
  }
  // Runs before any member is destroyed, so a reply still held back by the server cannot hold up
  // the teardown.
  ~PackBrowserTest() override { server_.release_stalls(); }

  AppState& state() { return fixture_.state(); }
  // The dereference needs packs_dir() to hold a value.
  stdfs::path packs_folder() const { return *packs::packs_dir(); }

  // Takes the inside of the array: entries separated by commas, without the brackets.
  void serve_index(const std::string& packs_json) {
    server_.set("/factory-packs/packs.json", FakeRoute{.body = R"({"packs":[)" + packs_json + "]}"});
  }

  // Opening takes two steps: the controller fills the browser state, then the modal route is
  // entered. The tests that check is_modal depend on the second step.
  void open(bool from_settings = false) {
    controller::open_pack_browser(state(), from_settings);
    state().location.navigate(app::Route::modal(app::ModalRoute::Packs));
  }

  void key(const term::KeyEvent& event) { (void)app::handlers::modals::pack_browser(event, state()); }

  // Runs the tick step until `done` holds (the background threads answer
  // within the limits set above).
  bool pump_until(const std::function<bool()>& done) {
    // The steady clock keeps the limit at 10 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Pumps before it asks, so at least one tick runs even when the condition already holds.
      controller::pump_factory_packs(state());
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The receiver goes away when the fetch ends, whether it worked or not. True therefore means
  // settled, and index_loaded or index_error tells which way. With the browser closed this runs
  // into the time limit and gives false.
  bool index_settled() {
    return pump_until([this] { return state().ui.pack_browser && !state().ui.pack_browser->index_rx; });
  }
  // Also true when no run was started, so the key that starts one has to come first.
  bool run_finished() {
    return pump_until([this] { return state().ui.pack_browser && !state().ui.pack_browser->download_progress; });
  }

  // Needs an open browser. An installed pack reads like "[v] Alpha", one that can be downloaded
  // like "[ ] Beta".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& entry : state().ui.pack_browser->entries) {
      out.push_back((entry.is_installed() ? "[v] " : "[ ] ") + entry.display_name());
    }
    return out;
  }

  // No notification gives an empty text, so a failed comparison prints a difference instead of
  // reading an empty optional.
  std::string notification() const {
    return fixture_.state().ui.notification ? fixture_.state().ui.notification->text : std::string();
  }

  // Declared first, so the temporary home is in place before the server and the state are built
  // and outlives them both.
  test_support::TempHome home_;
  test_support::FakeStorageServer server_;
  test_support::AppStateFixture fixture_;
  test_support::AnalyticsRecorder analytics_;
};

TEST_F(PackBrowserTest, OpensWithInstalledPacksAndMergesTheIndexWhenItArrives) {
  test_support::write_file(packs_folder() / "Lofi Sounds" / "manifest.json", R"({"name":"Lofi Sounds"})");
  // The installed manifest has a name but no id, so the merge has to recognise Lofi Sounds by its
  // name and keep it as one row.
  serve_index(R"({"id":"lofi","version":"1","name":"Lofi Sounds","size":10},{"id":"b","version":"1","name":"Beat"})");
  open();
  EXPECT_EQ(state().ui.status, "Factory Packs");
  // Nothing has been pumped yet: this row comes from the packs folder, not from the index.
  EXPECT_EQ(rows(), std::vector<std::string>{"[v] Lofi Sounds"});
  EXPECT_FALSE(state().ui.pack_browser->index_loaded);
  ASSERT_TRUE(index_settled());
  EXPECT_TRUE(state().ui.pack_browser->index_loaded);
  EXPECT_EQ(rows(), (std::vector<std::string>{"[ ] Beat", "[v] Lofi Sounds"}));
  // With a single row the cursor was at 0. Beat is sorted in above it, so following the pack means
  // moving to 1.
  EXPECT_EQ(state().ui.pack_browser->cursor, 1u) << "the cursor stays on the installed pack";
}

TEST_F(PackBrowserTest, AFailedIndexIsKeptForTheBrowserToShow) {
  server_.set("/factory-packs/packs.json", FakeRoute{.status = 500, .body = "<html></html>", .content_type = "text/html"});
  open();
  ASSERT_TRUE(index_settled());
  EXPECT_FALSE(state().ui.pack_browser->index_loaded);
  EXPECT_EQ(state().ui.pack_browser->index_error, "Failed to fetch packs index: HTTP 500 Internal Server Error");
  const auto exceptions = analytics_.take_exceptions();
  // One failed fetch must give exactly one report.
  ASSERT_EQ(exceptions.size(), 1u);
}

TEST_F(PackBrowserTest, ARunInstallsReportsAndRefreshes) {
  serve_index(R"({"id":"a","version":"1","name":"Alpha"},{"id":"b","version":"1","name":"Beta"})");
  // Alpha alone has a route. Beta's download gets a 404, which makes the outcome mixed.
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("Alpha")});
  // A pad whose sample was missing comes back once the pack brings it.
  state().services.drum_pads.pad(4).path = packs_folder() / "Alpha" / "kick.wav";
  // Set by hand, so that the run itself has to clear it once kick.wav exists at the pad's path.
  state().services.drum_pads.pad(4).missing = true;
  open();
  ASSERT_TRUE(index_settled());
  key(chr(U'a'));
  EXPECT_EQ(state().ui.pack_browser->selected.size(), 2u);
  key(code(KeyCodeKind::Enter));
  ASSERT_TRUE(state().ui.pack_browser->download_progress);
  // Read before any pump, so this is the progress as Enter left it, with both selected packs
  // counted.
  EXPECT_EQ(state().ui.pack_browser->download_progress->current_pack, "Connecting...");
  EXPECT_EQ(state().ui.pack_browser->download_progress->pack_count, 2u);
  key(code(KeyCodeKind::Down));  // ignored while downloading
  ASSERT_TRUE(run_finished());
  EXPECT_EQ(notification(), "Downloaded 1 pack(s), 1 failed");
  EXPECT_EQ(rows(), (std::vector<std::string>{"[v] Alpha", "[ ] Beta"}));
  // The selection is dropped although Beta failed; it is not kept for another try.
  EXPECT_TRUE(state().ui.pack_browser->selected.empty());
  EXPECT_EQ(test_support::read_file(packs_folder() / packs::kFactoryPacksMarker), "1");
  EXPECT_FALSE(state().services.drum_pads.pad(4).missing);
  EXPECT_EQ(state().ui.factory_pack_count, 1u);
}

TEST_F(PackBrowserTest, ResultTexts) {
  serve_index(R"({"id":"a","version":"1","name":"Alpha"},{"id":"b","version":"1","name":"Beta"})");
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("Alpha")});
  open();
  ASSERT_TRUE(index_settled());
  // Nothing is selected here, so Enter takes the row under the cursor.
  key(code(KeyCodeKind::Enter));  // the cursor is on Alpha, the first not installed
  ASSERT_TRUE(run_finished());
  EXPECT_EQ(notification(), "Downloaded 1 pack");
  key(code(KeyCodeKind::Down));
  key(code(KeyCodeKind::Enter));
  ASSERT_TRUE(run_finished());
  // A lone failure names the pack and the cause, where a mixed run gives counts.
  EXPECT_EQ(notification(), "Download failed: Failed to download pack Beta: HTTP 404 Not Found");
}

TEST_F(PackBrowserTest, ASecondRunWaitsForTheFirstEvenAfterTheBrowserWasClosed) {
  serve_index(R"({"id":"a","version":"1","name":"Alpha"})");
  // The reply stops partway, which keeps the first run unfinished while the browser is closed and
  // opened again.
  server_.set("/factory-packs/a-v1.zip", FakeRoute{.body = pack_zip("Alpha"), .stall_after = 10});
  open();
  ASSERT_TRUE(index_settled());
  key(code(KeyCodeKind::Enter));
  // Enter merely starts the run. Waiting for the stall makes sure that the transfer is under way
  // before Esc.
  ASSERT_TRUE(server_.wait_for_stall(5s));
  key(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.pack_browser);
  EXPECT_EQ(state().ui.status, "");
  open();
  ASSERT_TRUE(index_settled());
  key(code(KeyCodeKind::Enter));
  // The reopened browser has no progress of its own, so the refusal must rest on state kept
  // outside the browser.
  EXPECT_EQ(state().ui.status, "A pack download is already running");
  EXPECT_FALSE(state().ui.pack_browser->download_progress);
}

TEST_F(PackBrowserTest, ThreadsThatCannotStartAreFailures) {
  serve_index(R"({"id":"a","version":"1","name":"Alpha"})");
  open();
  ASSERT_TRUE(index_settled());
  // Replaced after the index has settled, so the first fetch had a real thread and the starts
  // after this point fail. The error is the one the standard library throws when the system cannot
  // give another thread.
  state().ui.pack_jobs.thread_starter = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  key(code(KeyCodeKind::Enter));
  // A start that fails must still clear the progress, or the browser would show a run that never
  // ends.
  ASSERT_TRUE(run_finished());
  // Only the beginning is compared, since the rest is the system's own error text.
  EXPECT_TRUE(notification().starts_with("Download failed: Failed to start download: ")) << notification();
  open();
  // No pump lies between: opening itself must leave the error and no receiver, or the browser
  // would wait for an answer that nobody sends.
  EXPECT_FALSE(state().ui.pack_browser->index_rx);
  ASSERT_TRUE(state().ui.pack_browser->index_error);
  EXPECT_TRUE(state().ui.pack_browser->index_error->starts_with("Failed to start pack index fetch: "));
}

TEST_F(PackBrowserTest, KeysMoveSelectAndStayWithinTheRules) {
  // The sort order 0 puts Mine above Alpha, which would lead by name.
  test_support::write_file(packs_folder() / "Mine" / "manifest.json", R"({"name":"Mine","sort_order":0})");
  serve_index(R"({"id":"a","version":"1","name":"Alpha"},{"id":"b","version":"1","name":"Beta"})");
  open(/*from_settings=*/true);
  ASSERT_TRUE(index_settled());
  ASSERT_EQ(rows(), (std::vector<std::string>{"[v] Mine", "[ ] Alpha", "[ ] Beta"}));
  // This reference is good only while the browser stays open; none of the keys below may close it.
  auto& browser = *state().ui.pack_browser;
  browser.cursor = 0;
  // Three rows: Up from 0 wraps to 2, and Down from 2 wraps back to 0.
  key(code(KeyCodeKind::Up));
  EXPECT_EQ(browser.cursor, 2u);
  key(code(KeyCodeKind::Down));
  EXPECT_EQ(browser.cursor, 0u);
  key(chr(U' '));  // installed: nothing
  EXPECT_TRUE(browser.selected.empty());
  // The same key on an installed pack opens the file browser when the pack browser was not opened
  // from the settings, as the last test shows.
  key(code(KeyCodeKind::Enter));  // installed, from the settings: nothing
  key(code(KeyCodeKind::Right));
  EXPECT_TRUE(state().location.current().is_modal(app::ModalRoute::Packs));
  // Selects rows 1 and 2 and passes over the installed row 0. With both selected, the same letter
  // in either case clears them again.
  key(chr(U'A'));
  EXPECT_EQ(browser.selected, (std::set<std::size_t>{1, 2}));
  key(chr(U'a'));
  EXPECT_TRUE(browser.selected.empty());
}

TEST_F(PackBrowserTest, UninstallRemovesOnlyThePackFolder) {
  test_support::write_file(packs_folder() / "Mine" / "manifest.json", R"({"name":"Mine"})");
  test_support::write_file(home_.path() / "outside" / "manifest.json", R"({"name":"Linked"})");
  // The link is listed as a pack because its target holds a manifest, so uninstalling it could
  // reach files outside the packs folder.
  stdfs::create_directory_symlink(home_.path() / "outside", packs_folder() / "Linked");
  serve_index("");
  open();
  ASSERT_TRUE(index_settled());
  ASSERT_EQ(rows(), (std::vector<std::string>{"[v] Linked", "[v] Mine"}));
  key(chr(U'u'));
  // symlink_status looks at the link itself. Following it would also report a link with a lost
  // target as gone.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(packs_folder() / "Linked")));
  EXPECT_TRUE(stdfs::exists(home_.path() / "outside" / "manifest.json")) << "a link goes, never its target";
  EXPECT_EQ(rows(), std::vector<std::string>{"[v] Mine"});
  key(chr(U'U'));
  EXPECT_FALSE(stdfs::exists(packs_folder() / "Mine"));
  EXPECT_TRUE(rows().empty());
}

TEST_F(PackBrowserTest, TheLicenceComesFromItsFileOrTheManifest) {
  // The sort orders fix A, B and C at rows 0, 1 and 2, which the cursor values below rely on.
  test_support::write_file(packs_folder() / "A" / "manifest.json", R"({"name":"A","sort_order":1})");
  // The escape \x07 ends before the "i", which is no hex digit, so a control character stands in
  // the middle of the text.
  test_support::write_file(packs_folder() / "A" / "License.md", "# Terms\r\nUse \x07it.\n");
  test_support::write_file(packs_folder() / "B" / "manifest.json", R"({"name":"B","sort_order":2,"license":"Free"})");
  test_support::write_file(packs_folder() / "C" / "manifest.json", R"({"name":"C","sort_order":3})");
  serve_index("");
  open();
  ASSERT_TRUE(index_settled());
  auto& browser = *state().ui.pack_browser;
  browser.cursor = 0;
  key(chr(U'l'));
  ASSERT_TRUE(state().ui.pack_license);
  EXPECT_EQ(state().ui.pack_license->pack_name, "A");
  // The carriage return and the control character are dropped, and the final newline leaves an
  // empty last line.
  EXPECT_EQ(state().ui.pack_license->lines, (std::vector<std::string>{"# Terms", "Use it.", ""}));
  EXPECT_TRUE(state().location.current().is_modal(app::ModalRoute::PackLicense));
  (void)app::handlers::modals::pack_license(code(KeyCodeKind::End), state());
  EXPECT_EQ(state().ui.pack_license->scroll, 0u) << "a text that fits does not scroll";
  (void)app::handlers::modals::pack_license(chr(U'q'), state());
  EXPECT_FALSE(state().ui.pack_license);
  // Closing the licence leads back to the browser, which stayed open beneath it, so the reference
  // above is still good.
  EXPECT_TRUE(state().location.current().is_modal(app::ModalRoute::Packs));

  browser.cursor = 1;
  key(chr(U'L'));
  ASSERT_TRUE(state().ui.pack_license);
  // B has no licence file, so the manifest's text is shown instead.
  EXPECT_EQ(state().ui.pack_license->lines, std::vector<std::string>{"Free"});
  (void)app::handlers::modals::pack_license(code(KeyCodeKind::Esc), state());

  browser.cursor = 2;
  key(chr(U'l'));
  // C has neither source: no licence state is made, and the status line says why.
  EXPECT_FALSE(state().ui.pack_license);
  EXPECT_EQ(state().ui.status, "No license information available for this pack");
}

TEST_F(PackBrowserTest, LicenceKeysScrollWithinTheDrawnFigures) {
  // Set by hand with the figures that drawing would supply: 30 lines in a view of 10 allow a
  // scroll of at most 30 - 10 = 20.
  state().ui.pack_license = app::PackLicenseState{.pack_name = "P", .lines = std::vector<std::string>(30, "x"),
                                                  .view_height = 10, .line_count = 30};
  const auto press = [this](const term::KeyEvent& k) { (void)app::handlers::modals::pack_license(k, state()); };
  press(code(KeyCodeKind::End));
  EXPECT_EQ(state().ui.pack_license->scroll, 20u);
  press(code(KeyCodeKind::Down));
  EXPECT_EQ(state().ui.pack_license->scroll, 20u);
  // A page is the view's height: 20 - 10 = 10.
  press(code(KeyCodeKind::PageUp));
  EXPECT_EQ(state().ui.pack_license->scroll, 10u);
  press(chr(U'k'));
  EXPECT_EQ(state().ui.pack_license->scroll, 9u);
  // From 9 the first page gives 19; the second would give 29 and is held at 20.
  press(code(KeyCodeKind::PageDown));
  press(code(KeyCodeKind::PageDown));
  EXPECT_EQ(state().ui.pack_license->scroll, 20u);
  press(code(KeyCodeKind::Home));
  EXPECT_EQ(state().ui.pack_license->scroll, 0u);
  press(chr(U'x'));
  EXPECT_TRUE(state().ui.pack_license);
}

TEST_F(PackBrowserTest, AnInstalledPackOpensInTheFileBrowserForTheWaitingPad) {
  test_support::write_file(packs_folder() / "Mine" / "manifest.json", R"({"name":"Mine"})");
  serve_index("");
  // Counted from 0, while the status text counts from 1: 6 is shown as channel 7.
  state().ui.remote_load_channel = 6;
  open();
  ASSERT_TRUE(index_settled());
  key(code(KeyCodeKind::Enter));
  EXPECT_FALSE(state().ui.pack_browser);
  EXPECT_EQ(state().ui.status, "Select sample for channel 7");
  // The waiting pad stays set, because the sample is still to be chosen in the file browser.
  EXPECT_EQ(state().ui.remote_load_channel, 6u);
  EXPECT_EQ(state().location.current().path(), "/pads/6/browser");
  EXPECT_TRUE(core::same_path(state().services.navigator.current_dir(), packs_folder() / "Mine"));
}

}  // namespace
