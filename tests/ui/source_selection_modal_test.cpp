// The sample-source list drawn into a memory buffer: box size and place,
// the rows in list order with their colours, the highlight, the scrolling
// that keeps the cursor visible, and clipping on a tiny frame.
#include "ui/source_selection_modal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::SampleSource;
using app::SourceAvailability;
using app::SourceEntry;

// The expected colours are spelled out as literals, so a change of the dialog's palette has to be
// repeated here.
constexpr tui::Color kUnavailable = tui::rgb(80, 90, 100);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kHighlightBg = tui::rgb(0, 60, 55);

// The eleven entries of a machine where nothing is found, as the list
// orders them.
std::vector<SourceEntry> nothing_found() {
  using enum SampleSource;
  using A = SourceAvailability;
  // The tests count on these positions: index 0 to 2 are available, index 6 is Splice, the last
  // row shown when seven fit, and index 10 is the end of the list. A new or moved entry changes
  // the expected rows and the 11 in the row count below.
  return {{Filesystem, A::Available},         {AudioRecordIn, A::Available},  {FactoryPacks, A::Available},
          {StarredSounds, A::NoneFound},      {Recordings, A::NoneFound},     {CommunityLibrary, A::ComingSoon},
          {Splice, A::NotFound},              {AbletonLibrary, A::NotFound},  {NativeInstruments, A::NotFound},
          {LogicLibrary, A::NotFound},        {GenerateWithAi, A::ComingSoon}};
}

// One drawing of the dialog into a blank w x h buffer, done entirely in the constructor; the
// methods only read the result.
struct Drawn {
  Drawn(const app::SourceSelectionState& list, std::uint16_t w, std::uint16_t h)
      : buffer(tui::Buffer::empty({0, 0, w, h})) {
    tui::Frame frame(buffer);
    ui::source_selection_modal::draw_source_selection_modal(frame, list);
  }
  // A missing text is reported but does not stop the test: EXPECT is used because ASSERT cannot
  // return from a function that yields a value, and the fallback to cell (0, 0) avoids reading an
  // empty optional. Keep the Drawn alive while using the returned reference.
  const tui::Cell& at(std::string_view needle) const {
    const auto cell = ui_test::find_text(buffer, needle);
    EXPECT_TRUE(cell) << needle;
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  // The rows holding a "[" hint, in screen order, trimmed to the box.
  std::vector<std::string> entry_rows() const {
    std::vector<std::string> out;
    for (const std::string& row : tui::text_rows(buffer)) {
      // Entries are told apart from the hint row by the blank between the border and the bracket.
      // Drawing the hint row with that same blank would add it to the result and break the row
      // counts.
      const auto open = row.find("║ [");
      if (open == std::string::npos) continue;
      // Offsets here are in bytes and the border character takes several in UTF-8, hence its
      // size() rather than 1. The blank before the bracket stays, so results start with " [".
      std::string inner = row.substr(open + std::string("║").size());
      // Without a right border rfind gives npos and the rest of the row is kept.
      inner = inner.substr(0, inner.rfind("║"));
      while (!inner.empty() && inner.back() == ' ') inner.pop_back();
      out.push_back(inner);
    }
    return out;
  }
  tui::Buffer buffer;
};

TEST(ui_source_selection_modal, sizes_order_colours_and_scrolling) {
  struct Case {
    std::string name;
    std::uint16_t width, height;
    std::size_t cursor;
    // The box's corner and size.
    std::uint16_t x, y, box_width, box_height;
    std::string first_row, last_row;
  };
  // A box 10 rows high shows 10 - 3 = 7 entries: from the top that is index 0 to 6, ending at
  // Splice, and with the cursor on 10 it is index 4 to 10, starting at Recordings. The narrow box
  // has 26 - 2 = 24 columns inside, which cuts the last label after "(c".
  const std::vector<Case> cases{
      {"80x24 fits all", 80, 24, 0, 15, 4, 50, 15, " [f] Filesystem", " [+] Generate with AI (coming soon)"},
      {"12 rows, top", 80, 12, 0, 15, 1, 50, 10, " [f] Filesystem", " [s] Splice (not found)"},
      {"12 rows, cursor at the end", 80, 12, 10, 15, 1, 50, 10, " [R] Recordings (none found)",
       " [+] Generate with AI (coming soon)"},
      {"narrow", 30, 24, 0, 2, 4, 26, 15, " [f] Filesystem", " [+] Generate with AI (c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn drawn(app::SourceSelectionState{nothing_found(), 0, c.cursor}, c.width, c.height);
    const auto corner = ui_test::find_text(drawn.buffer, "╔");
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->x, c.x);
    EXPECT_EQ(corner->y, c.y);
    // The far edges are inclusive, hence the - 1: a box at column 15 and 50 wide has its right
    // corner in column 64.
    EXPECT_EQ(drawn.buffer.cell(c.x + c.box_width - 1, c.y)->symbol(), "╗");
    EXPECT_EQ(drawn.buffer.cell(c.x, c.y + c.box_height - 1)->symbol(), "╚");
    const std::vector<std::string> rows = drawn.entry_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), c.first_row);
    EXPECT_EQ(rows.back(), c.last_row);
    // A height of 15 would leave 12 rows by this sum, but there are only 11 entries, so the
    // smaller number counts.
    EXPECT_EQ(rows.size(), std::min<std::size_t>(11, c.box_height - 3));
  }
}

