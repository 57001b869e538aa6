/*
 * Drives the sample browser dialog through its keys, with searches answered by a canned transport
 * or by a local HTTP server. A submitted search runs on a worker, and its answer reaches the
 * dialog when the state is ticked, moving it from Loading to Results or Error. From there a row is
 * previewed after a short delay, or loaded onto the channel the dialog was opened for. Delays
 * follow the fake clock, while workers and downloads take real time, so the tests either advance
 * that clock or keep ticking until a condition holds.
 */
#include "app/modals/splice_browse.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/handlers/modals/splice_browse.hpp"
#include "app/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/fake_http.hpp"
#include "support/temp_home.hpp"
#include "support/wav_bytes.hpp"

namespace {

namespace browse = splice_browse::state;
namespace api = splice_browse::api;
namespace stdfs = std::filesystem;
using splice_browse::SpliceSample;
using term::KeyCode;
using term::KeyCodeKind;

// The number makes the id, name and links unique, so rows can be told apart by any of them. The
// .invalid domain is reserved and never resolves, so a preview of such a row cannot fetch
// anything.
SpliceSample row(int i, std::string url = "") {
  return SpliceSample{fmt::format("u{}", i), fmt::format("Row {}", i), std::nullopt, std::nullopt,
                      url.empty() ? fmt::format("https://files.invalid/{}.mp3", i) : url, "P",
                      fmt::format("https://web.invalid/sounds/sample/u{}", i)};
}

// A search worker whose transport answers every search with `body`.
std::unique_ptr<api::SpliceApiService> canned_service(std::string body) {
  // The lambda holds its own copy of the body, because the worker calls it after this function has
  // returned. With the transport replaced, the address is never contacted.
  api::SearchSettings settings{"http://127.0.0.1:1/graphql", "https://web.invalid", std::chrono::seconds(1),
                               [body](const api::PostRequest&) -> core::Result<api::HttpReply> {
                                 return api::HttpReply{200, "OK", body, std::nullopt};
                               }};
  return std::make_unique<api::SpliceApiService>(std::move(settings));
}

struct SpliceBrowseDialog : ::testing::Test {
  test_support::TempHome home;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();

