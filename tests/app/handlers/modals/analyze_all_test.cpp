// The analyze-all dialog: its key map as one table, and its keys applied to
// a whole application state with the real library database and a batch
// analysis whose decode the test replaces: opening by Ctrl+I (with and
// without a library, twice, with a thread that cannot start), starting,
// cancelling, retrying and closing, and the interface tick's drain.

#include "app/handlers/modals/analyze_all.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/modals/analyze_all.hpp"
#include "library/db.hpp"
#include "library/service.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace event = library::batch::batch_event;
using app::ModalRoute;
using app::Route;
using app::handlers::modals::AnalyzeAllAction;
using library::batch::BatchEvent;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using namespace std::chrono_literals;

KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }
KeyEvent chr(char32_t c, KeyModifiers m = KeyModifiers::None) { return {KeyCode::character(c), m}; }
const KeyEvent kCtrlI = chr(U'i', KeyModifiers::Control);

// The answer depends only on the analysis's latest status and the key, so the table needs no
// application state. Enter varies with the status: it starts from Idle, does nothing during
// Started or Progress, closes after Complete or Cancelled and retries after Error. Esc cancels
// during a run and closes in the other states.
TEST(AnalyzeAllKeys, EveryStatusAndKey) {
  struct Case {
    std::string_view name;
    BatchEvent status;
    KeyEvent key;
    AnalyzeAllAction expected;
  };
  const std::vector<Case> cases{
      {"ready enter", event::Idle{}, code(KeyCodeKind::Enter), AnalyzeAllAction::Start},
      {"ready esc", event::Idle{}, code(KeyCodeKind::Esc), AnalyzeAllAction::Close},
      {"ready other", event::Idle{}, chr(U'x'), AnalyzeAllAction::None},
      {"started esc", event::Started{}, code(KeyCodeKind::Esc), AnalyzeAllAction::Cancel},
      {"started enter", event::Started{}, code(KeyCodeKind::Enter), AnalyzeAllAction::None},
      {"progress esc", event::Progress{"a.wav", 0, 2, 0, 0}, code(KeyCodeKind::Esc), AnalyzeAllAction::Cancel},
      {"progress enter", event::Progress{"a.wav", 0, 2, 0, 0}, code(KeyCodeKind::Enter), AnalyzeAllAction::None},
      {"progress down", event::Progress{"a.wav", 0, 2, 0, 0}, code(KeyCodeKind::Down), AnalyzeAllAction::None},
      {"complete enter", event::Complete{1, 0, 1}, code(KeyCodeKind::Enter), AnalyzeAllAction::Close},
      {"complete esc", event::Complete{1, 0, 1}, code(KeyCodeKind::Esc), AnalyzeAllAction::Close},
      {"complete up", event::Complete{1, 0, 1}, code(KeyCodeKind::Up), AnalyzeAllAction::None},
      {"cancelled enter", event::Cancelled{}, code(KeyCodeKind::Enter), AnalyzeAllAction::Close},
      {"cancelled esc", event::Cancelled{}, code(KeyCodeKind::Esc), AnalyzeAllAction::Close},
      {"failed enter", event::Error{"boom"}, code(KeyCodeKind::Enter), AnalyzeAllAction::Retry},
      {"failed esc", event::Error{"boom"}, code(KeyCodeKind::Esc), AnalyzeAllAction::Close},
      {"failed other", event::Error{"boom"}, chr(U'q'), AnalyzeAllAction::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::handlers::modals::analyze_all_action(c.status, c.key), c.expected);
  }
}

