// Runs the built velko-ui-snapshot and checks the frames and state it
// prints for fixture states.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/ui_snapshot_runner.hpp"
#include "tui/unicode.hpp"

namespace {

// Bound through a call, and the path is a static inside tool(), so it is built on first use
// whatever order the test files' globals are initialised in.
const std::filesystem::path& kTool = ui_snapshot_test::tool();

class ui_frame_snapshot_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs.
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
  }

  static platform::ProcessOutput run(std::vector<std::string> arguments,
                                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    // The pairs are added to the environment the tests themselves run in, so a test must override
    // each inherited variable that its result depends on.
    return ui_snapshot_test::run_tool(std::move(arguments), std::move(environment));
  }

  static std::vector<std::string> lines(const std::string& text) { return ui_snapshot_test::lines_of(text); }
};

TEST_F(ui_frame_snapshot_tool, PrintsTheQuitConfirmationFrame) {
  const auto output = run({"--size", "80x24", "--confirm", "Quit", "--project", "demo", "--unsaved"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  const auto rows = lines(output.standard_output);
  // The frame must fill the whole size asked for, one line per row; the fixed row numbers below
  // rest on this.
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_TRUE(rows[0].starts_with(" CREATE "));
  EXPECT_TRUE(rows[0].ends_with("demo * "));
  // The dialog lies over the CREATE body's panes, 15 columns from the left.
  const std::string dialog_row = "║" + std::string(9, ' ') + "Are you sure you want to quit?" + std::string(9, ' ') + "║";
  // The question is 30 characters and has 9 spaces on each side, so the dialog is 48 columns
  // inside its two borders, 50 in all. With 15 columns before it, 15 remain after it on an
  // 80-column screen.
  EXPECT_NE(rows[10].find(dialog_row), std::string::npos) << rows[10];
  // find gives a byte offset, and a box-drawing character takes three bytes but one column. The
  // text before the dialog is therefore measured by its display width.
  EXPECT_EQ(tui::display_width(rows[10].substr(0, rows[10].find(dialog_row))), 15u);
  EXPECT_NE(rows[12].find("║" + std::string(14, ' ') + "[Back]    [Quit]"), std::string::npos) << rows[12];
}

TEST_F(ui_frame_snapshot_tool, AnsiOutputKeepsTrueColourUnlessTheTerminalLacksIt) {
  const auto coloured = run({"--size", "80x24", "--ansi", "--confirm", "Quit"});
  ASSERT_TRUE(coloured.succeeded()) << coloured.standard_error;
  // 38;2;R;G;B sets a 24-bit foreground colour, while 38;5;N picks one from the 256-colour
  // palette.
  EXPECT_NE(coloured.standard_output.find("38;2;255;0;200"), std::string::npos);
  EXPECT_NE(coloured.standard_output.find("38;2;0;127;100"), std::string::npos);

  const auto old_terminal = run({"--size", "80x24", "--ansi", "--confirm", "Quit"},
                                {{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM_PROGRAM_VERSION", "455"}});
  ASSERT_TRUE(old_terminal.succeeded()) << old_terminal.standard_error;
  // The search leaves out the colour values, so a single 24-bit foreground left anywhere in the
  // frame fails the test. The next check makes sure the colours were turned into palette ones and
  // not just dropped.
  EXPECT_EQ(old_terminal.standard_output.find("38;2;"), std::string::npos);
  EXPECT_NE(old_terminal.standard_output.find("38;5;"), std::string::npos);
}

TEST_F(ui_frame_snapshot_tool, StateLinesFollowTheConfirmOpener) {
  // The number after the colon ends up in the pending action as ResetChannel(9), while the confirm
  // line carries the bare name and the text after the comma shows in neither.
  const auto output = run({"--state", "--confirm", "ResetChannel:9,detail"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  // Compares the complete output, so a state line that is added, removed or moved fails here
  // first. Other tests below pick lines by position and need the same order.
  EXPECT_EQ(lines(output.standard_output),
            (std::vector<std::string>{"route=/confirm", "tab=Create", "status=", "help=false", "logo=off",
                                      "confirm=ResetChannel", "pending=ResetChannel(9)", "quit=false",
                                      "skip_save=false", "seq=-/- closed", "undo=0", "trim=none",
                                      "trim_points=none", "markers=none", "pending_pad=none", "bounce=idle",
                                      "toast=none", "learn=none",
                                      "onboarding=SwitchBetweenPads done=0 active=true completed=false dismissed=true",
                                      "celebration=none", "recording=idle", "login=none"}));
}

// The bounce fixture's dialog and keys, on a home of the test's own.
class bounce_snapshot_tool : public ui_frame_snapshot_tool {
 protected:
  void SetUp() override {
    // A skip in the base SetUp returns from that function only, so the lines below still run and
    // make the folder. The test body stays skipped, and TearDown removes the folder again.
    ui_frame_snapshot_tool::SetUp();
    // The process id keeps test processes that run at the same time in separate homes.
    home_ = std::filesystem::temp_directory_path() / ("velko-bounce-snapshot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  platform::ProcessOutput run_bounce(std::vector<std::string> arguments) {
    // The fixture goes in front, so each test lists just its own options.
    arguments.insert(arguments.begin(), {"--fixture", "bounce"});
    // HOME makes the tool create its bounce folder inside home_, where the test looks for it, and
    // TZ keeps the machine's time zone out of the result.
    return run(std::move(arguments), {{"HOME", home_.string()}, {"TZ", "UTC"}, {"XDG_CONFIG_HOME", ""}});
  }
  std::filesystem::path home_;
};

TEST_F(bounce_snapshot_tool, b_draws_the_bounce_dialog_and_makes_the_folder) {
  const auto output = run_bounce({"--size", "80x30", "--keys", "b"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  const std::vector<std::string> rows = lines(output.standard_output);
  ASSERT_GE(rows.size(), 30u);
  const std::size_t title = rows[4].find("╔ Bounce from Scene 3 ");
  ASSERT_NE(title, std::string::npos) << rows[4];
  // Measured in columns, as the byte offset would count each multi-byte character before the title
  // more than once.
  EXPECT_EQ(tui::display_width(rows[4].substr(0, title)), 10u) << rows[4];  // from column 11
  // The scene times already include their repeats: 4.0 s, 1.0 s and 1m15s add up to 80 s, the 1:20
  // of the duration row.
  const std::vector<std::string> expected{
      "    Scene 3 ×2 4.0s", "    Scene 4 ×1 1.0s", "    Scene 5 ×1 1m15s", "  Duration: 1:20",
      "  Output: ~/Documents/Velko Zuzuzir/Bounces", "  [X] Master Bus", "  [ ] Separate Tracks"};
  // row is not reset between texts, so they must appear from top to bottom, with other rows
  // allowed in between. It does not step past a match either, so two texts may share a row. Once
  // one text is missing, row stays at the end and the later ones fail too.
  std::size_t row = 5;
  for (const std::string& text : expected) {
    while (row < rows.size() && rows[row].find(text) == std::string::npos) ++row;
    EXPECT_LT(row, rows.size()) << text;
  }
  // The only key sent was b, so opening the dialog is enough to make the folder; no bounce has
  // been started.
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "Documents" / "Velko Zuzuzir" / "Bounces"));
}

TEST_F(bounce_snapshot_tool, bounce_keys_check_the_options_start_once_and_cancel) {
  // Each call starts the tool afresh, so a key sequence begins at the fixture's state and not
  // where the last one ended. Only the home folder is shared between the calls.
  auto state_of = [this](const std::string& keys) {
    const auto output = run_bounce({"--state", "--keys", keys});
    EXPECT_TRUE(output.succeeded()) << output.standard_error;
    return lines(output.standard_output);
  };
  auto has = [](const std::vector<std::string>& out, const std::string& line) {
    return std::find(out.begin(), out.end(), line) != out.end();
  };
  // Counts the starts instead of looking for one, so that a second start shows. The prefix pins
  // the scene count to the fixture's 3 scenes and leaves the later properties free.
  auto started = [](const std::vector<std::string>& out) {
    return std::count_if(out.begin(), out.end(),
                         [](const std::string& l) { return l.starts_with("event bounce_started {\"scene_count\":3,"); });
  };
  // One Space leaves no source chosen, so Enter is refused with a status and the dialog stays
  // open.
  const auto no_source = state_of("b Space Enter");
  EXPECT_TRUE(has(no_source, "route=/bounce"));
  EXPECT_TRUE(has(no_source, "status=Select at least one source"));
  // Two Downs move from the sources to the output formats, where Space clears the chosen one.
  EXPECT_TRUE(has(state_of("b Down Down Space Enter"), "status=Select at least one output format"));
  const auto running = state_of("b Enter");
  EXPECT_TRUE(has(running, "bounce=running"));
  EXPECT_TRUE(has(running, "toast=Bouncing in realtime, press [ESC] to cancel"));
  EXPECT_EQ(started(running), 1);
  // A second b while the bounce is running must not start another, so the count stays at 1.
  EXPECT_EQ(started(state_of("b Enter b")), 1);
  // Escape is followed by Right and Enter before the bounce counts as cancelled and goes back to
  // idle.
  const auto cancelled = state_of("b Enter b Escape Right Enter");
  EXPECT_TRUE(has(cancelled, "toast=Bounce cancelled"));
  EXPECT_TRUE(has(cancelled, "bounce=idle"));
}

// The dialog, pending-action and logo lines: present values by name, absent
// ones as "none" (the logo as "off"). Closing the dialog keeps the action.
TEST_F(ui_frame_snapshot_tool, StateLinesNameAbsentValues) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> expected;  // lines 5-7: logo, confirm, pending
  };
  // C-l switches the logo on and Escape switches it off again, without touching the dialog or the
  // pending action.
  const Case cases[] = {
      {{"--state"}, {"logo=off", "confirm=none", "pending=none"}},
      {{"--state", "--keys", "C-c"}, {"logo=off", "confirm=Quit", "pending=Quit"}},
      {{"--state", "--keys", "C-c Escape"}, {"logo=off", "confirm=none", "pending=Quit"}},
      {{"--state", "--keys", "C-l"}, {"logo=on", "confirm=none", "pending=none"}},
      {{"--state", "--keys", "C-l Escape"}, {"logo=off", "confirm=none", "pending=none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const auto output = run(c.arguments);
    ASSERT_TRUE(output.succeeded()) << output.standard_error;
    const auto rows = lines(output.standard_output);
    // Stops this test before the slice below could reach past the end of a short output.
    ASSERT_GE(rows.size(), 7u);
    // Offsets 4 to 6 are the fifth to seventh lines, after route, tab, status and help.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.begin() + 7), c.expected);
  }
}

// Ctrl+I without a library only says so; the settings' Stems row, without
// the stem tool, opens the install dialog in the settings' place, and its Esc
// brings the settings back.
TEST_F(ui_frame_snapshot_tool, AnalysisAndStemInstallDialogsRoutes) {
  struct Case {
    std::string keys;
    std::vector<std::string> expected;  // lines among the state lines
  };
  // The seven Downs count the rows from the top of the settings to the Stems row, so a row added
  // above it changes this string.
  const std::string to_stems = ", , Down Down Down Down Down Down Down Enter";
  const Case cases[] = {
      {"C-i", {"route=/pads/0", "status=Library not available"}},
      {to_stems, {"route=/demucs-install"}},
      {to_stems + " Escape", {"route=/settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto output = run({"--state", "--keys", c.keys});
    ASSERT_TRUE(output.succeeded()) << output.standard_error;
    const auto rows = lines(output.standard_output);
    for (const std::string& line : c.expected) {
      // Matches whole lines at any position. A missing one prints the full output and the loop
      // goes on to the next.
      EXPECT_NE(std::find(rows.begin(), rows.end(), line), rows.end()) << line << "\n" << output.standard_output;
    }
  }
}

// The loops fixture's extra state lines: each non-empty slot with its
// events, the sequence editor's selection and flags, the undo depth.
TEST_F(ui_frame_snapshot_tool, LoopsFixtureStateLines) {
  struct Case {
    std::string keys;
    std::vector<std::string> expected;  // the lines after skip_save
  };
  // The four events lie a quarter of the loop apart: 88200 / 4 = 22050. Delete takes out the one
  // at 0, while starting a reposition leaves all four but still raises the undo depth to 1. r arms
  // an overdub on the filled slot and a plain recording on the empty one, which is then listed
  // although its length is 0.
  const Case cases[] = {
      {"Right", {"loop0=Stopped len=88200 events=0:0,22050:2,44100:2,66150:0", "seq=-/- closed", "undo=0"}},
      {"Enter Down Enter",
       {"loop0=Stopped len=88200 events=0:0,22050:2,44100:2,66150:0", "seq=0/0 open repos", "undo=1"}},
      {"Enter Down Delete",
       {"loop0=Stopped len=88200 events=22050:2,44100:2,66150:0", "seq=0/0 open", "undo=1"}},
      {"r", {"loop0=ArmedOverdub len=88200 events=0:0,22050:2,44100:2,66150:0", "seq=-/- closed", "undo=0"}},
      {"Right r", {"loop0=Stopped len=88200 events=0:0,22050:2,44100:2,66150:0", "loop1=Armed len=0 events=",
                   "seq=-/- closed", "undo=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto output = run({"--fixture", "loops", "--state", "--keys", c.keys});
    ASSERT_TRUE(output.succeeded()) << output.standard_error;
    const auto rows = lines(output.standard_output);
    ASSERT_GE(rows.size(), 9 + c.expected.size());
    // The first nine lines run from route to skip_save. The slice after them is compared exactly,
    // so an unexpected extra loop line pushes the rest down and fails the case.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 9, rows.begin() + 9 + c.expected.size()), c.expected);
  }
}

// Event lines list the properties in the order the code set them, not sorted.
TEST_F(ui_frame_snapshot_tool, EventLinesKeepThePropertiesOrder) {
  // The first Enter opens the editor, the second picks up the note two rows down, on channel 2,
  // and the last puts it down after five steps to the right, which is why the direction is
  // "later".
  const auto output = run({"--fixture", "loops", "--state", "--keys",
                           "Enter Down Down Enter Right Right Right Right Right Enter"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  const auto rows = lines(output.standard_output);
  ASSERT_GE(rows.size(), 2u);
  // Sorted names would put channel before slot, so these two lines tell the two orders apart.
  EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()),
            (std::vector<std::string>{R"(event note_reposition_started {"slot":0,"channel":2})",
                                      R"(event note_repositioned {"slot":0,"channel":2,"direction":"later"})"}));
}

TEST_F(ui_frame_snapshot_tool, BadOptionsAreRefused) {
  // A malformed size, an unknown fixture, an unknown dialog, a ClearLoop without the number that
  // ResetChannel is given above, and an unknown option.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--size", "80by24"}, {"--fixture", "nonesuch"}, {"--confirm", "Explode"}, {"--confirm", "ClearLoop"},
           {"--frobnicate"}}) {
    SCOPED_TRACE(arguments.back());
    const auto output = run(arguments);
    EXPECT_FALSE(output.succeeded());
    // A bare failure is not enough: the tool must also say something on standard error.
    EXPECT_FALSE(output.standard_error.empty());
  }
}

}  // namespace
