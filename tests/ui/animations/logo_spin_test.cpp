/*
 * Checks the spinning logo from its stored text frames up to the cells on screen. The frames are
 * first tested as plain text, then the choice of frame from a start and a current tick, and last
 * the drawing itself. The drawing tests fill the buffer with '#' beforehand, so that cells the
 * logo box cleared can be told from cells it left alone.
 */
#include "ui/animations/logo_spin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/dump.hpp"

namespace {

namespace logo = ui::animations::logo_spin;

// Returns views into the given text, which must outlive them. A text without a line break gives
// one line, an empty text one empty line, and a closing line break would add an empty line at the
// end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

TEST(UiLogoSpinTest, FramesUseOnlyTheRampAndFitTheirBox) {
  const auto& frames = logo::frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // The permitted characters are one byte each, which lets the size checks below count bytes as
    // columns.
    EXPECT_EQ(frames[i].find_first_not_of(" .:-=+\n"), std::string_view::npos);
    const auto lines = split_lines(frames[i]);
    EXPECT_LE(lines.size(), 18u);
    for (const std::string_view line : lines) EXPECT_LE(line.size(), 40u);
    EXPECT_FALSE(frames[i].ends_with('\n'));
    // The modulo compares the last frame with the first, so the step where the loop restarts is
    // covered too.
    EXPECT_NE(frames[i], frames[(i + 1) % frames.size()]) << "frame repeats the next one";
    EXPECT_NE(frames[i].find_first_not_of(" \n"), std::string_view::npos) << "empty frame";
  }
}

TEST(UiLogoSpinTest, FrameIndex) {
  // 100 - 10 = 90 ticks have passed, and 90 % 44 = 2.
  EXPECT_EQ(logo::frame_index(10, 100), 2u);
  // A start later than now counts as no time passed; an unsigned subtraction would wrap to a huge
  // number.
  EXPECT_EQ(logo::frame_index(100, 10), 0u);
  EXPECT_EQ(logo::frame_index(0, 43), 43u);
  EXPECT_EQ(logo::frame_index(0, 44), 0u);
  EXPECT_EQ(logo::frame_index(0, ~std::uint64_t{0}), (~std::uint64_t{0}) % 44);
}

struct Drawn {
  tui::Buffer buffer;
  std::vector<std::string> rows;
};

Drawn draw(std::uint16_t width, std::uint16_t height, std::uint64_t start, std::uint64_t now) {
  Drawn drawn{tui::Buffer::empty({0, 0, width, height}), {}};
  // Something under the box, to see that the box clears it.
  for (std::uint16_t y = 0; y < height; ++y) drawn.buffer.set_string(0, y, std::string(width, '#'), {});
  tui::Frame frame(drawn.buffer);
  logo::draw_logo_spin(frame, start, now);
  drawn.rows = tui::text_rows(drawn.buffer);
  return drawn;
}

TEST(UiLogoSpinTest, PlacesTheFrameInTheBox) {
  const Drawn d = draw(120, 40, 10, 100);
  const auto lines = split_lines(logo::frames()[2]);
  // The box is centred: (120 - 50) / 2 = 35 and (40 - 22) / 2 = 9. The text starts one row and
  // five columns further in, at column 40 of row 10.
  EXPECT_EQ(logo::logo_box({0, 0, 120, 40}), (tui::Rect{35, 9, 50, 22}));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(d.rows[10 + k].substr(40, lines[k].size()), lines[k]);
  }
  // The box's own rows around the frame are cleared, outside stays.
  for (const std::size_t row : {9u, 28u, 29u, 30u}) EXPECT_EQ(d.rows[row].substr(35, 50), std::string(50, ' '));
  EXPECT_EQ(d.rows[8].substr(35, 50), std::string(50, '#'));
  EXPECT_EQ(d.rows[10].substr(0, 35), std::string(35, '#'));
  const tui::Cell* cell = d.buffer.cell(40, 10);
  EXPECT_EQ(cell->fg, tui::rgb(0, 255, 200));
  EXPECT_EQ(cell->bg, tui::rgb(8, 10, 18));
}

TEST(UiLogoSpinTest, ShortAndNarrowFramesCutTheLines) {
  {
    SCOPED_TRACE("20 rows: 16 lines");
    const Drawn d = draw(120, 20, 0, 0);
    const auto lines = split_lines(logo::frames()[0]);
    // Box 50 x 18 at row 1; lines on rows 2 to 17, row 18 is the box's last.
    EXPECT_EQ(d.rows[17].substr(40, 40), lines[15]);
    EXPECT_EQ(d.rows[18].substr(35, 50), std::string(50, ' '));
  }
  {
    SCOPED_TRACE("44 columns: 38 characters");
    // 44 columns less 4 give a box of 40, and less its two side columns 38 characters, so the last
    // two of a 40-character line are cut.
    const Drawn d = draw(44, 40, 0, 17);
    const auto lines = split_lines(logo::frames()[17]);
    // Box 40 wide at column 2: lines start at column 3 and stop before 41.
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(d.rows[10 + k].substr(3, 38), lines[k].substr(0, 38));
      EXPECT_EQ(d.rows[10 + k][41], ' ');
    }
  }
}

TEST(UiLogoSpinTest, ZeroSizedBoxDrawsNothing) {
  // A width of 4 or a height of 2 leaves nothing after the margins. The '#' must then survive
  // everywhere, so not even the clearing may run.
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{4, 40}, {80, 2}}) {
    const Drawn d = draw(w, h, 0, 5);
    for (const std::string& row : d.rows) EXPECT_EQ(row, std::string(w, '#'));
  }
}

}  // namespace
