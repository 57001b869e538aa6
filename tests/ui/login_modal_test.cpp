// The login dialog and the welcome screen drawn into a memory buffer: the
// box rule (W - 4 by H - 2 at most), each phase's title, colours and lines,
// the cursor cell, the address cut at the border, and login over welcome.
#include "ui/login_modal.hpp"

#include <gtest/gtest.h>

#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/support/screen.hpp"

namespace {

using auth::LoginModalState;
using auth::LoginPhase;

// Checks the login drawing by rendering a state into an in-memory buffer and reading back symbols,
// colours and text. A LoginModalState is built first, by default or through with_email, and handed
// to Drawn, whose constructor does all the drawing; the tests then only read the finished buffer.
// No terminal or event loop takes part, so phase and tick are set by hand.
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kScreen = tui::rgb(8, 10, 18);

// Everything is drawn in the constructor: the welcome first when an address is given, then the
// login box, so that the box overwrites what it overlaps. The Frame ends with the constructor,
// while the buffer stays for the assertions.
struct Drawn {
  explicit Drawn(const LoginModalState& state, std::uint16_t w = 80, std::uint16_t h = 24,
                 std::optional<std::string> welcome = std::nullopt)
      : buffer(tui::Buffer::empty({0, 0, w, h})) {
    tui::Frame frame(buffer);
    if (welcome) ui::login_modal::draw_welcome(frame, *welcome);
    ui::login_modal::draw_login_modal(frame, state);
  }
  std::string row(std::uint16_t y) const { return ui_test::row_text(buffer, y); }
  const tui::Cell& at(std::string_view text) const {
    const auto cell = ui_test::find_text(buffer, text);
    EXPECT_TRUE(cell) << text;
    // A missing text has by now failed the test without stopping it, so the top-left cell is used
    // to keep the reference valid. The result points into this buffer and must not outlive the
    // Drawn.
    return *buffer.cell(cell ? cell->x : 0, cell ? cell->y : 0);
  }
  tui::Buffer buffer;
};

// The cursor is a byte offset into the UTF-8 address, not a character count: in "aéb", a is at 0,
// é takes 1 and 2, and b is at 3.
LoginModalState with_email(std::string email, std::size_t cursor) {
  LoginModalState state;
  state.email = std::move(email);
  state.cursor = cursor;
  state.email_selected = true;
  return state;
}

TEST(ui_login_modal, the_choice_is_a_centred_box_with_google_preselected) {
  const Drawn drawn{LoginModalState{}};
  // 50 x 14 at (15, 5) on 80 x 24.
  EXPECT_EQ(ui_test::at(drawn.buffer, 15, 5).symbol(), "╔");
  EXPECT_TRUE(drawn.row(5).substr(0).find("╔ Login to Velko Zuzuzir ") != std::string::npos);
  // The far corner follows from the size: 15 + 50 - 1 = 64 and 5 + 14 - 1 = 18.
  EXPECT_EQ(ui_test::at(drawn.buffer, 64, 18).symbol(), "╝");
  EXPECT_TRUE(drawn.row(7).find("▶ Sign in with Google") != std::string::npos);
  EXPECT_EQ(drawn.at("▶ Sign in with Google").fg, tui::rgb(255, 0, 200));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "  Sign in with Email"));
  EXPECT_TRUE(ui_test::has_text(drawn.buffer, "Press [ENTER] to sign in with Google"));
}

