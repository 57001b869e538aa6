// The search overlay, drawn into a memory buffer.

#include "ui/search_overlay.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/dump.hpp"
#include "tui/frame.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/draw.hpp"

namespace {

// A buffer with a frame that draws into it, so a test can draw through the frame and then read the
// cells. The buffer must be declared before the frame, because members are built in declaration
// order and the frame is built from it.
struct Screen {
  explicit Screen(std::uint16_t w = 100, std::uint16_t h = 30)
      : buffer(tui::Buffer::empty({0, 0, w, h})), frame(buffer) {}
  std::vector<std::string> rows() const { return tui::text_rows(buffer); }
  const tui::Cell& at(std::uint16_t x, std::uint16_t y) const { return *buffer.cell(x, y); }
  tui::Buffer buffer;
  tui::Frame frame;
};

// Uses each display text as the name as well and puts it under a made-up folder. With an empty
// query every candidate is a result, in the order given, which the scrolling test relies on.
search::SearchState search_over(const std::vector<std::string>& displays, std::string query = {},
                                fs::EntryKind kind = fs::EntryKind::Audio) {
  std::vector<search::SearchCandidate> candidates;
  for (const std::string& display : displays) candidates.push_back({"/s/" + display, display, kind, display});
  return search::SearchState::from_candidates(candidates, std::move(query));
}

// The column where `text` starts in row `y`, counted in cells.
std::optional<std::uint16_t> column_of(const Screen& screen, std::uint16_t y, std::string_view text) {
  // Joins cell symbols from each start column until there are at least as many bytes as in the
  // text, then compares. Searching the row's string instead would give a byte offset, which
  // borders and accented letters push past the real column.
  const std::uint16_t width = screen.buffer.area().width;
  for (std::uint16_t x = 0; x < width; ++x) {
    std::string found;
    for (std::uint16_t i = x; i < width && found.size() < text.size(); ++i) found += screen.at(i, y).symbol();
    if (found.starts_with(text)) return x;
  }
  return std::nullopt;
}

// Searches bytes and says only whether the text is there; use column_of when the position matters.
bool row_contains(const Screen& screen, std::uint16_t y, std::string_view text) {
  return screen.rows()[y].find(text) != std::string::npos;
}


// With no results the list explains why: an empty query gets the invitation to type, any other
// query the "no matches" text.
TEST(ui_search_overlay, BoxTitlesAndEmptyTexts) {
  Screen screen;
  const search::SearchState empty = search_over({});
  ui::search_overlay::draw_search_overlay(screen.frame, empty, sample_type::SampleTypeManager{});
  // 70 x 25 centred in 100 x 30: x 15, y 2.
  EXPECT_EQ(screen.at(15, 2).symbol(), "╔");
  EXPECT_EQ(screen.at(84, 26).symbol(), "╝");
  EXPECT_TRUE(row_contains(screen, 2, "╔ Search (Ctrl+F) ═"));
  EXPECT_EQ(screen.at(17, 2).fg, tui::rgb(0, 255, 200));
  EXPECT_TRUE(tui::contains(screen.at(17, 2).modifier, tui::Modifier::Bold));
  EXPECT_TRUE(row_contains(screen, 3, "┌ Query ─"));
  EXPECT_EQ(screen.at(16, 3).fg, tui::rgb(255, 0, 200));
  EXPECT_EQ(screen.at(17, 4).symbol(), "│");  // the cursor bar of an empty query
  EXPECT_TRUE(row_contains(screen, 6, "┌ Results (0) ─"));
  EXPECT_TRUE(row_contains(screen, 7, "│(type to search...)"));
  EXPECT_EQ(screen.at(17, 7).fg, tui::rgb(120, 130, 150));

  // A second screen, so nothing left from the first drawing can satisfy these checks.
  Screen other;
  const search::SearchState no_match = search_over({"kick.wav"}, "zzz");
  ui::search_overlay::draw_search_overlay(other.frame, no_match, sample_type::SampleTypeManager{});
  EXPECT_TRUE(row_contains(other, 4, "│zzz│"));
  EXPECT_TRUE(row_contains(other, 7, "│(no matches)"));
}

TEST(ui_search_overlay, MatchedUnitsAreEmphasisedAndTheSelectedRowHighlighted) {
  Screen screen;
  const search::SearchState state = search_over({"a/kick.wav", "akick.wav"}, "kick");
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  // Row 7 is selected: the whole row in the highlight, matches underlined.
  const std::uint16_t x = *column_of(screen, 7, "a/kick.wav");
  EXPECT_EQ(screen.at(x, 7).bg, tui::rgb(0, 60, 55));
  EXPECT_EQ(screen.at(x, 7).fg, tui::rgb(235, 238, 255));
  EXPECT_FALSE(tui::contains(screen.at(x, 7).modifier, tui::Modifier::Underlined));
  EXPECT_TRUE(tui::contains(screen.at(x + 2, 7).modifier, tui::Modifier::Underlined));
  EXPECT_EQ(screen.at(x + 2, 7).fg, tui::rgb(235, 238, 255));
  EXPECT_EQ(screen.at(80, 7).bg, tui::rgb(0, 60, 55));  // over the whole row
  // Row 8 is not selected: matches in the match colour, bold and underlined.
  const std::uint16_t y = *column_of(screen, 8, "akick.wav");
  EXPECT_EQ(screen.at(y, 8).fg, tui::rgb(235, 238, 255));
  EXPECT_EQ(screen.at(y + 1, 8).fg, tui::rgb(255, 0, 200));
  EXPECT_TRUE(tui::contains(screen.at(y + 1, 8).modifier, tui::Modifier::Bold | tui::Modifier::Underlined));
  EXPECT_EQ(screen.at(y + 5, 8).fg, tui::rgb(235, 238, 255));
  EXPECT_FALSE(tui::contains(screen.at(y + 5, 8).modifier, tui::Modifier::Underlined));
}

TEST(ui_search_overlay, TagsFoldersAndTheirSlash) {
  Screen screen;
  std::vector<search::SearchCandidate> candidates{{"/s/Drums", "Drums", fs::EntryKind::Dir, "Drums"},
                                                   {"/s/Drums/Kick.wav", "Kick.wav", fs::EntryKind::Audio, "Drums/Kick.wav"},
                                                   {"/s/snare 1.wav", "snare 1.wav", fs::EntryKind::Audio, "snare 1.wav"}};
  const search::SearchState state = search::SearchState::from_candidates(candidates, "s");
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  const std::vector<std::string> rows = screen.rows();
  // Best first: "s" at the start of "snare", then after the "/" of Drums/Kick.wav... and "Drums" itself.
  bool saw_dir = false;
  // Looks through all three result rows, so the test holds whichever way the scores order them;
  // saw_dir makes sure the folder was found at all.
  for (std::uint16_t y = 7; y < 10; ++y) {
    if (row_contains(screen, y, "[DIR] Drums/")) {
      saw_dir = true;
      const std::uint16_t x = *column_of(screen, y, "[DIR]");
      // The tag has its own colour except on the selected row, where the highlight's text colour
      // replaces it.
      EXPECT_EQ(screen.at(x + 1, y).fg, y == 7 ? tui::rgb(235, 238, 255) : tui::rgb(0, 255, 200));
      // The "/" stays plain even right after a matched character.
      const std::uint16_t slash = *column_of(screen, y, "Drums/") + 5;
      EXPECT_FALSE(tui::contains(screen.at(slash, y).modifier, tui::Modifier::Underlined));
    }
  }
  EXPECT_TRUE(saw_dir);
  // The sample type manager holds no entries, so the tags come from the files themselves.
  EXPECT_TRUE(row_contains(screen, 7, "[SNRE] snare 1.wav") || row_contains(screen, 8, "[SNRE] snare 1.wav") ||
              row_contains(screen, 9, "[SNRE] snare 1.wav"));
  EXPECT_TRUE(row_contains(screen, 7, "[KICK] Drums/Kick.wav") || row_contains(screen, 8, "[KICK] Drums/Kick.wav") ||
              row_contains(screen, 9, "[KICK] Drums/Kick.wav"));
}

TEST(ui_search_overlay, AClusterMatchedInANonAsciiDisplayIsEmphasisedWhole) {
  Screen screen;
  // The unaccented query has to match "é", and "x" does not match, which leaves one result in row
  // 7. "Ü" takes more than one byte, so emphasis placed by byte offset would land too far right.
  const search::SearchState state = search_over({"x", "Ünter Café.wav"}, "cafe");
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  const std::uint16_t x = *column_of(screen, 7, "Ünter");
  // "Café" is units 6..9: the "é" is underlined, the "." after it not.
  EXPECT_EQ(screen.at(x + 9, 7).symbol(), "é");
  EXPECT_TRUE(tui::contains(screen.at(x + 9, 7).modifier, tui::Modifier::Underlined));
  EXPECT_FALSE(tui::contains(screen.at(x + 10, 7).modifier, tui::Modifier::Underlined));
  EXPECT_FALSE(tui::contains(screen.at(x + 5, 7).modifier, tui::Modifier::Underlined));
}

TEST(ui_search_overlay, ControlCharactersInNamesNeverReachACell) {
  Screen screen;
  // Escape and bell are removed before the text is split into cells, while the printable "[31m"
  // remains. Match positions have to refer to the cleaned text.
  const search::SearchState state = search_over({"evil\x1b[31m\a.wav"}, "evil");
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  for (std::uint16_t y = 0; y < screen.buffer.area().height; ++y) {
    for (std::uint16_t x = 0; x < screen.buffer.area().width; ++x) {
      for (const char c : screen.at(x, y).symbol()) {
        EXPECT_FALSE(c == '\x1b' || c == '\a') << "at " << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(row_contains(screen, 7, "evil[31m.wav"));
  const std::uint16_t x = *column_of(screen, 7, "evil");
  // Positions stay aligned with what is drawn: "evil" underlined, "[31m" not.
  EXPECT_TRUE(tui::contains(screen.at(x + 3, 7).modifier, tui::Modifier::Underlined));
  EXPECT_FALSE(tui::contains(screen.at(x + 4, 7).modifier, tui::Modifier::Underlined));
}

TEST(ui_search_overlay, TheListScrollsToKeepTheSelectionInTheMiddle) {
  struct Case {
    std::size_t results, rows, selected, first;
  };
  // The first row is selected - rows / 2, held between 0 and results - rows: 50 - 9 = 41, 8 - 9
  // stops at 0, and 99 - 9 = 90 is cut to 100 - 18 = 82. With 0 rows it is the selection itself.
  const Case kCases[] = {
      {100, 18, 50, 41}, {100, 18, 0, 0}, {100, 18, 8, 0}, {100, 18, 99, 82}, {10, 18, 9, 0}, {18, 18, 17, 0},
      {5, 0, 3, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.results << " " << c.rows << " " << c.selected);
    EXPECT_EQ(ui::search_overlay::first_visible(c.results, c.rows, c.selected), c.first);
  }

  std::vector<std::string> displays;
  for (int i = 0; i < 100; ++i) displays.push_back(fmt::format("file {:03}.wav", i));
  search::SearchState state = search_over(displays);
  state.select(50);
  Screen screen;
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  // The box has 18 result rows, 7 to 24. Starting at 41, the selected file 50 falls on row 7 + 9 =
  // 16 and the last visible one is 41 + 17 = 58.
  EXPECT_TRUE(row_contains(screen, 7, "file 041.wav"));
  EXPECT_TRUE(row_contains(screen, 16, "file 050.wav"));
  EXPECT_EQ(screen.at(40, 16).bg, tui::rgb(0, 60, 55));
  EXPECT_TRUE(row_contains(screen, 24, "file 058.wav"));
}

TEST(ui_search_overlay, ALongQueryIsCutAtTheFieldsEdge) {
  Screen screen;
  const search::SearchState state = search_over({"a"}, std::string(200, 'q'));
  ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
  // The field has 66 cells of text, columns 17 to 82, all filled by the 200 letters. The cursor
  // would come after them and is cut off too.
  EXPECT_EQ(screen.at(82, 4).symbol(), "q");
  EXPECT_EQ(screen.at(83, 4).symbol(), "│");  // the field's border, not the cursor
  EXPECT_EQ(screen.at(84, 4).symbol(), "║");
}

TEST(ui_search_overlay, TinyScreensAreClipped) {
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {20, 5}, {4, 2}, {6, 3}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Screen screen(w, h);
    const search::SearchState state = search_over({"Drums/Kick.wav", "Loops/kick loop.wav"}, "kick");
    ui::search_overlay::draw_search_overlay(screen.frame, state, sample_type::SampleTypeManager{});
    // Most of the box lies outside these screens; drawing must finish and leave the row count as
    // it was.
    EXPECT_EQ(screen.rows().size(), h);
  }
}

TEST(ui_search_overlay, TheWholeFrameWithTheSearchOpenFitsTinyTerminals) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // Both steps are needed for the overlay to take part: the search state gives it content, and the
  // route makes it the open modal.
  state.ui.search = search_over({"Drums/Kick.wav", "Loops/kick loop.wav"}, "kick");
  state.location.navigate(app::Route::modal(app::ModalRoute::Search));
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{1, 1}, {20, 5}, {200, 60}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // Goes through a real terminal object over a memory backend, so the rest of the interface is
    // drawn at the same tiny size beneath the search.
    auto terminal = *tui::Terminal::create(std::make_unique<tui::MemoryBackend>(tui::Size{w, h}));
    const auto drawn = terminal.draw([&](tui::Frame& frame) { ui::draw(frame, state); });
    EXPECT_TRUE(drawn);
  }
}

}  // namespace
