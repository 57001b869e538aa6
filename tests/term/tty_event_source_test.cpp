/*
 * Types into a pseudo-terminal and reads the resulting keys through the event source. Source
 * switches the terminal to raw mode itself, as no takeover runs here, and its next_key polls
 * before it reads. The tests cover keys typed together, an escape with nothing after it, and a
 * hang-up.
 */
#include "term/tty_event_source.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/tui_pty.hpp"
#include "term/io.hpp"

namespace {

using namespace std::chrono_literals;

struct Source {
  explicit Source(test_support::Pty& pty)
      : io(std::make_shared<term::TtyIo>(pty.slave(), pty.slave())), events(io) {
    termios t{};
    ::tcgetattr(pty.slave(), &t);
    // Without raw mode the terminal would hold typed bytes back until a newline and turn \x03 into
    // a signal.
    const termios raw = term::raw_attributes(t);
    ::tcsetattr(pty.slave(), TCSANOW, &raw);
  }
  // Must stay above events, which is constructed from it.
  std::shared_ptr<term::TtyIo> io;
  term::TtyEventSource events;

  // After a failed read it records the failure and returns a default key, so the caller's own
  // checks still run.
  term::KeyEvent next_key() {
    auto ready = events.poll(2s);
    EXPECT_TRUE(ready && *ready);
    auto event = events.read();
    EXPECT_TRUE(event);
    return event ? std::get<term::KeyEvent>(*event) : term::KeyEvent{};
  }
};

TEST(TermTtyEventSource, ReadsDecodedKeysOneAtATime) {
  test_support::Pty pty;
  Source source(pty);
  auto idle = source.events.poll(0ms);
  ASSERT_TRUE(idle);
  EXPECT_FALSE(*idle);

  pty.type("x\x1b[A\x03");
  EXPECT_EQ(source.next_key().code, term::KeyCode::character(U'x'));
  EXPECT_EQ(source.next_key().code, term::KeyCode::of(term::KeyCodeKind::Up));
  const term::KeyEvent ctrl_c = source.next_key();
  EXPECT_EQ(ctrl_c.code, term::KeyCode::character(U'c'));
  EXPECT_EQ(ctrl_c.modifiers, term::KeyModifiers::Control);
}

TEST(TermTtyEventSource, LoneEscapeArrivesWithoutFurtherInput) {
  test_support::Pty pty;
  Source source(pty);
  pty.type("\x1b");
  EXPECT_EQ(source.next_key().code, term::KeyCode::of(term::KeyCodeKind::Esc));
}

TEST(TermTtyEventSource, HangUpEndsTheInput) {
  test_support::Pty pty;
  Source source(pty);
  pty.type("q");
  EXPECT_EQ(source.next_key().code, term::KeyCode::character(U'q'));
  pty.hang_up();
  auto ready = source.events.poll(2s);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(*ready);  // the end of input is something to read
  auto event = source.events.read();
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().message(), "Terminal input closed");
  EXPECT_FALSE(source.events.read());  // and it stays ended
}

}  // namespace