  // The source list is made the current route first, since the browser is meant to replace it.
  void open(std::size_t channel) {
    state.location.navigate(app::Route::modal(app::ModalRoute::SourceSelection));
    app::modals::splice_browse::open_splice_browse(state, channel);
  }
  void press(const term::KeyEvent& key) { app::handlers::modals::splice_browse(key, state); }
  // Valid only while the dialog is open; closing it empties the optional.
  browse::SpliceBrowseState& browser() { return *state.ui.splice_browse; }
  // Ticks until `done` holds (at most 10 s).
  template <typename Done>
  bool tick_until(Done done) {
    // The sleep gives the workers real time to finish, and both ticks are needed: one delivers
    // playback and download results, the other search answers and delayed previews. The fake clock
    // stays where it is.
    for (int i = 0; i < 1000 && !done(); ++i) {
      state.tick_playback();
      state.tick_modals();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
};

TEST_F(SpliceBrowseDialog, OpeningReplacesTheSourceListAndEscClosesIt) {
  open(3);
  EXPECT_EQ(state.location.current().path(), "/splice-browse");
  // Channels are counted from 0 in the state and from 1 in the text, so channel 3 is shown as 4.
  EXPECT_EQ(state.ui.status, "Splice Browse for channel 4");
  EXPECT_EQ(state.ui.remote_load_channel, 3u);
  press({KeyCode::of(KeyCodeKind::Esc)});
  EXPECT_FALSE(state.ui.splice_browse);
  EXPECT_EQ(state.ui.status, "");
  press({KeyCode::of(KeyCodeKind::Enter)});  // no state: goes back only
}

TEST_F(SpliceBrowseDialog, ResultsSwitchToResultsAndWithoutOutputThePreviewMarkGoes) {
  open(0);
  // Replaced before the search is submitted, so that the query goes to the canned answer.
  state.services.splice_api = canned_service(
      R"({"data":{"assetsSearch":{"items":[{"uuid":"k","name":"Kick","files":[{"url":"https://f.invalid/k.mp3"}]}]}}})");
  press({KeyCode::of(KeyCodeKind::Enter)});
  press({KeyCode::of(KeyCodeKind::Enter)});
  EXPECT_TRUE(browser().in<browse::phase::Loading>());
  press({KeyCode::of(KeyCodeKind::Esc)});  // the answer still lands
  ASSERT_TRUE(tick_until([&] { return browser().in<browse::phase::Results>(); }));
  ASSERT_EQ(browser().results.size(), 1u);
  // The answer carries no page link for the sample, so it is built from the web address in the
  // settings and the uuid k.
  EXPECT_EQ(browser().results[0].pack_url, "https://web.invalid/sounds/sample/k");
  // The fixture has no audio output: the automatic preview cannot play.
  EXPECT_EQ(browser().loading_preview, std::nullopt);
  EXPECT_EQ(state.ui.status, "No audio output for previews");
}

// The errors key alone makes the answer a failure, even with null as its value. Enter in the error
// phase returns to the query.
TEST_F(SpliceBrowseDialog, SearchErrorsEndInTheErrorPhase) {
  open(0);
  state.services.splice_api = canned_service(R"({"errors":null})");
  press({KeyCode::of(KeyCodeKind::Enter)});
  press({KeyCode::of(KeyCodeKind::Enter)});
  ASSERT_TRUE(tick_until([&] { return browser().in<browse::phase::Error>(); }));
  EXPECT_EQ(std::get<browse::phase::Error>(browser().phase).message,
            "Failed to parse response: GraphQL errors: null");
  press({KeyCode::of(KeyCodeKind::Enter)});
  EXPECT_TRUE(browser().in<browse::phase::SearchQuery>());
}

// Each move replaces the waiting preview, so of rows 1, 2 and 3 only row 3 is left. It waits 150
// ms: at 149 it is still pending, and one more millisecond releases it.
TEST_F(SpliceBrowseDialog, MovingQuicklyQueuesOnlyTheLastRow) {
  open(0);
  browser().results = {row(0), row(1), row(2), row(3)};
  browser().phase = browse::phase::Results{};
  for (int i = 0; i < 3; ++i) press({KeyCode::of(KeyCodeKind::Down)});
  EXPECT_EQ(browser().pending_preview, row(3));
  fixture.fake_clock()->advance(std::chrono::milliseconds(149));
  state.tick_modals();
  EXPECT_TRUE(browser().pending_preview);
  fixture.fake_clock()->advance(std::chrono::milliseconds(1));
  state.tick_modals();
  EXPECT_FALSE(browser().pending_preview);
}

// A failure is matched to its row by the preview address. One that arrives late for row 0 must not
// clear the mark of row 1, which is still loading.
TEST_F(SpliceBrowseDialog, AFailedPreviewStopsItsRowSpinning) {
  open(0);
  browser().results = {row(0), row(1)};
  browser().phase = browse::phase::Results{};
  browser().loading_preview = "u1";
  playback::PlaybackEvent other{playback::event::PreviewFailed{row(0).preview_url, "HTTP error: 404 Not Found"}};
  state.handle_playback_events({});
  app::modals::splice_browse::on_preview_failed(state, std::get<playback::event::PreviewFailed>(other));
  EXPECT_EQ(browser().loading_preview, "u1");  // another row's failure
  app::modals::splice_browse::on_preview_failed(
      state, playback::event::PreviewFailed{row(1).preview_url, "HTTP error: 404 Not Found"});
  EXPECT_EQ(browser().loading_preview, std::nullopt);
  EXPECT_EQ(state.ui.status, "Preview failed: HTTP error: 404 Not Found");
}

// The dialog closes and the route moves to the pad as soon as the download starts, without waiting
// for the outcome. A failure afterwards clears the remembered channel and leaves its text in the
// status.
TEST_F(SpliceBrowseDialog, EnterLoadsTheRowOntoTheDialogsChannel) {
  open(4);
  browser().results = {row(0, "http://127.0.0.1:1/audio_samples/x.wav")};
  browser().phase = browse::phase::Results{};
  press({KeyCode::of(KeyCodeKind::Enter)});
  EXPECT_FALSE(state.ui.splice_browse);
  EXPECT_EQ(state.ui.status, "Loading Row 0...");
  EXPECT_EQ(state.location.current().path(), "/pads/4");
  // Nothing listens on port 1: the download fails and the pad stays empty.
  ASSERT_TRUE(tick_until([&] { return state.ui.status.starts_with("Download failed: "); }));
  EXPECT_TRUE(state.ui.status.starts_with("Download failed: HTTP request failed: ")) << state.ui.status;
  EXPECT_EQ(state.ui.remote_load_channel, std::nullopt);
  EXPECT_FALSE(state.services.drum_pads.pad(4).path);
}

// The 8820 samples over two channels make 4410 frames, a tenth of a second at 44100 Hz. The
// constant level is what makes two such files differ.
std::string tone_wav(float level) {
  return test_support::wav_file_bytes(std::vector<float>(8820, level), 2, 44100);
}

// Two rows whose names give one file name keep their own files and audio.
TEST_F(SpliceBrowseDialog, TwoRowsWithOneNameLoadTwoDifferentFiles) {
  const std::string quiet = tone_wav(0.25f);
  const std::string loud = tone_wav(0.75f);
  // The handler refers to both strings, so they are declared before the server and outlive it.
  test_support::FakeHttpServer files([&](const test_support::HttpRequest& request) -> test_support::HttpAnswer {
    return {200, request.path == "/a.wav" ? quiet : loud, "audio/wav"};
  });
  state.services.playback->load_from_url(files.base_url() + "/a.wav", "Kick", 0);
  state.services.playback->load_from_url(files.base_url() + "/b.wav", "Kick", 1);
  // The downloads may finish in either order, so both pads must be filled before the paths are
  // read.
  ASSERT_TRUE(tick_until([&] {
    return state.services.drum_pads.pad(0).path.has_value() && state.services.drum_pads.pad(1).path.has_value();
  }));
  const stdfs::path first = *state.services.drum_pads.pad(0).path;
  const stdfs::path second = *state.services.drum_pads.pad(1).path;
  EXPECT_NE(first, second);
  EXPECT_EQ(first.filename(), "Kick.wav");
  EXPECT_NE(stdfs::file_size(first), 0u);
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  const std::string a_bytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  const std::string b_bytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  EXPECT_NE(a_bytes, b_bytes);
  EXPECT_EQ(state.ui.status, "Loaded: Kick");
}

}  // namespace

namespace {

// Releasing the services stops a search worker that waits on a silent
// catalogue and joins it promptly.
TEST_F(SpliceBrowseDialog, ReleasingTheServicesStopsASearchUnderWay) {
  test_support::FakeHttpServer catalogue(
      [](const test_support::HttpRequest&) { return test_support::HttpAnswer{200, "{}", "application/json"}; });
  // The server accepts the request and then never answers, which leaves the worker waiting.
  catalogue.set_fault("/graphql", test_support::HttpFault::Hang);
  // Uses the real transport with a 30 second timeout, so finishing within 2 seconds can only come
  // from the search being cancelled.
  state.services.splice_api = std::make_unique<api::SpliceApiService>(api::SearchSettings{
      catalogue.base_url() + "/graphql", "https://web.invalid", std::chrono::seconds(30), api::http_transport()});
  state.services.splice_api->submit({});
  // Without this wait the release could come before the worker has sent its request, and the test
  // would not cover a search under way.
  ASSERT_TRUE(catalogue.wait_for_requests(1, std::chrono::seconds(5)));
  // Measured on the real clock, because the time spent joining the worker does not show on the
  // fake one.
  const auto started = std::chrono::steady_clock::now();
  state.services.release();
  EXPECT_FALSE(state.services.splice_api);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

}  // namespace
