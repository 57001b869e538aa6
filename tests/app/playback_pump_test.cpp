// The playback event pump on hand-made events: decoded and failed files,
// stretch and stem results, with a recording analytics sink and log capture.
#include "app/playback_pump.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/service/service.hpp"
#include "app/playback_rig.hpp"
#include "core/notifier.hpp"
#include "core/quoted.hpp"
#include "logging/capture.hpp"
#include "support/analytics_recorder.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace ev = playback::event;
using logging::Level;

// Builds a decode result of 100 frames whose type and loop analysis the test picks, so no real
// detection influences the outcome.
audio::decode::DecodedAudio decoded(const stdfs::path& path, types::SampleType type,
                                    std::optional<audio::loop_detect::LoopAnalysis> loop = std::nullopt) {
  audio::decode::DecodedAudio audio = playback_test::synthetic_audio(path, 100);
  audio.sample_type = type;
  audio.loop_analysis = loop;
  return audio;
}

// Sure of being a loop, with tempo and bar count optional so that a test can leave out either.
audio::loop_detect::LoopAnalysis loop_of(std::optional<double> bpm, std::optional<std::uint8_t> bars) {
  return {.is_loop = true, .confidence = 0.95f, .bpm = bpm, .bars = bars, .bpm_confidence = 1.0f};
}

// A signed-in user, so tracked events go out at once.
void identified(test_support::AnalyticsRecorder& analytics) {
  // Identifying may itself record events, so the recorder is emptied right after, and later takes
  // hold only what the test caused.
  analytics::service::identify("user-1", "user@example.com");
  (void)analytics.take();
}

// Hands events straight to the application state, so most tests need no worker thread and no
// waiting.
class PumpTest : public ::testing::Test {
 protected:
  app_test::PlaybackRig rig_;
  // The options refer back to rig_, so the rig is declared first: it is built before the state and
  // destroyed after it.
  test_support::AppStateFixture fixture_{rig_.fixture_options()};
  app::AppState& state() { return fixture_.state(); }
  stdfs::path file(std::string_view name) { return fixture_.browser_folder() / name; }

  // Wraps one event in a list, the form the state takes. Tests where the order of events matters
  // build their own list.
  void handle(playback::PlaybackEvent event) {
    std::vector<playback::PlaybackEvent> events;
    events.push_back(std::move(event));
    state().handle_playback_events(std::move(events));
  }
};

TEST_F(PumpTest, ADetectedTypeIsRecordedUnlessTheUserChoseOne) {
  // Three starting points: a type the user set, an entry made without a user's choice, and, for
  // new.wav, no entry at all.
  state().services.sample_types.set_type(file("mine.wav"), types::SampleType::Kick);
  state().services.sample_types.ensure_entry(file("guessed_kick.wav"));
  handle(ev::DecodeComplete{file("mine.wav"), decoded(file("mine.wav"), types::SampleType::Hihat)});
  handle(ev::DecodeComplete{file("guessed_kick.wav"), decoded(file("guessed_kick.wav"), types::SampleType::Snare)});
  handle(ev::DecodeComplete{file("new.wav"), decoded(file("new.wav"), types::SampleType::Hihat)});

  const auto& types = state().services.sample_types;
  EXPECT_EQ(types.get(file("mine.wav")), types::SampleType::Kick);
  EXPECT_EQ(types.get(file("guessed_kick.wav")), types::SampleType::Snare);
  EXPECT_EQ(types.get(file("new.wav")), types::SampleType::Hihat);
  // The detected type is stored without the user's mark, as the user did not choose it.
  EXPECT_FALSE(types.find(file("new.wav"))->overridden);
}

TEST_F(PumpTest, ADetectedLoopIsTakenOnceReportedAndShown) {
  test_support::AnalyticsRecorder analytics;
  identified(analytics);
  const stdfs::path loop = file("drums_120.wav");
  handle(ev::DecodeComplete{loop, decoded(loop, types::SampleType::OneShot, loop_of(120.0, 2))});

  EXPECT_EQ(state().services.sample_types.get_loop_mode(loop), true);
  EXPECT_EQ(state().ui.status, "Auto-loop: 120 BPM");
  auto tracks = analytics.take_tracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].name(), "loop_auto_detected");
  EXPECT_EQ(tracks[0].properties().at("detected_bpm"), 120.0);
  EXPECT_EQ(tracks[0].properties().at("detected_bars"), 2);
  // The confidence starts as a float, and 0.95f widened to double is not exactly 0.95, hence the
  // tolerance.
  EXPECT_NEAR(tracks[0].properties().at("confidence").get<double>(), 0.95, 1e-6);

  // Cleared so that a repeated auto-loop message would be noticed.
  state().ui.status.clear();
  handle(ev::DecodeComplete{loop, decoded(loop, types::SampleType::OneShot, loop_of(120.0, 2))});
  EXPECT_TRUE(analytics.take_tracks().empty()) << "a file with a loop mode is auto-looped once";
  EXPECT_TRUE(state().ui.status.empty());
}