TEST(ui_login_modal, the_address_field_shows_the_cursor_cell_and_the_hint) {
  {
    const Drawn drawn{with_email("", 0)};
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, "  Enter a valid email address"));
    EXPECT_EQ(drawn.at("_").bg, kAccent);
  }
  {
    const Drawn drawn{with_email("a@b.c", 5)};
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, "  a@b.c_"));
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, "Press [ENTER] to send login link"));
  }
  {
    // Mid-address, inside a two-byte character: that whole character is
    // the cursor cell, and no "_" follows.
    const Drawn drawn{with_email("aéb", 2)};
    const auto cell = ui_test::find_text(drawn.buffer, "aéb");
    ASSERT_TRUE(cell);
    EXPECT_EQ(ui_test::at(drawn.buffer, cell->x, cell->y).fg, kAccent);
    EXPECT_EQ(ui_test::at(drawn.buffer, cell->x + 1, cell->y).bg, kAccent);
    EXPECT_EQ(ui_test::at(drawn.buffer, cell->x + 1, cell->y).fg, kScreen);
    EXPECT_FALSE(ui_test::has_text(drawn.buffer, "aéb_"));
  }
  {
    // 46 cells fill the field; the end cursor falls on the border.
    const std::string address = std::string(40, 'x') + "@b.com";
    // Two border columns and a two-column indent leave 50 - 4 = 46 cells, and 40 + 6 characters
    // take them all.
    const Drawn drawn{with_email(address, address.size())};
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, address + "║"));
  }
}

TEST(ui_login_modal, each_phase_has_its_title_and_lines) {
  struct Case {
    LoginPhase phase;
    std::string title;
    std::string line;
  };
  const std::vector<Case> cases = {
      {LoginPhase{LoginPhase::WaitingForEmail{}}, " Check Your Email ", "  Waiting for you..  "},
      {LoginPhase{LoginPhase::ConnectingToGoogle{}}, " Google Sign-In ", "  Connecting to Google..."},
      {LoginPhase{LoginPhase::WaitingForBrowser{}}, " Google Sign-In ", "  Complete sign-in in your browser."},
      {LoginPhase{LoginPhase::Error{"Link expired"}}, " Login Error ", "  Press any key to try again"},
  };
  for (const Case& c : cases) {
    LoginModalState state = with_email("a@b.c", 5);
    state.phase = c.phase;
    state.tick = 10;  // frame 2: ".."
    const Drawn drawn{state};
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, c.title)) << c.title;
    EXPECT_TRUE(ui_test::has_text(drawn.buffer, c.line)) << c.line;
  }
}

TEST(ui_login_modal, narrow_and_low_screens_shrink_the_box_and_cut_the_hint_first) {
  const Drawn narrow{LoginModalState{}, 40, 24};
  // The width limit applies: 40 - 4 = 36 columns, centred from x = 2 to 37.
  EXPECT_EQ(ui_test::at(narrow.buffer, 2, 5).symbol(), "╔");
  EXPECT_EQ(ui_test::at(narrow.buffer, 37, 5).symbol(), "╗");
  const Drawn low{LoginModalState{}, 80, 12};
  // The height limit applies: 12 - 2 = 10 rows, from y = 1 to 10.
  EXPECT_EQ(ui_test::at(low.buffer, 15, 1).symbol(), "╔");
  EXPECT_EQ(ui_test::at(low.buffer, 15, 10).symbol(), "╚");
  EXPECT_FALSE(ui_test::has_text(low.buffer, "[ENTER]"));
  EXPECT_TRUE(ui_test::has_text(low.buffer, "Sign in with Email"));
}

TEST(ui_login_modal, the_welcome_shows_the_address_and_the_login_box_covers_it) {
  {
    tui::Buffer buffer = tui::Buffer::empty({0, 0, 100, 30});
    tui::Frame frame(buffer);
    ui::login_modal::draw_welcome(frame, "ada@example.com");
    EXPECT_TRUE(ui_test::has_text(buffer, " Welcome to Velko Zuzuzir "));
    EXPECT_TRUE(ui_test::has_text(buffer, "  Email: ada@example.com"));
    EXPECT_TRUE(ui_test::has_text(buffer, std::string(24, ' ') + " LET'S COOK "));
  }
  const Drawn both{LoginModalState{}, 100, 30, "ada@example.com"};
  EXPECT_TRUE(ui_test::has_text(both.buffer, " Login to Velko Zuzuzir "));
  // The title survives because the login box starts only at row (30 - 14) / 2 = 8; the address
  // line lies within the covered area.
  EXPECT_TRUE(ui_test::has_text(both.buffer, " Welcome to Velko Zuzuzir "));
  EXPECT_FALSE(ui_test::has_text(both.buffer, "Email: ada@example.com"));
}

}  // namespace
