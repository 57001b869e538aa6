// The interface tick's stem-tool step and the pads' stem prewarm, against a
// scripted stem side: what an install's end does to the status text, the
// add-on dialog and the route; the progress line; and which pads ask for
// their stems.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "app/modals/settings.hpp"
#include "app/pads/stems.hpp"
#include "app/state.hpp"
#include "app/stem_side_playback.hpp"
#include "support/app_state_fixture.hpp"

namespace {

using audio::stems::StemType;
namespace status = audio::stems::download_status;

class ScriptedStemSide final : public playback::StemSide {
 public:
  std::optional<playback::StemAudio> cached(const std::filesystem::path& path, StemType stem) override {
    ++uses;
    // A hit needs both the path and the stem to match, so a pad whose cache holds another stem
    // still counts as missing. The returned audio is empty, because only its presence matters
    // here.
    if (cache.contains({core::PathKey(path), stem})) return playback::StemAudio{};
    return std::nullopt;
  }
  bool tool_available() const override { return available; }
  void set_tool_available(bool value) override { available = value; }
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path& path, StemType stem,
                                                                std::size_t pad) override {
    // The empty optional inside a successful result means the request was accepted but no audio is
    // ready yet. Nothing is added to the cache, so the same pad stays eligible for a later
    // prewarm.
    requests.push_back({path, stem, pad});
    return std::optional<playback::StemAudio>{};
  }
  std::vector<playback::StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return separating; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting; }
  const audio::stems::DemucsDownloadStatus& download_status() const override { return current; }
  bool download_running() const override { return running; }
  playback::DownloadPoll poll_download() override {
    // With the script used up the download just goes on: neither the status nor the running flag
    // changes.
    if (polls.empty()) return playback::DownloadPoll::Running;
    auto [next, outcome] = polls.front();
    polls.pop_front();
    current = next;
    // Completed and Failed both end the download, so a test that scripts a second install must set
    // running to true again.
    if (outcome != playback::DownloadPoll::Running) running = false;
    return outcome;
  }
  void reset_download_status() override { current = status::Idle{}; }

  struct Request {
    std::filesystem::path path;
    StemType stem;
    std::size_t pad;
  };
  bool available = true;
  // Starts true so that the first tick finds a download to poll without a test having to start
  // one.
  bool running = true;
  int uses = 0;
  std::optional<std::size_t> separating;
  std::set<std::pair<core::PathKey, StemType>> cache;
  std::vector<Request> requests;
  std::set<std::size_t> waiting;
  audio::stems::DemucsDownloadStatus current;
  // One entry is used per poll, oldest first: the status to show from then on and the outcome the
  // poll returns.
  std::deque<std::pair<audio::stems::DemucsDownloadStatus, playback::DownloadPoll>> polls;
};

class stem_tool_tick : public ::testing::Test {
 protected:
  stem_tool_tick() : fixture_(options()) {}

  test_support::AppStateOptions options() {
    return app_test::stem_side_playback([this]() -> std::unique_ptr<playback::StemSide> {
      auto side = std::make_unique<ScriptedStemSide>();
      // The service owns the stem side; stems_ only points at it and is valid no longer than
      // fixture_ keeps that service.
      stems_ = side.get();
      return side;
    });
  }

  app::AppState& state() { return fixture_.state(); }

  // Declared before fixture_ on purpose: members are initialised in this order, so a factory call
  // made while fixture_ is built sets a pointer that this nullptr no longer overwrites.
  ScriptedStemSide* stems_ = nullptr;
  test_support::AppStateFixture fixture_;
};

