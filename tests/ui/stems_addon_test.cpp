// The stems add-on dialog drawn into a memory buffer: each install state's
// title, lines and colours, the download figures, the spinner's pace, a long
// error cut rather than wrapped, and the dialog in the whole frame.
#include "ui/stems_addon.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

namespace status = audio::stems::download_status;
using audio::stems::DemucsDownloadStatus;

// The base builds `buffer` from w and h before this constructor's body draws into it. The default
// tick of 0 shows the spinner's first character, which the table of states below expects.
struct Drawn : ui_test::DrawnBuffer {
  Drawn(const DemucsDownloadStatus& state, std::uint64_t tick = 0, std::uint16_t w = 80, std::uint16_t h = 24) : DrawnBuffer(w, h) {
    tui::Frame frame(buffer);
    ui::stems_addon::draw_stems_addon(frame, state, tick);
  }
};

TEST(stems_addon_dialog, EachStateHasItsTitleAndLines) {
  struct Case {
    DemucsDownloadStatus state;
    const char* title;
    tui::Color title_colour;
    std::vector<std::string> lines;
  };
  // Sizes are in bytes and a shown MB is 1,048,576 of them: 52,428,800 of 104,857,600 reads as 50
  // of 100.
  const Case cases[] = {
      {status::Idle{}, "Install Stems Addon", tui::rgb(0, 255, 200),
       {"  Stems Addon requires a download (~100MB)", "  This is a one-time installation.",
        "  Press [ENTER] to install  |  [ESC] to cancel"}},
      {status::FetchingVersion{}, "Checking Version", tui::rgb(255, 0, 200),
       {"  Checking for latest version...", "  ⠋ Please wait"}},
      {status::Downloading{52'428'800, 104'857'600}, "Downloading Stems Addon", tui::rgb(255, 0, 200),
       {"  Downloading Stems Addon...", "  50% (50/100MB)"}},
      {status::Extracting{}, "Installing Stems Addon", tui::rgb(255, 0, 200),
       {"  Extracting and installing...", "  ⠋ Please wait"}},
      {status::Complete{}, "Installation Complete", tui::rgb(80, 200, 120),
       {"  Stems Addon installed successfully!", "  Stem separation is now available.", "  Press [ENTER] to continue"}},
      {status::Failed{"boom"}, "Installation Failed", tui::rgb(200, 80, 80),
       {"  Error: boom", "  Press [ENTER] to retry  |  [ESC] to cancel"}},
  };
  for (const Case& c : cases) {
    const Drawn drawn(c.state);
    EXPECT_TRUE(drawn.has(std::string(" ") + c.title + " ")) << c.title << "\n" << drawn.text();
    EXPECT_EQ(drawn.at(c.title).fg, c.title_colour) << c.title;
    // The border is part of the searched text, so a line must start right at the box's left edge
    // with its two blanks of indentation.
    for (const std::string& line : c.lines) EXPECT_TRUE(drawn.has("║" + line)) << c.title << ": " << line << "\n" << drawn.text();
  }
}

TEST(stems_addon_dialog, DownloadFiguresRoundDownAndNeverDivideByZero) {
  struct Case {
    std::uint64_t downloaded;
    std::uint64_t total;
    const char* figures;
  };
  // One byte short of 1 MB is 9.99% of 10 MB and shows as 9% and 0 MB. With 20,000,000 bytes the
  // percentage stops at 100, but the amount is not capped and reads 19. The leading blanks keep
  // "9%" from matching inside a figure such as "99%".
  const Case cases[] = {
      {0, 0, "  0% (0/0MB)"},
      {1'048'575, 10'485'760, "  9% (0/10MB)"},
      {1'048'576, 10'485'760, "  10% (1/10MB)"},
      {10'485'760, 10'485'760, "  100% (10/10MB)"},
      {20'000'000, 10'485'760, "  100% (19/10MB)"},  // more than announced
  };
  for (const Case& c : cases) {
    const Drawn drawn(status::Downloading{c.downloaded, c.total});
    EXPECT_TRUE(drawn.has(c.figures)) << c.figures << "\n" << drawn.text();
  }
  EXPECT_TRUE(Drawn(status::Downloading{0, 0}).has("[      "));
  // Ten bytes are 0 MB when rounded down, yet the bar is filled, so it follows the byte counts and
  // not the rounded figures.
  EXPECT_TRUE(Drawn(status::Downloading{10, 10}).has("[====="));
}

TEST(stems_addon_dialog, TheSpinnerMovesEverySecondTick) {
  // The character's index is the tick halved and rounded down: ticks 0 and 1 share the first, tick
  // 2 moves to the second, and tick 20 has made ten steps and is back at the first.
  EXPECT_TRUE(Drawn(status::FetchingVersion{}, 1).has("  ⠋ Please wait"));
  EXPECT_TRUE(Drawn(status::FetchingVersion{}, 2).has("  ⠙ Please wait"));
  EXPECT_TRUE(Drawn(status::Extracting{}, 2).has("  ⠙ Please wait"));
  EXPECT_TRUE(Drawn(status::Extracting{}, 20).has("  ⠋ Please wait"));
}

TEST(stems_addon_dialog, ALongOrControlLadenMessageIsCutOnOneLine) {
  const Drawn drawn(status::Failed{"first\x1b[31m " + std::string(200, 'x') + " tail"});
  EXPECT_FALSE(drawn.has("tail"));
  EXPECT_FALSE(drawn.has("\x1b"));
  EXPECT_TRUE(drawn.has("  Error: first[31m xxx"));
  // The retry line is still there, so the 200 characters of the message did not wrap and push it
  // out of the box.
  EXPECT_TRUE(drawn.has("  Press [ENTER] to retry"));
}

TEST(stems_addon_dialog, TheFrameDrawsItWhileTheInstallDialogIsOpen) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.settings.onboarding.dismissed = true;  // the tutorial's callout would cover the dialog
  // The closed screen is drawn first to show that the title does not appear anyway; otherwise
  // finding it later would prove nothing.
  tui::Buffer closed = tui::Buffer::empty({0, 0, 80, 24});
  {
    tui::Frame frame(closed);
    ui::draw(frame, state);
  }
  EXPECT_FALSE(ui_test::has_text(closed, "Install Stems Addon"));
  // Only this flag changes between the two draws. The title looked for is the one of the Idle
  // state, so the fixture must start with no install under way.
  state.ui.demucs_install_open = true;
  tui::Buffer open = tui::Buffer::empty({0, 0, 80, 24});
  {
    tui::Frame frame(open);
    ui::draw(frame, state);
  }
  EXPECT_TRUE(ui_test::has_text(open, "Install Stems Addon")) << ui_test::screen_text(open);
}

}  // namespace
