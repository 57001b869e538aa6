// The folder-permission screen: the shown path, the drawing, and the keys
// that decide, read from a scripted event source into a terminal in memory.

#include "ui/permission_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/tui_print.hpp"
#include "support/tui_scripted_events.hpp"
#include "tui/dump.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/waveform_util.hpp"

namespace {

using test_support::ScriptedEventSource;
using ui::permission_error::Answer;

TEST(PermissionErrorShownPath, KeepsTheEndOfALongPathAtACharacterBoundary) {
  // The slash plus 44 letters makes 45 bytes, the longest path still shown whole. One byte more
  // and the result is "..." followed by the last 42 bytes, which is 45 bytes again.
  const std::string forty_five = "/" + std::string(44, 'a');
  const std::string forty_six = "/" + std::string(45, 'b');
  struct Case {
    std::string name;
    std::string path;
    std::string expected;
  };
  // The limit applies to what is left after control characters are dropped. One slash, 44 letters
  // and two tabs are 47 bytes as given but 45 once stripped, so nothing is cut. Of an escape
  // sequence just the escape byte goes, and its printable rest, "[31m", stays in the path.
  const Case cases[] = {
      {"45 bytes: whole", forty_five, forty_five},
      {"46 bytes: the last 42", forty_six, "..." + forty_six.substr(4)},
      {"control characters are stripped first", "/music\n/\x1b[31mkit", "/music/[31mkit"},
      {"stripping can bring it under the limit", "/" + std::string(44, 'c') + "\t\t", "/" + std::string(44, 'c')},
      // 47 bytes: the cut 42 bytes before the end falls on the second byte
      // of "é", so the tail starts after it.
      {"a cut inside a character moves forward", "/" + std::string(3, 'd') + "\xc3\xa9" + std::string(41, 'e'),
       "..." + std::string(41, 'e')},
      {"invalid UTF-8 shows the replacement character", "/caf\xff", "/caf\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::permission_error::shown_path(c.path), c.expected);
  }
}

// The frame draws into the local buffer, so the buffer that is returned holds the finished screen
// and can be inspected without a terminal.
tui::Buffer render_screen(std::uint16_t width, std::uint16_t height, std::string_view path) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
  tui::Frame frame(buffer);
  ui::permission_error::render(frame, path);
  return buffer;
}

// The symbols of `count` cells of row `y` from column `x`.
std::string cells(const tui::Buffer& buffer, std::uint16_t x, std::uint16_t y, std::uint16_t count) {
  std::string text;
  // The sum of two 16-bit values is an int, hence the cast back. `count` is in cells, not bytes: a
  // cell's symbol may be several bytes of UTF-8, so the string can be longer than `count`.
  for (std::uint16_t i = 0; i < count; ++i) text += buffer.cell(static_cast<std::uint16_t>(x + i), y)->symbol();
  return text;
}

// A substring match, so the dialog's border and the blanks around the text don't matter.
bool has_row_containing(const std::vector<std::string>& rows, std::string_view text) {
  return std::ranges::any_of(rows, [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

TEST(PermissionErrorScreen, NamesTheFolderAndThePlatformsRemedy) {
  // Set before the drawing, because the colours compared below are RGB values, which the
  // 256-colour palette would not produce.
  ui::waveform_util::TrueColorOverride true_colour(true);
  const tui::Buffer buffer = render_screen(100, 30, "/home/u/Music");
  const std::vector<std::string> rows = tui::text_rows(buffer);
  // The two leading blanks belong to the expected text: they pin the indent inside the dialog, not
  // just the wording.
  for (std::string_view text : {"Folder Access Required", "  Velko Zuzuzir needs access to browse folders.",
                                "  Cannot access: /home/u/Music", "  Alternatively, launch from a different folder.",
                                "  Press R to retry  Q to quit"}) {
    EXPECT_TRUE(has_row_containing(rows, text)) << text << "\n" << ::testing::PrintToString(rows);
  }
#if !defined(__APPLE__)
  for (std::string_view text : {"  To fix this on Linux:", "  1. Check the folder's owner and permissions (ls -ld)",
                                "  2. Grant your user read and execute access (chmod u+rx)",
                                "  3. Check the folders above it the same way", "  4. Then press R to retry"}) {
    EXPECT_TRUE(has_row_containing(rows, text)) << text;
  }
#endif
  // The dialog of 60 x 20 is centred: its inside starts at column 21, row 6.
  EXPECT_EQ(cells(buffer, 21, 9, 30), "  Cannot access: /home/u/Music");
  // In a 100 x 30 frame the 60 x 20 box starts at column (100 - 60) / 2 = 20 and row (30 - 20) / 2
  // = 5, and the border takes one cell on each side. Column 23 is therefore the first letter after
  // the two-blank indent.
  EXPECT_EQ(buffer.cell(23, 9)->fg, tui::rgb(255, 180, 80));
  EXPECT_EQ(buffer.cell(23, 7)->modifier, tui::Modifier::Bold);  // the first sentence
  EXPECT_EQ(cells(buffer, 21, 21, 29), "  Press R to retry  Q to quit");
  // The columns follow from the text: in "  Press R to retry  Q to quit" the R is at offset 8 and
  // the Q at offset 20, so they land on columns 21 + 8 = 29 and 21 + 20 = 41. Column 30, the blank
  // after R, shows that the highlight ends with the letter.
  EXPECT_EQ(buffer.cell(29, 21)->fg, tui::rgb(0, 255, 200));  // R
  EXPECT_EQ(buffer.cell(29, 21)->modifier, tui::Modifier::Bold);
  EXPECT_EQ(buffer.cell(30, 21)->fg, tui::rgb(120, 130, 150));
  EXPECT_EQ(buffer.cell(41, 21)->fg, tui::rgb(0, 255, 200));  // Q
  // The corner lies outside the dialog, so this shows that the background covers the frame around
  // it too.
  EXPECT_EQ(buffer.cell(0, 0)->bg, tui::rgb(8, 10, 18));
}

TEST(PermissionErrorScreen, UsesThe256ColourPaletteWithoutTrueColour) {
  ui::waveform_util::TrueColorOverride no_true_colour(false);
  const tui::Buffer buffer = render_screen(80, 24, "/x");
  // One RGB colour anywhere in the 80 x 24 cells is a failure. The fatal assertion stops at the
  // first one instead of reporting up to 1920 cells.
  for (const tui::Cell& cell : buffer.content()) {
    ASSERT_NE(cell.fg.kind(), tui::Color::Kind::Rgb);
    ASSERT_NE(cell.bg.kind(), tui::Color::Kind::Rgb);
  }
}

// Defaults to a plain press. The kind is a parameter so that a test can send a release as well.
term::KeyEvent key(term::KeyCode code, term::KeyModifiers modifiers = term::KeyModifiers::None,
                   term::KeyEventKind kind = term::KeyEventKind::Press) {
  term::KeyEvent event;
  event.code = code;
  event.modifiers = modifiers;
  event.kind = kind;
  return event;
}

term::KeyEvent character(char32_t c, term::KeyModifiers modifiers = term::KeyModifiers::None,
                         term::KeyEventKind kind = term::KeyEventKind::Press) {
  return key(term::KeyCode::character(c), modifiers, kind);
}

// Runs the screen's event loop on a terminal whose backend is in memory. Calls of show() within
// one test share the terminal, its output and the event queue, so counts and leftover events carry
// over from one call to the next.
class PermissionErrorShow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<tui::MemoryBackend>(tui::Size{80, 24});
    // The plain pointer has to be taken before the move, which leaves `backend` empty. The
    // terminal owns the backend from then on, so the pointer is good for as long as terminal_
    // lives.
    backend_ = backend.get();
    auto terminal = tui::Terminal::create(std::move(backend));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference
    // terminal_ without checking it.
    ASSERT_TRUE(terminal);
    terminal_.emplace(std::move(*terminal));
  }

  // Without an argument the callback is an empty std::function, so just events or errors can end
  // the screen.
  core::Result<Answer> show(const std::function<bool()>& quit_requested = {}) {
    return ui::permission_error::show(*terminal_, events_, "/denied", quit_requested);
  }

  ui::waveform_util::TrueColorOverride true_colour_{true};
  tui::MemoryBackend* backend_ = nullptr;
  std::optional<tui::Terminal> terminal_;
  ScriptedEventSource events_;
};

TEST_F(PermissionErrorShow, TheKeyAloneDecides) {
  using term::KeyModifiers;
  using term::KeyEventKind;
  // One frame is drawn before each wait for an event, so `frames` equals the number of events up
  // to and including the one that decides. With x, Enter and r that is 3.
  struct Case {
    std::string name;
    std::vector<term::Event> events;
    Answer expected;
    std::size_t frames;  // drawn before the answer
  };
  const Case cases[] = {
      {"r retries", {character(U'r')}, Answer::Retry, 1},
      {"R with Shift retries", {character(U'R', KeyModifiers::Shift)}, Answer::Retry, 1},
      {"q quits", {character(U'q')}, Answer::Quit, 1},
      {"Ctrl+q quits", {character(U'q', KeyModifiers::Control)}, Answer::Quit, 1},
      {"Q quits", {character(U'Q', KeyModifiers::Shift)}, Answer::Quit, 1},
      {"Escape quits", {key(term::KeyCode::of(term::KeyCodeKind::Esc))}, Answer::Quit, 1},
      {"a release counts too", {character(U'q', KeyModifiers::None, KeyEventKind::Release)}, Answer::Quit, 1},
      {"other keys only redraw", {character(U'x'), key(term::KeyCode::of(term::KeyCodeKind::Enter)), character(U'r')},
       Answer::Retry, 3},
      {"other events only redraw", {term::FocusEvent{true}, character(U'q')}, Answer::Quit, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list of events ends with the deciding key in each case, so show() uses up the queue and
    // leaves nothing for the next case.
    for (const term::Event& event : c.events) events_.push(event);
    // The backend is shared by the cases and its count keeps growing, so the frames of one case
    // are the difference.
    const std::size_t writes_before = backend_->write_count();
    const auto answer = show();
    ASSERT_TRUE(answer) << answer.error().report();
    EXPECT_EQ(*answer, c.expected);
    EXPECT_EQ(backend_->write_count() - writes_before, c.frames);
  }
  EXPECT_THAT(backend_->written(), ::testing::HasSubstr("Folder Access Required"));
  EXPECT_THAT(backend_->written(), ::testing::HasSubstr("Cannot access: /denied"));
}

TEST_F(PermissionErrorShow, ATerminationRequestAnswersQuit) {
  int asked = 0;
  // No event is scripted, so the callback alone can end the screen. It returns false on the first
  // call and true on the second.
  const auto answer = show([&] { return ++asked == 2; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Answer::Quit);
  EXPECT_EQ(asked, 2);  // asked before each wait: one redraw after a 100 ms wait, then quit
}

TEST_F(PermissionErrorShow, TerminalFailuresEndTheScreenWithTheirError) {
  events_.push(ScriptedEventSource::EndOfInput{});
  const auto ended = show();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "Terminal input closed");

  // Nothing is pushed for this second call: the failing write has to end the screen, and its own
  // message must come through unchanged.
  backend_->fail_writes(core::Error("write failed"));
  const auto unwritable = show();
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message(), "write failed");
}

TEST_F(PermissionErrorShow, ARedrawFollowsANewTerminalSize) {
  // The terminal was created at 80 x 24 and is told nothing of the change. Drawing has to pick up
  // the backend's new size by itself, and the queued q then ends the screen after that frame.
  backend_->set_size({50, 16});
  events_.push(character(U'q'));
  ASSERT_TRUE(show());
  EXPECT_EQ(terminal_->area(), (tui::Rect{0, 0, 50, 16}));
}

}  // namespace
