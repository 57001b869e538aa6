// The analyze-all dialog drawn into a memory buffer: each status's title,
// colour and lines, the progress figures, the shortened file name, control
// characters kept off the screen, a low terminal, and the dialog in the
// whole frame while an analysis exists.
#include "ui/analyze_all.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/handle.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/support/screen.hpp"

namespace {

namespace event = library::batch::batch_event;
using library::batch::BatchEvent;

// The base sets up a buffer of w by h cells, then the constructor body renders the dialog into it,
// so a finished object holds the picture and can be queried at once, even as a temporary.
struct Drawn : ui_test::DrawnBuffer {
  Drawn(const BatchEvent& status, std::uint64_t tick = 0, std::uint16_t w = 80, std::uint16_t h = 24) : DrawnBuffer(w, h) {
    tui::Frame frame(buffer);
    ui::analyze_all::draw_analyze_all_modal(frame, status, tick);
  }
};

TEST(analyze_all_dialog, EachStatusHasItsTitleAndLines) {
  struct Case {
    BatchEvent status;
    const char* title;
    tui::Color title_colour;
    std::vector<std::string> lines;
  };
  // The counts are picked so that each figure can be told apart. Progress carries a zero-based
  // index: 2 of 10 is the third file, shown as 3/10 and 30%, while the two files before it make up
  // "1 cached, 1 analyzed".
  const std::vector<Case> cases{
      {event::Idle{}, "Analyze All", tui::rgb(0, 255, 200),
       {"  Ready to analyze audio files in current directory.", "  This will run ML classification on all files.",
        "  Press [ENTER] to start  |  [ESC] to cancel"}},
      {event::Started{}, "Scanning Files", tui::rgb(255, 0, 200),
       {"  Scanning directory for audio files...", "  ⠋ Please wait", "  Press [ESC] to cancel"}},
      {event::Progress{"kick.wav", 2, 10, 1, 1}, "Analyzing Files", tui::rgb(255, 0, 200),
       {"  kick.wav", "  30% (3/10 files)", "  1 cached, 1 analyzed", "  Press [ESC] to cancel"}},
      {event::Complete{6, 3, 2}, "Analysis Complete", tui::rgb(80, 200, 120),
       {"  Analysis complete!", "  6 total files", "  3 already cached (skipped)", "  2 newly analyzed",
        "  Press [ENTER] or [ESC] to close"}},
      {event::Complete{0, 0, 0}, "Analysis Complete", tui::rgb(80, 200, 120),
       {"  0 total files", "  0 already cached (skipped)", "  0 newly analyzed"}},
      {event::Cancelled{}, "Analysis Cancelled", tui::rgb(255, 200, 80),
       {"  Analysis cancelled.", "  Press [ENTER] or [ESC] to close"}},
      {event::Error{"Failed to scan directory: gone"}, "Analysis Failed", tui::rgb(200, 80, 80),
       {"  Error: Failed to scan directory: gone", "  Press [ENTER] to retry  |  [ESC] to close"}},
  };
  for (const Case& c : cases) {
    const Drawn drawn(c.status);
    EXPECT_TRUE(drawn.has(std::string(" ") + c.title + " ")) << c.title << "\n" << drawn.text();
    // The lookup uses the title's capitals, so "Analysis Complete" does not land on the body line
    // "Analysis complete!", which has another colour rule.
    EXPECT_EQ(drawn.at(c.title).fg, c.title_colour) << c.title;
    // The border character in front ties each line to the left edge of the box, so a changed
    // indent fails as well as changed words.
    for (const std::string& line : c.lines) EXPECT_TRUE(drawn.has("║" + line)) << c.title << ": " << line << "\n" << drawn.text();
  }
}

// The glyph follows tick / 2: ticks 0 and 1 share the first, tick 2 moves to the second, and tick
// 21 gives step 10, which is the first again, as in a cycle of ten.
TEST(analyze_all_dialog, TheSpinnerAdvancesEveryTwoTicks) {
  EXPECT_TRUE(Drawn(event::Started{}, 1).has("  ⠋ Please wait"));
  EXPECT_TRUE(Drawn(event::Started{}, 2).has("  ⠙ Please wait"));
  EXPECT_TRUE(Drawn(event::Started{}, 21).has("  ⠋ Please wait"));
}

TEST(analyze_all_dialog, LongNamesKeepTheirEndCutAtACharacter) {
  struct Case {
    std::string_view name;
    std::string name_text;
    std::uint16_t inner_width;
    std::string expected;
  };
  // An inner width of 58 leaves 54 bytes for the name, so 54 fit unchanged. A longer name gives up
  // three of them to the dots and keeps its last 51; here the nine x are what goes.
  const std::string ascii54(54, 'a');
  const std::string ascii60 = std::string(9, 'x') + std::string(51, 'b');
  // 10 ASCII bytes, a two-byte "é" and 50 more: 62 bytes; the last 51 would
  // start inside "é", so the cut moves on to the character after it.
  const std::string accented = std::string(10, 'c') + "é" + std::string(50, 'd');
  // With a width of 5 or 0 the subtractions would drop below zero. The expected result is then the
  // dots followed by the entire name, so the text can be longer than the room given.
  const std::vector<Case> cases{
      {"54 bytes fit whole", ascii54, 58, ascii54},
      {"60 bytes keep their last 51", ascii60, 58, "..." + std::string(51, 'b')},
      {"a cut inside a character moves on", accented, 58, "..." + std::string(50, 'd')},
      {"below three bytes of room", "abcdef", 5, "...abcdef"},
      {"no room", "abc", 0, "...abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::analyze_all::shortened_file_name(c.name_text, c.inner_width), c.expected);
  }
}

// The index counts from zero, so the percentage is (index + 1) * 100 / total, rounded down: (0 +
// 1) * 100 / 3 gives 33. A total of zero gives 0 instead of a division by zero.
TEST(analyze_all_dialog, PercentOfTheFileUnderWay) {
  EXPECT_EQ(ui::analyze_all::progress_percent(2, 10), 30u);
  EXPECT_EQ(ui::analyze_all::progress_percent(9, 10), 100u);
  EXPECT_EQ(ui::analyze_all::progress_percent(0, 0), 0u);
  EXPECT_EQ(ui::analyze_all::progress_percent(UINT64_MAX, UINT64_MAX), 1u);  // saturated, not wrapped to 0
  EXPECT_EQ(ui::analyze_all::progress_percent(0, 3), 33u);
}

TEST(analyze_all_dialog, NamesAndMessagesLoseTheirControlCharacters) {
  // The escape byte alone is dropped; the "[31m" behind it is printable and stays as plain text.
  const Drawn progress(event::Progress{"bad\x1b[31m.wav", 0, 1, 0, 0});
  EXPECT_TRUE(progress.has("║  bad[31m.wav")) << progress.text();
  const Drawn failed(event::Error{"no\x07 such"});
  EXPECT_TRUE(failed.has("║  Error: no such")) << failed.text();
}

TEST(analyze_all_dialog, ALowTerminalLosesTheLastLinesFirst) {
  // Twelve rows cannot hold the full text. The lines are laid out from the top, so the totals
  // survive and the closing hint is cut.
  const Drawn low(event::Complete{6, 3, 2}, 0, 80, 12);
  EXPECT_TRUE(low.has("  6 total files")) << low.text();
  EXPECT_FALSE(low.has("to close")) << low.text();
}

TEST(analyze_all_dialog, TheFrameShowsItWhileAnAnalysisExists) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  // Set before the first draw, so the two frames differ in nothing but the analyzer.
  state.ui.settings.onboarding.dismissed = true;
  tui::Buffer before = tui::Buffer::empty({0, 0, 100, 30});
  tui::Frame frame_before(before);
  ui::draw(frame_before, state);
  // Without this check the last one could pass on a title that was there all along.
  EXPECT_FALSE(ui_test::has_text(before, " Analyze All "));

  auto [sender, receiver] = core::channel<library::LibraryRequest>();
  auto analyzer = library::batch::BatchAnalyzer::create(std::make_shared<const library::LibraryHandle>(sender));
  // Creation can fail, and the value is dereferenced on the next line, so the test has to stop
  // here in that case.
  ASSERT_TRUE(analyzer.has_value());
  // Storing the analyzer is enough to bring the dialog up: no route is changed. One that has not
  // been started shows the idle title.
  state.ui.batch_analyzer = std::move(*analyzer);
  tui::Buffer after = tui::Buffer::empty({0, 0, 100, 30});
  tui::Frame frame_after(after);
  ui::draw(frame_after, state);
  EXPECT_TRUE(ui_test::has_text(after, " Analyze All ")) << ui_test::screen_text(after);
}

}  // namespace