// Covers three cases in turn: no tempo, numbers JSON cannot hold, and a loop mode the user already
// set.
TEST_F(PumpTest, ALoopWithoutTempoOrWithAnUnsetModeSetByTheUserFollowsTheRules) {
  test_support::AnalyticsRecorder analytics;
  identified(analytics);
  handle(ev::DecodeComplete{file("a.wav"), decoded(file("a.wav"), types::SampleType::OneShot, loop_of(std::nullopt, std::nullopt))});
  EXPECT_EQ(state().services.sample_types.get_loop_mode(file("a.wav")), true);
  EXPECT_TRUE(state().ui.status.empty()) << "no tempo, no status";
  auto tracks = analytics.take_tracks();
  ASSERT_EQ(tracks.size(), 1u);
  // A missing tempo or bar count is reported as 0, unlike the non-finite numbers below, which
  // become null.
  EXPECT_EQ(tracks[0].properties().at("detected_bpm"), 0.0);
  EXPECT_EQ(tracks[0].properties().at("detected_bars"), 0);

  // JSON has no form for infinity or NaN, so both properties must arrive as null rather than as
  // numbers.
  audio::loop_detect::LoopAnalysis nan_confidence = loop_of(std::numeric_limits<double>::infinity(), 1);
  nan_confidence.confidence = std::numeric_limits<float>::quiet_NaN();
  handle(ev::DecodeComplete{file("b.wav"), decoded(file("b.wav"), types::SampleType::OneShot, nan_confidence)});
  tracks = analytics.take_tracks();
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks[0].properties().at("detected_bpm").is_null());
  EXPECT_TRUE(tracks[0].properties().at("confidence").is_null());

  // False is a stored choice and differs from having no loop mode. Detection fills in only the
  // latter, so the loop found here is neither taken nor reported.
  state().services.sample_types.set_loop_mode(file("c.wav"), false);
  handle(ev::DecodeComplete{file("c.wav"), decoded(file("c.wav"), types::SampleType::OneShot, loop_of(90.0, 4))});
  EXPECT_EQ(state().services.sample_types.get_loop_mode(file("c.wav")), false) << "the user's loop mode stays";
  EXPECT_TRUE(analytics.take_tracks().empty());
}

// Trimming depends on the folder, on the length of the silence and on there being sound after it.
// Each row changes one of these or the sample rate.
TEST_F(PumpTest, CatalogueDownloadsLoseTheirLeadingSilence) {
  struct Case {
    std::string_view name;
    stdfs::path path;
    std::uint32_t rate;
    std::size_t first_audible;
    std::optional<std::uint64_t> expected_start;
  };
  const stdfs::path catalogue = "/cache/Velko Zuzuzir/splice";
  // At 48000 Hz, 1000 frames last 20.8 ms and 40 frames last 0.83 ms, which is too short to trim.
  // At 44100 Hz, 44 frames last just under 1 ms yet are trimmed, which fits a limit in whole
  // frames: 44100 / 1000 rounded down is 44.
  const Case cases[] = {
      {"a 20.8 ms lead-in", catalogue / "a.wav", 48000, 1000, 1000},
      {"under 1 ms", catalogue / "b.wav", 48000, 40, std::nullopt},
      {"the older folder name", "/c/velko-sampler/splice/c.wav", 44100, 44, 44},
      {"outside the catalogue", "/samples/d.wav", 48000, 1000, std::nullopt},
      {"all silent", catalogue / "e.wav", 48000, 5000, std::nullopt},
  };
  logging::CaptureSink log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio::decode::DecodedAudio audio = decoded(c.path, types::SampleType::OneShot);
    // Room for 2000 stereo frames, with the left and right samples alternating, so 4000 values in
    // all.
    std::vector<float> samples(2 * 2000, 0.0f);
    // Frame 1000 puts its sound at index 2001, the right channel, so looking at the left channel
    // alone would miss it. The row with 5000 lies past the buffer, writes nothing and so stays
    // fully silent.
    if (c.first_audible < 2000) samples[2 * c.first_audible + 1] = -0.5f;  // the right channel only
    audio.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    audio.sample_rate = c.rate;
    handle(ev::DecodeComplete{c.path, std::move(audio)});
    const auto trim = state().services.sample_types.get_trim_points(c.path);
    // A file without trim points and one with no start both compare as nullopt.
    EXPECT_EQ(trim ? trim->start_sample : std::nullopt, c.expected_start);
    if (trim) {
      // Only the start is moved. The end stays unset, so the sample still plays to its own end.
      EXPECT_FALSE(trim->end_sample);
    }
  }
  EXPECT_TRUE(log.has(Level::Info, "Auto-trimming 1000 samples (20.8ms) of leading silence from \"a.wav\""));

  const stdfs::path kept = catalogue / "kept.wav";
  // Trim points that already exist are kept, even for a file in the catalogue folder.
  state().services.sample_types.entry_for_change(kept).trim_points = trim::TrimPoints{5, 6};
  handle(ev::DecodeComplete{kept, decoded(kept, types::SampleType::OneShot)});
  EXPECT_EQ(state().services.sample_types.get_trim_points(kept), (trim::TrimPoints{5, 6}));
}

