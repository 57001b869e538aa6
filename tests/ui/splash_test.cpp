/*
 * Draws the splash screen in memory and checks where the logo and the loading text land, which
 * colours they get and what a first draw sends to the terminal. Three tests go through
 * render_splash, which fills a fresh buffer of the given size, and compare its rows or cells;
 * another draws through a Terminal on a memory backend and counts the output. Each drawing test
 * sets the colour depth before it renders. The byte arithmetic on logo lines holds because the
 * last test requires one column per byte.
 */
#include "ui/splash.hpp"

#include <gtest/gtest.h>

#include "support/tui_print.hpp"

#include <set>
#include <string>

#include "tui/dump.hpp"
#include "tui/memory_backend.hpp"
#include "tui/unicode.hpp"
#include "ui/logo.hpp"
#include "ui/waveform_util.hpp"

namespace {

tui::Buffer render_splash(std::uint16_t w, std::uint16_t h) {
  tui::Buffer buf = tui::Buffer::empty(tui::Rect{0, 0, w, h});
  tui::Frame frame(buf);
  ui::splash::render(frame);
  return buf;
}

TEST(UiSplash, LogoAndLoadingAreCentred) {
  ui::waveform_util::TrueColorOverride true_colour(true);
  const tui::Buffer buf = render_splash(100, 30);
  const auto rows = tui::text_rows(buf);
  // The band of 11 rows starts at row 9 (spare rows go to the lower spacer).
  for (std::size_t i = 0; i < ui::kLogo.size(); ++i) {
    std::string expected = std::string(30, ' ') + std::string(ui::kLogo[i]);
    expected.resize(100, ' ');
    EXPECT_EQ(rows[9 + i], expected) << i;
  }
  EXPECT_EQ(rows[17], std::string(45, ' ') + "Loading..." + std::string(45, ' '));
  EXPECT_EQ(rows[16], std::string(100, ' '));
  EXPECT_EQ(rows[8], std::string(100, ' '));

  // The logo box is 40 columns wide, so on 100 columns it covers (100 - 40) / 2 = 30 to 69.
  const tui::Cell& logo = *buf.cell(30, 9);
  EXPECT_EQ(logo.fg, tui::rgb(0, 255, 200));
  EXPECT_EQ(logo.modifier, tui::Modifier::Bold);
  EXPECT_EQ(buf.cell(69, 15)->fg, tui::rgb(0, 255, 200));  // padding to 40 columns is styled too
  EXPECT_EQ(buf.cell(70, 15)->fg, tui::Color::reset());
  EXPECT_EQ(buf.cell(45, 17)->fg, tui::rgb(235, 238, 255));
  for (const tui::Cell& cell : buf.content()) ASSERT_EQ(cell.bg, tui::rgb(8, 10, 18));
}

TEST(UiSplash, NarrowScreenCutsTheLogo) {
  ui::waveform_util::TrueColorOverride true_colour(true);
  const auto rows = tui::text_rows(render_splash(30, 11));
  EXPECT_EQ(rows[0], std::string(ui::kLogo[0]).substr(0, 30));
  EXPECT_EQ(rows[8], std::string(10, ' ') + "Loading..." + std::string(10, ' '));
}

TEST(UiSplash, DowngradesWithoutTrueColour) {
  ui::waveform_util::TrueColorOverride no_true_colour(false);
  const tui::Buffer buf = render_splash(60, 20);
  std::set<int> fgs, bgs;
  for (const tui::Cell& cell : buf.content()) {
    ASSERT_NE(cell.fg.kind(), tui::Color::Kind::Rgb);
    ASSERT_NE(cell.bg.kind(), tui::Color::Kind::Rgb);
    // Cells without text keep the reset foreground, which has no palette index to collect. In the
    // 256-colour cube the logo's (0, 255, 200) is nearest to entry 16 + 6 * 5 + 4 = 50.
    if (cell.fg.kind() == tui::Color::Kind::Indexed) fgs.insert(cell.fg.index());
    bgs.insert(cell.bg.index());
  }
  EXPECT_EQ(fgs, (std::set<int>{50, 255}));
  EXPECT_EQ(bgs, (std::set<int>{232}));
}

TEST(UiSplash, FirstDrawSendsEveryCell) {
  ui::waveform_util::TrueColorOverride true_colour(true);
  auto owned = std::make_unique<tui::MemoryBackend>(tui::Size{50, 14});
  // Taken before the move, which leaves `owned` null.
  auto* backend = owned.get();
  auto terminal = tui::Terminal::create(std::move(owned));
  ASSERT_TRUE(terminal);
  ASSERT_TRUE(ui::splash::draw(*terminal));
  const std::string& bytes = backend->last_write();
  // 50 x 14 cells, each sent: count the visible characters written.
  std::size_t printed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Skips an escape sequence up to its final byte, which the loop's ++i then steps over. "["
    // lies in the final-byte range itself and is excluded, or "\x1b[31m" would end there and "31m"
    // be counted as text.
    if (bytes[i] == '\x1b') {
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E && bytes[i] != '[')) ++i;
      continue;
    }
    ++printed;
  }
  EXPECT_EQ(printed, 50u * 14u);
  EXPECT_TRUE(terminal->cursor_hidden());
}

TEST(UiLogo, EveryLineFitsTheSplashBox) {
  for (std::string_view line : ui::kLogo) {
    EXPECT_LE(line.size(), ui::kLogoWidth);
    EXPECT_LT(line.size(), 40u);
    EXPECT_EQ(tui::display_width(line), line.size());  // one column per byte
  }
}

}  // namespace