TEST_F(stem_tool_tick, ProgressLineThenSuccessBackToTheSettingsDialog) {
  state().location.navigate(app::Route::modal(app::ModalRoute::Settings));
  app::modals::settings::open_settings(state());
  // A section and row other than the defaults, so that the last check can tell a freshly opened
  // dialog from one that was merely left in place.
  state().ui.settings_modal = app::SettingsModalState{.section = 2, .row = 1};
  state().location.navigate(app::Route::modal(app::ModalRoute::DemucsInstall));
  state().ui.demucs_install_open = true;
  state().ui.demucs_install_from_settings = true;

  // The text counts a megabyte as 1,048,576 bytes: 52,428,800 is 50 of them and 104,857,600 is
  // 100, hence 50%.
  stems_->polls.push_back({status::Downloading{52'428'800, 104'857'600}, playback::DownloadPoll::Running});
  state().on_tick();
  EXPECT_EQ(state().ui.status, "Downloading Demucs... 50% (50/100MB)");

  stems_->polls.push_back({status::Complete{}, playback::DownloadPoll::Completed});
  state().on_tick();
  EXPECT_EQ(state().ui.status, "Stems Addon installed successfully!");
  // The poll itself left Complete here, so Idle shows that the tick reset the status after
  // reporting success.
  EXPECT_TRUE(std::holds_alternative<status::Idle>(stems_->current));
  EXPECT_FALSE(state().ui.demucs_install_open);
  EXPECT_FALSE(state().ui.demucs_install_from_settings);
  EXPECT_TRUE(state().location.current().is_modal(app::ModalRoute::Settings));
  ASSERT_TRUE(state().ui.settings_modal.has_value());
  EXPECT_EQ(*state().ui.settings_modal, app::SettingsModalState{});
}

TEST_F(stem_tool_tick, SuccessFromTheChannelEditorStepsBackAndAFailureIsShown) {
  state().location.navigate(app::Route::modal(app::ModalRoute::DemucsInstall));
  state().ui.demucs_install_open = true;
  stems_->polls.push_back({status::Complete{}, playback::DownloadPoll::Completed});
  state().on_tick();
  EXPECT_FALSE(state().location.current().is_modal(app::ModalRoute::DemucsInstall));
  EXPECT_FALSE(state().ui.demucs_install_open);

  // The completed poll above cleared this flag; without setting it again there would be no running
  // download whose failure could be reported.
  stems_->running = true;
  // The message carries an escape byte before "[2J". The status text must lose that byte, so the
  // terminal gets the rest as plain characters and not as a control sequence.
  stems_->polls.push_back({status::Failed{"boom\x1b[2J"}, playback::DownloadPoll::Failed});
  state().on_tick();
  EXPECT_EQ(state().ui.status, "Stems Addon download failed: boom[2J");
  // Unlike a success, a failure is not reset to Idle, so the later tick must stay quiet although
  // Failed is still the current status.
  EXPECT_TRUE(std::holds_alternative<status::Failed>(stems_->current));
  // Nothing running: later ticks leave the status text alone.
  state().ui.status = "other";
  state().on_tick();
  EXPECT_EQ(state().ui.status, "other");
}

TEST_F(stem_tool_tick, PrewarmAsksOnlyForStemsThatAreNeitherCachedNorBeingSeparated) {
  // Pad 4 gets a sample while its channel keeps the default stem; channel 5 below is the reverse,
  // a stem without a sample. Only pad 0 meets every condition for a request.
  for (std::size_t pad : {0u, 1u, 2u, 3u, 4u}) state().services.drum_pads.pad(pad).path = "/s/" + std::to_string(pad) + ".wav";
  state().services.mixer.channels[0].stem = StemType::Drums;
  state().services.mixer.channels[1].stem = StemType::Vocals;  // cached
  state().services.mixer.channels[2].stem = StemType::Bass;    // being separated
  state().services.mixer.channels[3].stem = StemType::All;
  state().services.mixer.channels[5].stem = StemType::Other;   // no sample
  stems_->cache.insert({core::PathKey("/s/1.wav"), StemType::Vocals});
  stems_->separating = 2;
  app::pads::prewarm_stems_for_pads(state());
  ASSERT_EQ(stems_->requests.size(), 1u);
  EXPECT_EQ(stems_->requests[0].pad, 0u);
  EXPECT_EQ(stems_->requests[0].stem, StemType::Drums);

  stems_->available = false;
  // Pad 0 would still qualify, since its request cached nothing. Clearing the list makes any entry
  // found afterwards the work of the second call.
  stems_->requests.clear();
  app::pads::prewarm_stems_for_pads(state());
  EXPECT_TRUE(stems_->requests.empty());
}

}  // namespace