// The result counts frames, not samples: in the first row the first audible value is at index 5,
// and 5 / 2 gives frame 2. A value of 0.001 is audible and 0.0009 is not, and the sign does not
// matter. The result 0 means either that sound starts at once or that none was found, so callers
// cannot tell these apart.
TEST(app_silent_lead_in, FirstFrameWithAnAudibleSample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string_view name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"stereo, right channel", {0, 0, 0, 0, 0, 0.001f, 0.5f, 0}, 2, 2},
      {"NaN counts as silent", {nan, nan, 0.002f}, 1, 2},
      {"no channels count as one", {0, 0, 0, -0.01f}, 0, 3},
      {"shorter than a frame", {0.5f}, 2, 0},
      {"all below the level", {0.0009f, -0.0009f}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::playback_pump::silent_lead_in_frames(c.samples, c.channels), c.expected);
  }
}

TEST_F(PumpTest, TheSelectedFileTakesItsDecodeAndClearsTheStatus) {
  state().ui.selected_path = file("sel.wav");
  std::vector<playback::PlaybackEvent> events;
  events.push_back(ev::StemFailed{"boom"});
  // The extra "." makes this path unequal to the selected one in a plain std::filesystem
  // comparison, so the match must ignore such parts.
  events.push_back(ev::DecodeComplete{file(".//sel.wav"), decoded(file("sel.wav"), types::SampleType::Kick)});
  state().handle_playback_events(std::move(events));
  ASSERT_TRUE(state().ui.selected_audio);
  EXPECT_EQ(state().ui.selected_audio->sample_type, types::SampleType::Kick);
  // The failure came first in the list and set a status, then the decode of the selected file
  // cleared it.
  EXPECT_TRUE(state().ui.status.empty()) << "even a status that the same list set";
}

TEST_F(PumpTest, APadsDecodeClearsItsMissingMark) {
  // Two pads share one file, so the pump must go through the pads to the end and not stop at the
  // first match. The last field is the missing mark.
  state().services.drum_pads.pad(4) = {file("pad.wav"), "pad", std::nullopt, true};
  state().services.drum_pads.pad(6) = {file("pad.wav"), "pad", std::nullopt, true};
  handle(ev::DecodeComplete{file("pad.wav"), decoded(file("pad.wav"), types::SampleType::Kick)});
  EXPECT_FALSE(state().services.drum_pads.pad(4).missing);
  EXPECT_FALSE(state().services.drum_pads.pad(6).missing);
}

