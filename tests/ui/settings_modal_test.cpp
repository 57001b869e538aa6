// The settings overlay drawn into a memory buffer: the box and its rows on a
// tall and a short terminal, the selected row's marker, hint and colours,
// the value texts, and that drawing asks nothing of the outside world: the
// stem tool's answer is the cached one and the encoder probe runs once, off
// the drawing thread, however long it takes.
#include "ui/settings_modal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/modals/settings.hpp"
#include "support/app_state_fixture.hpp"
#include "support/box_row.hpp"
#include "support/counting_stem_side.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

namespace dialog = app::modals::settings;
using app::SettingsModalState;
using ::testing::StartsWith;

// `count` characters of the row from column `x` (0-based) on, trailing
// blanks dropped.
std::string from_column(const tui::Buffer& buffer, std::uint16_t y, std::size_t x, std::size_t count) {
  const std::vector<std::string> characters = test_support::characters_of(ui_test::row_text(buffer, y));
  std::string text;
  for (std::size_t i = x; i < characters.size() && i < x + count; ++i) text += characters[i];
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A probe that answers as told, counting its runs; with `hold` it waits
// until released, like an ffmpeg that hangs.
class ScriptedRunner final : public platform::ProcessRunner {
 public:
  explicit ScriptedRunner(int exit_code, bool hold = false) : exit_code_(exit_code), held_(hold) {}
  core::Result<platform::ProcessOutput> run(const platform::Command& command) override {
    {
      std::unique_lock lock(mutex_);
      ++runs_;
      program_ = command.program.string();
      released_.wait(lock, [this] { return !held_; });
    }
    platform::ProcessOutput output;
    output.status.exit_code = exit_code_;
    return output;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  int runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  const int exit_code_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_;
  int runs_ = 0;
  std::string program_;
};

struct Screen {
  explicit Screen(std::uint16_t w, std::uint16_t h) : buffer(tui::Buffer::empty({0, 0, w, h})) {}
  void draw(app::AppState& state) {
    buffer = tui::Buffer::empty(buffer.area());
    tui::Frame frame(buffer);
    ui::draw(frame, state);
  }
  // From a line and column counted from 1, at most the box's inner width.
  std::string at(std::uint16_t line, std::size_t column, std::size_t count = 48) const {
    return from_column(buffer, line - 1, column - 1, count);
  }
  tui::Buffer buffer;
};

class SettingsOverlayTest : public ::testing::Test {
 protected:
  explicit SettingsOverlayTest(test_support::AppStateOptions options = {}) : fixture(std::move(options)) {
    state.ui.settings.onboarding.dismissed = true;
  }
  void open(std::shared_ptr<platform::ProcessRunner> runner) {
    dialog::open_settings(state, {.runner = std::move(runner)});
    state.location.navigate(app::Route::modal(app::ModalRoute::Settings));
  }
  void wait_for_encoder() {
    while (!state.ui.encoder_detection->result()) std::this_thread::yield();
  }
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
};

TEST_F(SettingsOverlayTest, ATallTerminalShowsTheWholeListInAThirtySixRowBox) {
  open(std::make_shared<ScriptedRunner>(0));
  wait_for_encoder();
  Screen screen(80, 40);
  screen.draw(state);

  EXPECT_THAT(screen.at(3, 16), StartsWith("╔ Settings "));
  EXPECT_THAT(screen.at(4, 17), StartsWith("AUDIO"));
  EXPECT_THAT(screen.at(5, 17), StartsWith("> Output Device: System Default [←/→]"));
  EXPECT_THAT(screen.at(6, 17), StartsWith("  Buffer Size: 256 samples"));
  EXPECT_THAT(screen.at(10, 17), StartsWith("  Default Amount: 80%"));
  EXPECT_THAT(screen.at(37, 17), StartsWith("  Factory Reset: [Reset All Data]"));
  EXPECT_TRUE(ui_test::has_text(screen.buffer, "  Encoder: ffmpeg (High profile)"));
  EXPECT_TRUE(ui_test::has_text(screen.buffer, "    Using system ffmpeg"));
  // The closing lines fall below the box.
  EXPECT_FALSE(ui_test::has_text(screen.buffer, "[Close: Esc]"));
  EXPECT_THAT(screen.at(38, 16), StartsWith("╚"));

  // The selected value is inverted; an information row is only marked.
  const auto value = ui_test::find_text(screen.buffer, "System Default");
  ASSERT_TRUE(value);
  EXPECT_EQ(ui_test::at(screen.buffer, value->x, value->y).bg, tui::rgb(0, 255, 200));
  state.ui.settings_modal = SettingsModalState{7, 0};
  screen.draw(state);
  EXPECT_TRUE(ui_test::has_text(screen.buffer, "> Version: 0.16.0"));
  EXPECT_FALSE(ui_test::has_text(screen.buffer, "0.16.0 ["));
  const auto version = ui_test::find_text(screen.buffer, "0.16.0");
  ASSERT_TRUE(version);
  EXPECT_EQ(ui_test::at(screen.buffer, version->x, version->y).fg, tui::rgb(150, 160, 180));
}

TEST_F(SettingsOverlayTest, AShortTerminalCutsTheListAtTheBottom) {
  open(std::make_shared<ScriptedRunner>(1));
  Screen screen(60, 12);
  screen.draw(state);
  // 10 rows high at the top of line 2, eight rows inside.
  EXPECT_THAT(screen.at(2, 6), StartsWith("╔"));
  EXPECT_THAT(screen.at(11, 6), StartsWith("╚"));
  EXPECT_THAT(screen.at(10, 7), StartsWith("  Default Grid: 1"));
  EXPECT_FALSE(ui_test::has_text(screen.buffer, "Factory Reset"));
}

TEST_F(SettingsOverlayTest, ValueTextsFollowTheState) {
  open(std::make_shared<ScriptedRunner>(1));
  wait_for_encoder();
  state.ui.settings.audio.output_device = std::string("Desk\x1b[31m Speakers");
  state.ui.settings.onboarding.completed_steps = {
      settings::OnboardingStep::SwitchBetweenPads, settings::OnboardingStep::OpenSoundSelection,
      settings::OnboardingStep::BrowseSamplePacks,  settings::OnboardingStep::LoadKickSample,
      settings::OnboardingStep::LoadSnareSample,    settings::OnboardingStep::LoadLoopSample,
      settings::OnboardingStep::EnterChopMode};
  state.ui.settings.midi.transport_enabled = true;
  state.ui.account_status.value = app::AccountStatus::SignedIn{"someone@example.com"};
  state.ui.update_status.value = app::UpdateStatus::Available{"0.17.0"};
  state.ui.keyboard_enhanced = true;
  Screen screen(80, 40);
  screen.draw(state);
  for (const std::string_view text :
       {"Output Device: Desk[31m Speakers", "Progress: 24% Complete [RESTART]", "Transport: Enabled",
        "Account: someone@example.com [Logout]", "Updates: 0.17.0 available! [Update]",
        "Keyboard: Extended (Kitty protocol)", "Encoder: Software (Baseline)", "    Install ffmpeg for better quality",
        "Stems: Available [INSTALL]", "Factory Packs: Not installed [DOWNLOAD]", "Analytics: Enabled"}) {
    EXPECT_TRUE(ui_test::has_text(screen.buffer, text)) << text << "\n" << ui_test::screen_text(screen.buffer);
  }
  state.ui.settings.onboarding.completed = true;
  screen.draw(state);
  EXPECT_TRUE(ui_test::has_text(screen.buffer, "Progress: 100% Complete"));
}

// Drawing makes no probe: the stem side is asked only its cached flag, and
// the encoder's probe runs once, on its own thread, even while it hangs.
// Made before the fixture that counts into it.
struct ProbeCount {
  std::shared_ptr<int> probes = std::make_shared<int>(0);
};

class SettingsOverlayProbeTest : private ProbeCount, public SettingsOverlayTest {
 protected:
  SettingsOverlayProbeTest() : SettingsOverlayTest(test_support::counting_stem_options(probes)) {}
  using ProbeCount::probes;
};

TEST_F(SettingsOverlayProbeTest, FramesAskNothingAndAHangingProbeDelaysNone) {
  auto runner = std::make_shared<ScriptedRunner>(0, /*hold=*/true);
  open(runner);
  Screen screen(80, 40);
  for (int i = 0; i < 100; ++i) screen.draw(state);
  EXPECT_EQ(*probes, 0);
  // The row is empty until the probe answers.
  EXPECT_EQ(screen.at(28, 17), "  Encoder:");
  EXPECT_EQ(screen.at(29, 17), "");
  EXPECT_FALSE(state.ui.encoder_detection->result());

  // The cursor still moves while the probe hangs.
  state.ui.settings_modal = dialog::step_cursor(*state.ui.settings_modal, +1);
  screen.draw(state);
  EXPECT_THAT(screen.at(6, 17), StartsWith("> B"));

  runner->release();
  wait_for_encoder();
  for (int i = 0; i < 100; ++i) screen.draw(state);
  EXPECT_TRUE(ui_test::has_text(screen.buffer, "  Encoder: ffmpeg (High profile)"));
  // A second opening starts no second probe.
  dialog::open_settings(state, {.runner = runner});
  EXPECT_EQ(runner->runs(), 1);
  EXPECT_EQ(*probes, 0);
}

}  // namespace
