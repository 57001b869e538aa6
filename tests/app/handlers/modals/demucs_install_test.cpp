// The stem tool's install dialog: its key map as one table, its keys
// applied with a stem side that records what it is asked, where closing
// leads (the settings dialog or the channel editor), and its two openers.

#include "app/handlers/modals/demucs_install.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/handlers/channel/channel.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/modals/settings.hpp"
#include "app/stem_side_playback.hpp"
#include "playback/service.hpp"
#include "support/app_state_fixture.hpp"

namespace {

namespace status = audio::stems::download_status;
using app::ModalRoute;
using app::Route;
using app::handlers::modals::DemucsInstallAction;
using audio::stems::DemucsDownloadStatus;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;

// Two layers are tested here: a table that calls demucs_install_action directly with a status and
// a key, and fixture tests that send keys through dispatch_route to the route currently on top.
// The app state gets its stem side from a factory, and the fixture keeps a plain pointer to it. A
// test sets that side's status by hand to stand for download progress, presses keys, then reads
// the recorded calls, the UI flags and the route. The dialog needs both its route and the
// demucs_install_open flag before its keys act.
KeyEvent code(KeyCodeKind kind) { return {KeyCode::of(kind)}; }
KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }

TEST(DemucsInstallKeys, EveryStatusAndKey) {
  struct Case {
    std::string_view name;
    DemucsDownloadStatus status;
    KeyEvent key;
    DemucsInstallAction expected;
  };
  // Enter means something different by status: Start from Idle, Retry from Failed, Close from
  // Complete. Esc closes from those three, but gives None while the version is fetched, the
  // download runs or the archive is extracted, so a running install cannot be dismissed by key.
  const std::vector<Case> cases{
      {"offer enter", status::Idle{}, code(KeyCodeKind::Enter), DemucsInstallAction::Start},
      {"offer esc", status::Idle{}, code(KeyCodeKind::Esc), DemucsInstallAction::Close},
      {"offer other", status::Idle{}, chr(U'y'), DemucsInstallAction::None},
      {"checking esc", status::FetchingVersion{}, code(KeyCodeKind::Esc), DemucsInstallAction::None},
      {"checking enter", status::FetchingVersion{}, code(KeyCodeKind::Enter), DemucsInstallAction::None},
      {"downloading esc", status::Downloading{1, 2}, code(KeyCodeKind::Esc), DemucsInstallAction::None},
      {"downloading enter", status::Downloading{1, 2}, code(KeyCodeKind::Enter), DemucsInstallAction::None},
      {"extracting esc", status::Extracting{}, code(KeyCodeKind::Esc), DemucsInstallAction::None},
      {"installed enter", status::Complete{}, code(KeyCodeKind::Enter), DemucsInstallAction::Close},
      {"installed esc", status::Complete{}, code(KeyCodeKind::Esc), DemucsInstallAction::Close},
      {"failed enter", status::Failed{"boom"}, code(KeyCodeKind::Enter), DemucsInstallAction::Retry},
      {"failed esc", status::Failed{"boom"}, code(KeyCodeKind::Esc), DemucsInstallAction::Close},
      {"failed down", status::Failed{"boom"}, code(KeyCodeKind::Down), DemucsInstallAction::None},
      {"failed right", status::Failed{"boom"}, code(KeyCodeKind::Right), DemucsInstallAction::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::handlers::modals::demucs_install_action(c.status, c.key), c.expected);
  }
}

// A stem side without the tool whose install only records what it is asked.
class RecordingStemSide final : public playback::StemSide {
 public:
  std::optional<playback::StemAudio> cached(const std::filesystem::path&, audio::stems::StemType) override {
    return std::nullopt;
  }
  bool tool_available() const override { return false; }
  // Ignored, so tool_available() stays false for the whole test.
  void set_tool_available(bool) override {}
  core::Result<std::optional<playback::StemAudio>> request_stem(const std::filesystem::path&, audio::stems::StemType,
                                                                std::size_t) override {
    return std::optional<playback::StemAudio>{};
  }
  std::vector<playback::StemResult> collect_finished() override { return {}; }
  std::optional<std::size_t> separating_pad() const override { return std::nullopt; }
  const std::set<std::size_t>& waiting_pads() const override { return waiting_; }
  const DemucsDownloadStatus& download_status() const override { return current; }
  // The recorded text depends on the status at the moment of the call, so a start that was not
  // preceded by a reset after a failure shows up as a different string. The status then leaves
  // Idle, and the next key meets a running install.
  void start_download() override {
    calls.push_back(std::holds_alternative<status::Idle>(current) ? "start" : "start while not idle");
    current = status::FetchingVersion{};
  }
  void reset_download_status() override {
    calls.push_back("reset");
    current = status::Idle{};
  }

  // Public so that a test can put the dialog into a chosen status. The default value must be Idle,
  // or the first Enter would not record a plain "start".
  DemucsDownloadStatus current;
  std::vector<std::string> calls;

