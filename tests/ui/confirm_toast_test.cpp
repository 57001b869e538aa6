// The confirm dialog and the status toast, drawn into a memory buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "tui/dump.hpp"
#include "ui/confirm_modal.hpp"
#include "ui/toast.hpp"

namespace {

using namespace std::chrono_literals;

struct Screen {
  explicit Screen(std::uint16_t w = 80, std::uint16_t h = 24)
      : buffer(tui::Buffer::empty({0, 0, w, h})), frame(buffer) {}
  std::vector<std::string> rows() const { return tui::text_rows(buffer); }
  const tui::Cell& at(std::uint16_t x, std::uint16_t y) const { return *buffer.cell(x, y); }
  tui::Buffer buffer;
  tui::Frame frame;
};

// The row's text from column x on, w cells.
std::string cells(const Screen& screen, std::uint16_t x, std::uint16_t y, std::uint16_t w) {
  std::string out;
  for (std::uint16_t i = x; i < x + w; ++i) out += screen.at(i, y).symbol();
  return out;
}

const app::ConfirmModal kQuit{"Quit", "Are you sure you want to quit?", "Quit", "Back", false};

TEST(ui_modal_confirm, TheQuitQuestionAndButtonsAreCentredByBytes) {
  Screen screen;
  ui::confirm_modal::draw_confirm_modal(screen.frame, kQuit);
  // Box 50 x 7 at (15, 8); inner width 48 from x 16.
  EXPECT_EQ(cells(screen, 15, 10, 50),
            "║" + std::string(9, ' ') + "Are you sure you want to quit?" + std::string(9, ' ') + "║");
  EXPECT_EQ(cells(screen, 16, 12, 48), std::string(14, ' ') + "[Back]    [Quit]" + std::string(18, ' '));
  EXPECT_EQ(screen.at(15, 8).fg, tui::rgb(255, 0, 200));
  EXPECT_EQ(cells(screen, 16, 8, 6), " Quit ");
  EXPECT_EQ(screen.at(25, 10).fg, tui::rgb(235, 238, 255));
  // The cancel button is selected when the dialog opens.
  EXPECT_EQ(screen.at(30, 12).fg, tui::rgb(8, 10, 18));
  EXPECT_EQ(screen.at(30, 12).bg, tui::rgb(235, 238, 255));
  EXPECT_TRUE(tui::contains(screen.at(30, 12).modifier, tui::Modifier::Bold));
  EXPECT_EQ(screen.at(40, 12).fg, tui::rgb(200, 60, 60));
  EXPECT_FALSE(tui::contains(screen.at(40, 12).modifier, tui::Modifier::Bold));
  EXPECT_EQ(screen.at(40, 12).bg, tui::rgb(8, 10, 18));
}

TEST(ui_modal_confirm, TheSelectedButtonTakesTheHighlight) {
  Screen screen;
  app::ConfirmModal modal = kQuit;
  modal.confirm_selected = true;
  ui::confirm_modal::draw_confirm_modal(screen.frame, modal);
  EXPECT_EQ(screen.at(30, 12).fg, tui::rgb(100, 110, 130));
  EXPECT_EQ(screen.at(30, 12).bg, tui::rgb(8, 10, 18));
  EXPECT_EQ(screen.at(40, 12).fg, tui::rgb(8, 10, 18));
  EXPECT_EQ(screen.at(40, 12).bg, tui::rgb(200, 80, 80));
  EXPECT_TRUE(tui::contains(screen.at(40, 12).modifier, tui::Modifier::Bold));
}

TEST(ui_modal_confirm, LongQuestionsAndPaddedLabels) {
  struct Case {
    std::string_view name;
    app::ConfirmModal modal;
    std::uint16_t row;
    std::string expected;  // the 48 inner cells of the row
  };
  const std::string q44(44, 'q');
  const std::vector<Case> cases = {
      {"44 bytes get two spaces", {"T", q44, "Yes", "No", false}, 10, "  " + q44 + "  "},
      {"bytes count, not characters", {"T", "ééé", "Yes", "No", false}, 10,
       std::string(21, ' ') + "ééé" + std::string(24, ' ')},
      // The labels' untrimmed lengths place the row; the brackets hold the
      // trimmed labels: e = 48 - (5 + 3 + 12) = 28, 14 spaces (trimmed
      // lengths would give 15).
      {"padded labels", {"T", "Sure?", "  Ok ", " No", false}, 12,
       std::string(14, ' ') + "[No]    [Ok]" + std::string(22, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    ui::confirm_modal::draw_confirm_modal(screen.frame, c.modal);
    EXPECT_EQ(cells(screen, 16, c.row, 48), c.expected);
  }
}

// A question longer than the 50-wide box widens it (one free cell each side
// of the text) as far as the screen allows; beyond that it is cut at the
// border. The rows are read between the box's borders.
TEST(ui_modal_confirm, ALongQuestionWidensTheBoxWithinTheScreen) {
  struct Case {
    std::string_view name;
    std::string question;
    std::uint16_t screen_width;
    std::uint16_t box_x;
    std::uint16_t inner_width;
    std::string expected;  // the question row between the borders
  };
  const std::string overwrite = "A project named \"demo\" already exists. Overwrite it?";  // 52 cells
  const std::string q80(80, 'q');
  const std::string wide = "日本語の質問はとても長いのでこのダイアログの箱を広げる必要がありますか";  // 70 cells
  const std::vector<Case> cases = {
      {"the overwrite question shows whole", overwrite, 80, 12, 54, " " + overwrite + " "},
      {"a question of 46 cells keeps the 50-wide box", std::string(46, 'q'), 80, 15, 48,
       " " + std::string(46, 'q') + " "},
      {"wide characters count their cells", wide, 100, 13, 72, wide + "  "},
      {"the screen bounds the box and the question is cut", q80, 80, 2, 74, std::string(74, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(c.screen_width, 24);
    ui::confirm_modal::draw_confirm_modal(screen.frame, {"T", c.question, "Yes", "No", false});
    EXPECT_EQ(screen.at(c.box_x, 10).symbol(), "║");
    EXPECT_EQ(screen.at(c.box_x + c.inner_width + 1, 10).symbol(), "║");
    EXPECT_EQ(cells(screen, c.box_x + 1, 10, c.inner_width), c.expected);
  }
}

TEST(ui_modal_confirm, OnALowScreenTheButtonRowGoesFirst) {
  Screen screen(80, 9);  // box height 5: three text rows
  ui::confirm_modal::draw_confirm_modal(screen.frame, kQuit);
  const auto rows = screen.rows();
  std::string all;
  for (const auto& row : rows) all += row;
  EXPECT_NE(all.find("Are you sure"), std::string::npos);
  EXPECT_EQ(all.find("[Back]"), std::string::npos);
}

app::Notification toast(std::string text, std::chrono::steady_clock::time_point shown, std::uint64_t seconds = 4) {
  return app::Notification{std::move(text), shown, app::NotificationDuration::of_seconds(seconds)};
}

const auto kShown = std::chrono::steady_clock::time_point(1000h);

// The frame glyphs left on the box's three rows.
std::size_t glyphs_in(const Screen& screen, tui::Rect box) {
  std::size_t n = 0;
  for (std::uint16_t y = box.y; y < box.bottom(); ++y) {
    for (std::uint16_t x = box.x; x < box.right(); ++x) {
      const std::string_view s = screen.at(x, y).symbol();
      if (s == "┌" || s == "┐" || s == "└" || s == "┘" || s == "─" || s == "│") ++n;
    }
  }
  return n;
}

TEST(ui_modal_toast, TheBoxWidthFollowsTheMessage) {
  struct Case {
    std::size_t bytes;
    std::uint16_t width;
  };
  for (const Case& c : std::vector<Case>{{5, 20}, {14, 20}, {30, 36}, {54, 60}, {100, 60}}) {
    SCOPED_TRACE(c.bytes);
    Screen screen(100, 24);
    ui::toast::draw_toast(screen.frame, toast(std::string(c.bytes, 'm'), kShown), kShown);
    const auto x = static_cast<std::uint16_t>((100 - c.width) / 2);
    EXPECT_EQ(screen.at(x, 10).symbol(), "┌");
    EXPECT_EQ(screen.at(static_cast<std::uint16_t>(x + c.width - 1), 12).symbol(), "┘");
    EXPECT_EQ(screen.at(static_cast<std::uint16_t>(x + c.width), 11).symbol(), " ");
    EXPECT_EQ(screen.at(static_cast<std::uint16_t>(x + c.width), 11).bg, tui::Color::reset());
  }
}

TEST(ui_modal_toast, TheFuseBurnsClockwiseFromTheTopLeft) {
  struct Case {
    std::string_view name;
    std::chrono::steady_clock::time_point now;
    std::size_t glyphs;
  };
  const std::vector<Case> cases = {
      {"just shown: the full frame", kShown, 42},
      {"half-way", kShown + 2s, 21},
      {"a clock before the instant: the full frame", kShown - 1s, 42},
      {"time up: no frame", kShown + 4s, 0},
      {"long after", kShown + 1h, 0},
  };
  const tui::Rect box{30, 10, 20, 3};  // 80 x 24, a 20-cell box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    ui::toast::draw_toast(screen.frame, toast("Saved: demo", kShown), c.now);
    EXPECT_EQ(glyphs_in(screen, box), c.glyphs);
    EXPECT_EQ(cells(screen, 34, 11, 11), "Saved: demo");  // the text stays
  }
  // Half-way the whole top edge with both corners and the right edge cell
  // are gone; the rest stays.
  Screen screen;
  ui::toast::draw_toast(screen.frame, toast("Saved: demo", kShown), kShown + 2s);
  EXPECT_EQ(cells(screen, 30, 10, 20), std::string(20, ' '));
  EXPECT_EQ(screen.at(49, 11).symbol(), " ");
  EXPECT_EQ(screen.at(30, 11).symbol(), "│");
  EXPECT_EQ(cells(screen, 30, 12, 20), "└" + [] {
    std::string edge;
    for (int i = 0; i < 18; ++i) edge += "─";
    return edge;
  }() + "┘");
  EXPECT_EQ(screen.at(30, 11).fg, tui::rgb(0, 255, 200));
  EXPECT_EQ(screen.at(35, 11).bg, tui::rgb(8, 10, 18));
}

TEST(ui_modal_toast, KeysAreHighlightedAndLongTextIsCut) {
  Screen screen;
  ui::toast::draw_toast(screen.frame, toast("Press [q] to quit", kShown), kShown);
  // 17 bytes: 23 wide at x 28; text centred over 19 columns from x 30.
  EXPECT_EQ(cells(screen, 31, 11, 17), "Press [q] to quit");
  EXPECT_EQ(screen.at(37, 11).fg, tui::rgb(255, 200, 50));
  EXPECT_TRUE(tui::contains(screen.at(37, 11).modifier, tui::Modifier::Bold));
  EXPECT_EQ(screen.at(31, 11).fg, tui::rgb(235, 238, 255));

  Screen narrow;
  ui::toast::draw_toast(narrow.frame, toast(std::string(70, 'w') + "END", kShown), kShown);
  const std::string middle = narrow.rows()[11];
  EXPECT_EQ(middle.find("END"), std::string::npos);
  EXPECT_EQ(cells(narrow, 12, 11, 56), std::string(56, 'w'));
}

TEST(ui_modal_toast, ABoxWiderThanTheFrameIsClippedNotShrunk) {
  Screen screen(10, 3);
  ui::toast::draw_toast(screen.frame, toast("Saved: demo", kShown), kShown);
  EXPECT_EQ(screen.rows()[0], "┌─────────");
  // The text is centred over the box's 16 columns, not the frame's.
  EXPECT_EQ(screen.rows()[1], "│   Saved:");
}

}  // namespace