TEST(ui_source_selection_modal, full_list_text_and_hint_row) {
  // Channel index 9 is titled "Channel 0", so the title shows neither the bare index nor the index
  // plus one.
  const Drawn drawn(app::SourceSelectionState{nothing_found(), 9, 0}, 80, 24);
  EXPECT_EQ(drawn.entry_rows(),
            (std::vector<std::string>{" [f] Filesystem", " [r] Audio Record In", " [p] Factory Packs",
                                      " [*] Starred Sounds (none found)", " [R] Recordings (none found)",
                                      " [c] Community Library (coming soon)", " [s] Splice (not found)",
                                      " [a] Ableton Library (not found)", " [n] Native Instruments (not found)",
                                      " [l] Logic Library (not found)", " [+] Generate with AI (coming soon)"}));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, " Select Source for Channel 0 "));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "[↑/↓] navigate  [ENTER] select  [ESC] cancel"));
}

TEST(ui_source_selection_modal, available_rows_colour_key_and_label_and_unavailable_rows_are_grey) {
  const Drawn drawn(app::SourceSelectionState{nothing_found(), 0, 0}, 80, 24);
  // The highlighted first row: the highlight replaces the row's colours.
  const tui::Cell& selected = drawn.at("[f]");
  EXPECT_EQ(selected.fg, kText);
  EXPECT_EQ(selected.bg, kHighlightBg);
  EXPECT_TRUE(tui::contains(selected.modifier, tui::Modifier::Bold));
  const tui::Cell& key = drawn.at("[r]");
  EXPECT_EQ(key.fg, kKey);
  EXPECT_TRUE(tui::contains(key.modifier, tui::Modifier::Bold));
  EXPECT_EQ(drawn.at("Audio Record In").fg, kText);
  for (const std::string_view needle : {"[s]", "Splice", "(not found)"}) {
    SCOPED_TRACE(needle);
    const tui::Cell& grey = drawn.at(needle);
    EXPECT_EQ(grey.fg, kUnavailable);
    EXPECT_FALSE(tui::contains(grey.modifier, tui::Modifier::Bold));
  }
}

TEST(ui_source_selection_modal, tiny_frames_clip_the_box) {
  // Only the first element names the pair type; the others can then be bare braces. The loop
  // expects nothing beyond each draw returning, with the cursor on the last entry so that
  // scrolling and clipping meet.
  for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{20, 5}, {4, 2}, {1, 1}, {0, 0}}) {
    tui::Buffer buffer = tui::Buffer::empty({0, 0, w, h});
    tui::Frame frame(buffer);
    ui::source_selection_modal::draw_source_selection_modal(frame, app::SourceSelectionState{nothing_found(), 0, 10});
  }
  const Drawn small(app::SourceSelectionState{nothing_found(), 0, 10}, 20, 5);
  EXPECT_TRUE(ui_test::has_text(small.buffer, "╔"));
}

}  // namespace