 private:
  std::set<std::size_t> waiting_;
};

class DemucsInstallDialog : public ::testing::Test {
 protected:
  DemucsInstallDialog() : fixture_(options()) {}

  test_support::AppStateOptions options() {
    // The app state owns the side through the returned unique_ptr; stems_ merely borrows it and
    // must not be used after fixture_ is gone.
    return app_test::stem_side_playback([this]() -> std::unique_ptr<playback::StemSide> {
      auto side = std::make_unique<RecordingStemSide>();
      stems_ = side.get();
      return side;
    });
  }

  app::AppState& state() { return fixture_.state(); }
  // The route is read again at every press, so a key following a close goes to whatever the close
  // uncovered.
  void press(const KeyEvent& key) { (void)app::handlers::dispatch_route(state(), state().location.current(), key); }
  // The channel route goes in first to give Esc a place to return to. The flag is set by hand
  // because navigating does not set it.
  void open_from_channel_editor() {
    state().location.navigate(Route::Channel{0, false});
    state().location.navigate(Route::modal(ModalRoute::DemucsInstall));
    state().ui.demucs_install_open = true;
  }

  // Must stay declared before fixture_: members are initialized in this order, and a later nullptr
  // would wipe a pointer stored by the factory during fixture_'s construction.
  RecordingStemSide* stems_ = nullptr;
  test_support::AppStateFixture fixture_;
};

TEST_F(DemucsInstallDialog, EnterStartsAndKeysWaitWhileItRuns) {
  open_from_channel_editor();
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Downloading Stems Addon...");
  EXPECT_EQ(stems_->calls, std::vector<std::string>{"start"});
  stems_->current = status::Downloading{5, 10};
  // Enter is among the keys because a second start would add to the calls.
  for (const KeyEvent& key : {code(KeyCodeKind::Esc), code(KeyCodeKind::Enter), code(KeyCodeKind::Down)}) press(key);
  EXPECT_EQ(stems_->calls, std::vector<std::string>{"start"});
  EXPECT_TRUE(state().ui.demucs_install_open);
  EXPECT_TRUE(state().location.current().is_modal(ModalRoute::DemucsInstall));
}

TEST_F(DemucsInstallDialog, AFailureRetriesFromIdleAndEscGoesBackToTheChannelEditor) {
  open_from_channel_editor();
  stems_->current = status::Failed{"Failed to download: refused"};
  press(code(KeyCodeKind::Enter));
  EXPECT_EQ(state().ui.status, "Retrying Stems Addon download...");
  EXPECT_EQ(stems_->calls, (std::vector<std::string>{"reset", "start"}));

  // The retry left the status at FetchingVersion, where Esc does nothing, so it is set to Failed
  // again. Closing then also resets it to Idle.
  stems_->current = status::Failed{"again"};
  press(code(KeyCodeKind::Esc));
  EXPECT_TRUE(std::holds_alternative<status::Idle>(stems_->current));
  EXPECT_FALSE(state().ui.demucs_install_open);
  EXPECT_EQ(state().location.current(), Route(Route::Channel{0, false}));
}

TEST_F(DemucsInstallDialog, ClosingWhatTheSettingsOpenedShowsTheSettingsAtTheirFirstRow) {
  state().location.navigate(Route::modal(ModalRoute::Settings));
  app::modals::settings::open_settings(state());
  // Starts on the Stems row, so the later comparison with a default state shows that the settings
  // were opened afresh and not restored.
  state().ui.settings_modal = app::SettingsModalState{.section = 4, .row = 0};
  // The Stems row's offer closes the settings and replaces their route.
  press(code(KeyCodeKind::Enter));
  ASSERT_TRUE(state().ui.demucs_install_open);
  EXPECT_TRUE(state().ui.demucs_install_from_settings);
  EXPECT_FALSE(state().ui.settings_modal);
  EXPECT_TRUE(state().location.current().is_modal(ModalRoute::DemucsInstall));
  const std::size_t depth = state().location.history().size();

  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state().ui.demucs_install_open);
  EXPECT_FALSE(state().ui.demucs_install_from_settings);
  EXPECT_TRUE(state().location.current().is_modal(ModalRoute::Settings));
  // An equal depth shows that closing replaces the dialog's route; pushing the settings on top
  // would make the history one longer.
  EXPECT_EQ(state().location.history().size(), depth);
  ASSERT_TRUE(state().ui.settings_modal);
  EXPECT_EQ(*state().ui.settings_modal, app::SettingsModalState{});
  // The settings answer their keys again: Esc closes them to the pads.
  press(code(KeyCodeKind::Esc));
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(DemucsInstallDialog, TheRouteWithoutTheDialogOnlyGoesBack) {
  // The flag stays false here, so Enter, which would start an install from Idle, just leaves the
  // route.
  state().location.navigate(Route::modal(ModalRoute::DemucsInstall));
  press(code(KeyCodeKind::Enter));
  EXPECT_TRUE(stems_->calls.empty());
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

}  // namespace