TEST_F(PumpTest, AFailedDecodeShowsWhereTheUserWaitsForTheFile) {
  logging::CaptureSink capture;
  state().ui.selected_path = file("sel.wav");
  // Loaded audio is put in place so that the test can see which failure removes it: only that of
  // the selected file.
  state().ui.selected_audio = decoded(file("sel.wav"), types::SampleType::Kick);
  state().services.drum_pads.pad(7) = {file("wide.wav"), "wide", std::nullopt, false};
  // A second pad with the same file. The message names only the first, index 7, shown as pad 8.
  state().services.drum_pads.pad(9) = {file("wide.wav"), "wide", std::nullopt, false};

  // Neither selected nor on a pad, so the failure goes to the log alone, at Info level.
  handle(ev::DecodeError{file("other.wav"), "nope"});
  EXPECT_TRUE(state().ui.status.empty()) << "a file nobody waits for shows nothing";
  EXPECT_TRUE(state().ui.selected_audio);
  EXPECT_TRUE(capture.has(Level::Info, fmt::format("Skipped {}: nope", core::quoted(file("other.wav")))));

  handle(ev::DecodeError{file("wide.wav"), "failed to create decoder: Invalid argument"});
  EXPECT_EQ(state().ui.status, "decode error: pad 8 (wide.wav): failed to create decoder: Invalid argument")
      << "the pad is named as the number row shows it, with its file";
  EXPECT_TRUE(state().ui.selected_audio) << "a pad's failure leaves the details pane alone";
  EXPECT_FALSE(state().ui.selected_decode_error);

  // The details pane must not keep old audio for a file that failed, so the audio is dropped and
  // the path is stored with the reason.
  handle(ev::DecodeError{file("sel.wav"), "bad header"});
  EXPECT_EQ(state().ui.status, "decode error: bad header");
  EXPECT_FALSE(state().ui.selected_audio);
  ASSERT_TRUE(state().ui.selected_decode_error);
  EXPECT_EQ(state().ui.selected_decode_error->path, file("sel.wav"));
  EXPECT_EQ(state().ui.selected_decode_error->reason, "bad header");

  handle(ev::DecodeComplete{file("sel.wav"), decoded(file("sel.wav"), types::SampleType::Kick)});
  EXPECT_FALSE(state().ui.selected_decode_error) << "a later decode of the file replaces the reason";
}

// StemReady clears the status only if it is the progress message, so a newer message from
// elsewhere survives. StemFailed replaces the status in any case.
TEST_F(PumpTest, StemEventsSetOrClearTheStatusAsTheyShould) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"Separating kick.wav…", ""},
      {"Loaded: kick.wav", "Loaded: kick.wav"},
      {"Separatin", "Separatin"},  // shorter than the prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    state().ui.status = c.before;
    handle(ev::StemReady{});
    EXPECT_EQ(state().ui.status, c.after);
  }
  handle(ev::StemFailed{"tool missing"});
  EXPECT_EQ(state().ui.status, "Stem separation failed: tool missing");
}

TEST_F(PumpTest, RemoteEventsInTheDecodeListAndAnEmptyListChangeNothing) {
  state().ui.status = "kept";
  std::vector<playback::PlaybackEvent> events;
  // These events name channels 2 and 1, but in this list they must not load a pad or touch the
  // status. Pad 2 is checked at the end.
  events.push_back(ev::UrlLoadComplete{file("x.wav"), "x", 2});
  events.push_back(ev::UrlLoadFailed{"failed", 1});
  events.push_back(ev::PreviewStarted{{0.5f}});
  state().handle_playback_events(std::move(events));
  state().handle_playback_events({});
  state().tick_playback();
  EXPECT_EQ(state().ui.status, "kept");
  EXPECT_FALSE(state().services.drum_pads.pad(2).path);
}

// The one test here that uses the service's own worker: the request goes out, the scripted decoder
// answers, and the tick brings the result into the state.
TEST_F(PumpTest, AWorkerResultReachesTheStateThroughTheTick) {
  auto notifier = std::make_shared<core::Notifier>();
  // Attached before the request, so that the finished decode can wake the wait below.
  state().services.playback->attach_notifier(notifier);
  state().ui.selected_path = file("sel.wav");
  state().services.playback->request_decode_with_mode(file("sel.wav"), playback::DecodeMode::Full);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A wake-up does not prove that the result is there, so the loop ticks and looks again, for 30
  // seconds at most.
  while (!state().ui.selected_audio && std::chrono::steady_clock::now() < deadline) {
    state().tick_playback();
    // Checked again after the tick, as waiting once the audio has arrived could last until the
    // deadline.
    if (!state().ui.selected_audio) notifier->wait_until(deadline);
  }
  ASSERT_TRUE(state().ui.selected_audio);
  EXPECT_TRUE(state().services.playback->get_decoded(file("sel.wav")));
}

}  // namespace
