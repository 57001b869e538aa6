// The tutorial's offer, step callout and fireworks screen, drawn into a
// memory buffer from a fixture state.

#include "ui/tutorial.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "tui/dump.hpp"

namespace {

using settings::OnboardingStep;
using S = settings::OnboardingStep;

// Colours by which the tests tell the parts apart: blue for the callout's border, title and quit
// label, yellow for keys in brackets, light for the step text, orange for the chapter line and the
// workflow items.
constexpr tui::Color kBlue = tui::rgb(100, 149, 237);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kLight = tui::rgb(235, 238, 255);
constexpr tui::Color kOrange = tui::rgb(255, 140, 0);

// A blank buffer with a frame that draws into it, plus readers for the result. Tests take a new
// Screen for each drawing, so nothing from an earlier one can satisfy a check.
struct Screen {
  explicit Screen(std::uint16_t w = 120, std::uint16_t h = 40)
      : buffer(tui::Buffer::empty({0, 0, w, h})), frame(buffer) {}
  std::vector<std::string> rows() const { return tui::text_rows(buffer); }
  const tui::Cell& at(std::uint16_t x, std::uint16_t y) const { return *buffer.cell(x, y); }
  // `w` cells of row y from column x.
  std::string cells(std::uint16_t x, std::uint16_t y, std::uint16_t w) const {
    std::string out;
    // Counts cells, not bytes, so a border glyph of several bytes is one step. Reading stops at
    // the right edge, but y has to be a row of the buffer.
    for (std::uint16_t i = x; i < x + w && i < buffer.area().width; ++i) out += at(i, y).symbol();
    return out;
  }
  // The row's text with the trailing blanks cut.
  std::string row(std::uint16_t y) const {
    // The checked at() throws for a row outside the buffer instead of returning an empty text.
    std::string text = rows().at(y);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Has to stay above `frame`: members are initialised in declaration order, and the frame is
  // built from this buffer.
  tui::Buffer buffer;
  tui::Frame frame;
};

// Holds the app state for the callout tests. A new fixture already stands at the first step with
// nothing completed, so a test changes only what it is about.
class TutorialCalloutTest : public ::testing::Test {
 protected:
  app::AppState& state() { return fixture_.state(); }
  settings::OnboardingConfig& tutorial() { return state().ui.settings.onboarding; }
  // Marks the steps with enum values 0 to steps - 1 as done. The set is cleared first, so the
  // count is exact on repeated calls. The current step is not moved.
  void complete(std::size_t steps) {
    tutorial().completed_steps.clear();
    for (std::size_t i = 0; i < steps; ++i) tutorial().completed_steps.insert(static_cast<OnboardingStep>(i));
  }
  // The callout's text rows (inside the border and margin), trailing blanks cut.
  std::vector<std::string> text_rows(const Screen& screen, std::uint16_t x, std::uint16_t w, std::uint16_t rows) {
    std::vector<std::string> out;
    // The text begins in row 3: the border is row 1 and the margin row 2.
    for (std::uint16_t y = 3; y < 3 + rows; ++y) {
      std::string text = screen.cells(x, y, w);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    return out;
  }

  test_support::AppStateFixture fixture_;
};

TEST_F(TutorialCalloutTest, TheFirstStepAtTheTopRight) {
  Screen screen;
  ui::tutorial::draw_tutorial_callout(screen.frame, state());
  // The box is 50 columns wide and ends two short of the edge: 120 - 2 - 50 = 68, with its last
  // column at 117.
  EXPECT_EQ(screen.cells(68, 1, 18), "╭ Tutorial (1/29) ");
  EXPECT_EQ(screen.at(68, 1).fg, kBlue);
  EXPECT_EQ(screen.at(70, 1).fg, kBlue);
  EXPECT_TRUE(tui::contains(screen.at(70, 1).modifier, tui::Modifier::Bold));
  EXPECT_EQ(screen.at(117, 1).symbol(), "╮");
  EXPECT_EQ(screen.at(70, 3).bg, tui::rgb(8, 10, 18));
  // Border and margin take two columns on each side, so the text starts at 70 and is 46 wide.
  EXPECT_EQ(text_rows(screen, 70, 46, 4),
            (std::vector<std::string>{"Chapter 1: Pad Management", "", "Use [LEFT] and [RIGHT] arrow keys to switch",
                                      "between pads/channels"}));
  EXPECT_EQ(screen.at(70, 3).fg, kOrange);
  EXPECT_EQ(screen.at(70, 5).fg, kLight);
  // "Use " takes columns 70 to 73, so the key's opening bracket is at 74.
  EXPECT_EQ(screen.at(74, 5).fg, kKey) << "[LEFT]";
  EXPECT_TRUE(tui::contains(screen.at(74, 5).modifier, tui::Modifier::Bold));
  // The quit key and the progress sit in the bottom border, row 8. Column 74 is the q of "quit",
  // which is blue and not bold, unlike the key before it.
  EXPECT_EQ(screen.cells(68, 8, 16), "╰ [,] quit │ 0% ");
  EXPECT_EQ(screen.at(70, 8).fg, kKey);
  EXPECT_EQ(screen.at(74, 8).fg, kBlue);
  EXPECT_FALSE(tui::contains(screen.at(74, 8).modifier, tui::Modifier::Bold));
  EXPECT_EQ(screen.at(118, 1).symbol(), " ") << "two columns stay free at the right";
}

TEST_F(TutorialCalloutTest, ThePercentageIsCutNotRounded) {
  struct Case {
    std::size_t done;
    std::string_view shown;
  };
  // With 29 steps, 2 done is 6.9% and shows 6, and 13 done is 44.8% and shows 44; rounding would
  // give 7 and 45. The ends, 0 and 29, must give exactly 0 and 100.
  for (const Case c : {Case{0, " 0% "}, Case{1, " 3% "}, Case{2, " 6% "}, Case{10, " 34% "}, Case{13, " 44% "},
                       Case{29, " 100% "}}) {
    SCOPED_TRACE(c.done);
    complete(c.done);
    Screen screen;
    ui::tutorial::draw_tutorial_callout(screen.frame, state());
    // Including the separator before the number and the blank after the percent sign makes the
    // match exact, so extra digits would fail it.
    EXPECT_THAT(screen.row(8), testing::HasSubstr(fmt::format("quit │{}", c.shown)));
  }
}

TEST_F(TutorialCalloutTest, ANarrowScreenGetsANarrowerBox) {
  Screen screen(30, 40);
  ui::tutorial::draw_tutorial_callout(screen.frame, state());
  // With two columns free on both sides, 30 columns leave 30 - 4 = 26 for the box.
  EXPECT_EQ(screen.at(2, 1).symbol(), "╭");
  EXPECT_EQ(screen.at(27, 1).symbol(), "╮") << "26 cells wide from column 2";
  EXPECT_EQ(screen.at(28, 1).symbol(), " ");
}

TEST_F(TutorialCalloutTest, TwoLineStepsKeepEveryRow) {
  struct Case {
    OnboardingStep step;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // Four rows of text: the empty line under the chapter gives way.
      {S::LoadKickSample,
       {"Chapter 1: Pad Management", "Open the \"Lofi Sounds\" drum kit and find a", "kick.", "Hit [ENTER] to load."}},
      {S::LoadLoopSample,
       {"Chapter 1: Pad Management", "Next, load a longer sample to chop.",
        "Open \"Wexo Beats - Lanterns\" and find a soul", "loop."}},
      // Two rows of text leave room for the empty line.
      {S::SaveFirstLoop,
       {"Chapter 2: Loop Recording", "", "Press [ENTER] exactly when the loop should",
        "end. Press [ESC] to try again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(settings::name(c.step)));
    // The text follows current_step alone; completed_steps feeds the percentage and can stay empty
    // here.
    tutorial().current_step = c.step;
    Screen screen;
    ui::tutorial::draw_tutorial_callout(screen.frame, state());
    // The box has four text rows, 3 to 6. The chapter line takes one, so a step that wraps to
    // three rows uses up the blank row as well.
    EXPECT_EQ(text_rows(screen, 70, 46, 4), c.rows);
  }
}

// The other text appears when the selected pad's sample has chop markers and no trim view is open.
// The test sets up that state, then breaks one condition at a time.
TEST_F(TutorialCalloutTest, StepSevenNamesTheExistingChopsOnlyOutsideTheTrimView) {
  tutorial().current_step = S::PlaceChopMarkers;
  Screen plain;
  ui::tutorial::draw_tutorial_callout(plain.frame, state());
  EXPECT_EQ(plain.cells(70, 5, 41), "Press number keys [1-9,0] to place 3 chop");
  // "[1-9,0]" is one key span, brackets included.
  const std::uint16_t at = 70 + 18;
  // "Press number keys " is 18 cells long, so the key covers columns 88 to 94. The cell after it
  // must be back in the text colour.
  for (std::uint16_t x = at; x < at + 7; ++x) EXPECT_EQ(plain.at(x, 5).fg, kKey) << x;
  EXPECT_EQ(plain.at(at + 7, 5).fg, kLight);

  // Pad 0 is the one selected at first. The marker is stored under the sample's path, so both
  // lines have to name the same path.
  state().services.drum_pads.pad(0).path = "/s/loop.wav";
  state().services.sample_types.set_chop_marker("/s/loop.wav", 4, 0);
  Screen chops;
  ui::tutorial::draw_tutorial_callout(chops.frame, state());
  EXPECT_EQ(ui::tutorial::step_text(S::PlaceChopMarkers, state()), ui::tutorial::kChopsAlreadyPlacedText);
  EXPECT_THAT(chops.row(5), testing::HasSubstr("Sample has chops. Press [C] (shift) to open"));

  // An open trim view on the same sample brings back the table's own text, although the markers
  // are still there.
  app::TrimViewState view;
  view.path = "/s/loop.wav";
  state().ui.trim_view = view;
  EXPECT_EQ(ui::tutorial::step_text(S::PlaceChopMarkers, state()),
            ui::tutorial::kStepTexts[static_cast<std::size_t>(S::PlaceChopMarkers)].text);
  // Closing the view first leaves the change of channel as the only reason for the next result.
  state().ui.trim_view.reset();
  state().services.mixer.selected_channel = 1;
  EXPECT_NE(ui::tutorial::step_text(S::PlaceChopMarkers, state()), ui::tutorial::kChopsAlreadyPlacedText)
      << "the selected pad has no sample";
}

TEST_F(TutorialCalloutTest, NoStepNoCallout) {
  tutorial().current_step.reset();
  Screen screen;
  ui::tutorial::draw_tutorial_callout(screen.frame, state());
  // A drawn callout has its top border in row 1, so a blank row there shows that none was drawn.
  EXPECT_EQ(screen.row(1), "");
}

// Centring on 80 × 24 gives (80 - 54) / 2 = 13 and (24 - 18) / 2 = 3, which puts the bottom right
// corner at (66, 20).
TEST(TutorialIntro, TheOfferIsCentredWithTheNumberedWorkflow) {
  Screen screen(80, 24);
  ui::tutorial::draw_tutorial_intro(screen.frame);
  // 54 × 18 at (13, 3).
  EXPECT_EQ(screen.cells(13, 3, 29), "╭ Tutorial (5 Minutes Long) ─");
  EXPECT_EQ(screen.at(66, 20).symbol(), "╯");
  // Reads the 52 cells between the side borders and cuts the blanks at both ends, so centred lines
  // compare by their text alone. A row of blanks gives an empty string.
  const auto inner = [&](std::uint16_t y) {
    std::string text = screen.cells(14, y, 52);
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  };
  // Wrapping with trimming drops the numbers' leading spaces.
  const std::vector<std::string> expected{"",
                                          "Pure keyboard. Zero mouse. All terminal.",
                                          "",
                                          "Velko Zuzuzir workflow:",
                                          "1. Load or record sounds into pads",
                                          "2. Play pads into loops",
                                          "3. Stack loops in scenes",
                                          "4. Connect scenes into your final song",
                                          "5. Export as WAV",
                                          "",
                                          "This wizard will guide you through",
                                          "creating your first beat!",
                                          "",
                                          "[ENTER] Start tutorial"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(inner(static_cast<std::uint16_t>(4 + i)), expected[i]) << i;
  }
  // Each line is centred by its own length. This one has 34 cells and starts at 14 + (52 - 34) / 2
  // = 23; the last line has 22 and starts at 29.
  EXPECT_EQ(screen.cells(23, 8, 2), "1.");
  EXPECT_EQ(screen.at(23, 8).fg, tui::rgb(128, 128, 128));
  EXPECT_EQ(screen.at(26, 8).fg, kOrange);
  EXPECT_EQ(screen.cells(29, 17, 7), "[ENTER]");
  EXPECT_EQ(screen.at(29, 17).fg, kKey);
}

// --- The fireworks screen

app::Celebration celebration_with(std::vector<app::CelebrationParticle> particles) {
  // The celebration starts at tick 100, so a drawing at tick 100 + n shows it n ticks in.
  return app::Celebration{.particles = std::move(particles), .start_tick = 100, .bursts_launched = 6};
}

// A spark with no velocity, so it is expected exactly at the given x and y. It lives for 40 ticks
// from `born`, which lets a test set its age through the birth tick.
app::CelebrationParticle spark(double x, double y, std::uint64_t born = 100) {
  return app::CelebrationParticle{.x = x, .y = y, .vx = 0, .vy = 0, .birth_tick = born, .lifetime_ticks = 40,
                                  .color = 0x00FFFF};
}

// Searches row by row; a text that wraps onto a second row is not found.
bool shows(const Screen& screen, std::string_view text) {
  for (const std::string& row : screen.rows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(TutorialComplete, SparksThenTheTrophyThenTheText) {
  struct Case {
    std::uint64_t elapsed;
    bool trophy;
    bool text;
  };
  // The pairs 56/57 and 69/70 hold both sides of each threshold: the trophy appears at 57 ticks
  // and the text joins it at 70.
  for (const Case c : {Case{0, false, false}, Case{56, false, false}, Case{57, true, false}, Case{69, true, false},
                       Case{70, true, true}}) {
    SCOPED_TRACE(c.elapsed);
    Screen screen(80, 30);
    // An empty particle list leaves only the trophy and the text to be found.
    ui::tutorial::draw_tutorial_complete(screen.frame, celebration_with({}), 100 + c.elapsed);
    EXPECT_EQ(shows(screen, "'-------'"), c.trophy);
    EXPECT_EQ(shows(screen, "TUTORIAL COMPLETE!"), c.text);
    EXPECT_EQ(shows(screen, "[ENTER] Continue"), c.text);
    EXPECT_EQ(shows(screen, "Restart anytime in Settings"), c.text);
    EXPECT_EQ(screen.at(0, 0).bg, tui::rgb(8, 10, 18));
  }
  Screen screen(80, 30);
  ui::tutorial::draw_tutorial_complete(screen.frame, celebration_with({}), 170);
  EXPECT_EQ(screen.cells(34, 8, 11), "___________");
  EXPECT_EQ(screen.at(34, 8).fg, tui::rgb(255, 255, 0));
  EXPECT_EQ(screen.cells(31, 19, 18), "TUTORIAL COMPLETE!");
  EXPECT_EQ(screen.at(31, 19).fg, tui::rgb(255, 255, 255)) << "sin(70 × 0.15) < 0";
  Screen later(80, 30);
  // The title alternates with the sine of the elapsed ticks: 85 × 0.15 = 12.75, just past two full
  // turns, so the sine is positive and the colour changes from white.
  ui::tutorial::draw_tutorial_complete(later.frame, celebration_with({}), 185);
  EXPECT_EQ(later.at(31, 19).fg, tui::rgb(0, 255, 200));
}

TEST(TutorialComplete, SparksAreMappedFromTheBottomLeftAndFade) {
  Screen screen(80, 30);
  auto fading = spark(50, 50, 70);  // age 30 of 40: life 0.25
  auto fresh = spark(10, 10);
  fresh.color = 0xFF8000;
  // Drawn at tick 100, when the celebration has just begun, so neither trophy nor text can cover a
  // spark.
  ui::tutorial::draw_tutorial_complete(
      screen.frame,
      celebration_with({spark(0, 0), spark(-40, -5), spark(50, 150), fresh, fading, spark(20, 20, 50)}), 100);
  EXPECT_EQ(screen.at(0, 29).symbol(), "*") << "x 0, y 0 is the bottom-left cell; those beyond settle there";
  // Positions are percentages of the screen, with y counted upwards: 10% across 80 columns is
  // column 8, and 10% up from the bottom is row 26.
  EXPECT_EQ(screen.at(8, 26).symbol(), "*");
  EXPECT_EQ(screen.at(8, 26).fg, tui::rgb(255, 128, 0));
  // The same spark shape weakens with age: with a quarter of its life left it is a dot instead of
  // a star.
  EXPECT_EQ(screen.at(40, 14).symbol(), "·");
  // Born at tick 50, this spark is 50 ticks old, beyond its 40. At 20% each way it would have been
  // in this cell.
  EXPECT_EQ(screen.at(16, 23).symbol(), " ") << "a spark past its lifetime is not drawn";
  EXPECT_FALSE(shows(screen, ".")) << "a spark above the box is skipped";
}

TEST(TutorialComplete, ASmallScreenClipsEverything) {
  Screen screen(40, 10);
  // At 100 elapsed ticks trophy and text are both due, but they need more than 10 rows. Drawing
  // has to cut them at the edge and still show part of the trophy.
  ui::tutorial::draw_tutorial_complete(screen.frame, celebration_with({spark(99, 99), spark(50, 50)}), 200);
  EXPECT_TRUE(shows(screen, "'._==_==_=_.'"));
  EXPECT_EQ(screen.rows().size(), 10u);
}

// Has no expectations: it passes when the drawing calls return without a crash or an exception.
// The sizes include an empty frame, ones too small for a border, and a single column or row.
TEST(TutorialOverlays, TinyFramesDrawWithoutFault) {
  test_support::AppStateFixture fixture;
  for (const auto& [w, h] : {std::pair{0, 0}, {1, 1}, {2, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {1, 30}, {200, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Screen screen(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
    ui::tutorial::draw_tutorial_intro(screen.frame);
    ui::tutorial::draw_tutorial_callout(screen.frame, fixture.state());
    // Tick 300 is 200 ticks into the celebration, so the trophy and the text are attempted at
    // these sizes too.
    ui::tutorial::draw_tutorial_complete(screen.frame, celebration_with({spark(0, 0), spark(100, 100)}), 300);
  }
}

}  // namespace