// The analysis works on a thread of its own and hands its events over, while the test plays the
// interface thread. The analyzer's status therefore moves only when the test presses a key, calls
// settle() or ticks, which lets a test look at the state between two steps.
class AnalyzeAllDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    state().ui.settings.onboarding.dismissed = true;
    auto connection = library::db::open(home_.path() / "cfg");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
    // library that did not open.
    ASSERT_TRUE(connection.has_value()) << connection.error().full_message();
    state().services.library.emplace(library::LibraryService::start(std::move(*connection)));
    // Succeeds at once without reading the file, so the short text files that the tests name .wav
    // count as analysed. It is called from the analysis's side, hence the atomic counter.
    seams_.decode = [this](const stdfs::path&, const library::LibraryHandle&, std::stop_token) -> core::Result<void> {
      ++decodes_;
      return {};
    };
    // With one worker at most one decode is under way, which is what lets the cancel test expect
    // an exact number of decodes.
    seams_.workers = 1;
  }

  app::AppState& state() { return fixture_.state(); }
  // A key that the global handler consumes never reaches the route, so the dialog sees only what
  // try_global lets through.
  void press(const KeyEvent& key) {
    if (app::handlers::try_global(state(), key).is_consumed()) return;
    (void)app::handlers::dispatch_route(state(), state().location.current(), key);
  }
  void open() { app::modals::analyze_all::open_from_key(state(), seams_); }

  // Follows the analysis as the interface tick would, but waiting for each
  // event instead of polling, until the newest one ends the run.
  void settle() {
    library::batch::BatchAnalyzer& analyzer = *state().ui.batch_analyzer;
    // A status that is already final ends the loop before any event is read. A second run must
    // therefore have replaced the old Error or Complete first, as the retry does by setting
    // Started.
    while (!std::holds_alternative<event::Complete>(analyzer.status) &&
           !std::holds_alternative<event::Cancelled>(analyzer.status) &&
           !std::holds_alternative<event::Error>(analyzer.status)) {
      // The limit holds for each event, not for the whole run. When it passes, the assertion
      // leaves settle() only, and the calling test goes on to its own checks.
      std::optional<BatchEvent> next = analyzer.wait_event(20s);
      ASSERT_TRUE(next.has_value()) << "the analysis did not end";
      analyzer.status = std::move(*next);
    }
  }

  // The analysis's thread reads these until the fixture (and with it the
  // analyzer) is gone, so they are made before it and outlive it.
  test_support::TempHome home_;
  std::atomic<int> decodes_ = 0;
  std::atomic<bool> release_ = false;
  test_support::AppStateFixture fixture_;
  app::modals::analyze_all::AnalyzeAllSeams seams_;

  // A decode that counts itself and waits until release_ is set.
  void hold_decodes() {
    seams_.decode = [this](const stdfs::path&, const library::LibraryHandle&, std::stop_token) -> core::Result<void> {
      ++decodes_;
      decodes_.notify_all();
      // Returns at once if release_ is already true, so a decode that begins after the release
      // does not block. The stop token is ignored on purpose: a cancel cannot cut this decode
      // short, only release_decodes() can.
      release_.wait(false);
      return {};
    };
  }
  void release_decodes() {
    // The value is stored before the wake-up because a woken waiter compares it again; notified
    // first, it could find false and go back to sleep.
    release_ = true;
    release_.notify_all();
  }
};

TEST_F(AnalyzeAllDialog, CtrlIWithoutALibraryOnlySaysSo) {
  state().services.library.reset();
  press(kCtrlI);
  EXPECT_EQ(state().ui.status, "Library not available");
  EXPECT_FALSE(state().ui.batch_analyzer);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(AnalyzeAllDialog, CtrlITwiceLeavesOneDialogThatEscCloses) {
  press(kCtrlI);
  ASSERT_TRUE(state().ui.batch_analyzer);
  EXPECT_EQ(state().ui.status, "Analyze All: press Enter to start");
  EXPECT_EQ(state().location.current().path(), "/analyze-all");
  const std::size_t depth = state().location.history().size();
  press(kCtrlI);
  EXPECT_EQ(state().location.history().size(), depth);
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.batch_analyzer);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(AnalyzeAllDialog, AKeyOnTheRouteWithoutAnAnalyzerOnlyGoesBack) {
  // Reaches the route without the opener, so no analyzer exists when Enter arrives; the handler
  // must not look for a status and can only leave.
  state().location.navigate(Route::modal(ModalRoute::AnalyzeAll));
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(AnalyzeAllDialog, AThreadThatCannotStartIsReportedAndNothingOpens) {
  // Throws what std::jthread's constructor throws when the system has no thread to give.
  seams_.start_thread = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  open();
  // Only the start is compared, since the text after it comes from the system error and can differ
  // between platforms.
  EXPECT_TRUE(state().ui.status.starts_with("Failed to start analysis: Failed to spawn batch-analysis thread"))
      << state().ui.status;
  EXPECT_FALSE(state().ui.batch_analyzer);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(AnalyzeAllDialog, EnterAnalysesTheBrowsersFolderAndTheResultClosesWithItsCount) {
  // One file lies in a subfolder, so the count of 3 below also shows that the scan goes down into
  // folders.
  for (const char* name : {"a.wav", "b.wav", "sub/c.wav"}) {
    test_support::write_file(fixture_.browser_folder() / name, name);
  }
  open();
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Analyzing audio files...");
  // settle() has not taken an event yet, so this Started was set by the key press itself.
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Started{}));
  settle();
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Complete{3, 0, 3}));
  EXPECT_EQ(decodes_.load(), 3);
  press(code(KeyCodeKind::Down));  // nothing
  EXPECT_TRUE(state().ui.batch_analyzer);
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Analyzed 3 files");
  EXPECT_FALSE(state().ui.batch_analyzer);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(AnalyzeAllDialog, AFailedScanRetriesTheFolderShownNowAndEscClosesWithTheReason) {
  const stdfs::path shown = fixture_.browser_folder();
  open();
  // The folder goes after the dialog has opened, so it is the scan begun by Enter that fails and
  // not the opening.
  stdfs::remove_all(shown);
  press(code(KeyCodeKind::Enter));
  settle();
  // Points into the status, so it is valid only until the retry below puts another event there.
  const auto* error = std::get_if<event::Error>(&state().ui.batch_analyzer->status);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->message.starts_with("Failed to scan directory: ")) << error->message;

  // The folder is back with a file: the retry finds it.
  test_support::write_file(shown / "back.wav", "x");
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Retrying analysis...");
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Started{}));
  settle();
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Complete{1, 0, 1}));

  // Set by hand to get a terminal escape sequence into the message. Only the escape byte is
  // dropped for the status line; the harmless rest, "[2J", stays as text.
  state().ui.batch_analyzer->status = event::Error{"Failed to scan directory: gone\x1b[2J"};
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(state().ui.status, "Analysis failed: Failed to scan directory: gone[2J");
  EXPECT_FALSE(state().ui.batch_analyzer);
}

TEST_F(AnalyzeAllDialog, EscDuringARunOnlyAsksToCancel) {
  for (const char* name : {"a.wav", "b.wav"}) test_support::write_file(fixture_.browser_folder() / name, name);
  hold_decodes();
  open();
  press(code(KeyCodeKind::Enter));
  // Blocks until the count leaves 0, so Esc is pressed while a decode is surely under way and not
  // before the run has begun.
  decodes_.wait(0);
  press(code(KeyCodeKind::Esc));
  EXPECT_TRUE(state().ui.batch_analyzer);  // the dialog stays until the analysis says so
  release_decodes();
  settle();
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Cancelled{}));
  // The only worker was held in the first file when the cancel was asked for, so the second file
  // is never decoded.
  EXPECT_EQ(decodes_.load(), 1);
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(state().ui.status, "Analysis cancelled");
  EXPECT_FALSE(state().ui.batch_analyzer);
}

TEST_F(AnalyzeAllDialog, TheTickKeepsTheNewestEvent) {
  test_support::write_file(fixture_.browser_folder() / "a.wav", "x");
  hold_decodes();
  open();
  press(code(KeyCodeKind::Enter));
  // Started and the file's Progress are both sent before its decode starts.
  decodes_.wait(0);
  // Two events are waiting here. One tick must take both and keep the later one; a tick that took
  // a single event would leave Started.
  state().tick_modals();
  EXPECT_EQ(state().ui.batch_analyzer->status, BatchEvent(event::Progress{"a.wav", 0, 1, 0, 0}));
  // The held decode ignores its stop token, so without this release whatever waits for its thread
  // after the test would wait for ever.
  release_decodes();
}

}  // namespace
