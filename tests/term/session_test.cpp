/*
 * Runs the terminal takeover on a pseudo-terminal and checks the exact bytes written and the
 * `stty` state before and after. Wrappers around the real I/O and drawing backend make one chosen
 * step fail, while start_session strings the start-up steps together and undoes the takeover on
 * return. Further tests look at raw mode itself, at input that is no terminal, at replies mixed
 * with typed keys and at restoring early. Outputs are mostly compared whole, so a reordered or
 * repeated escape sequence shows up here.
 */
#include "term/session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/tui_pty.hpp"
#include "term/io.hpp"
#include "term/tty_event_source.hpp"
#include "tui/fd_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/splash.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::Pty;

// In order: ask for the keyboard flags, ask for the device attributes, enter the alternate screen,
// hide the cursor, push keyboard flags 3.
constexpr std::string_view kTakeoverBytes = "\x1b[?u\x1b[c\x1b[?1049h\x1b[?25l\x1b[>3u";
// The keyboard flags are popped before the alternate screen is left, because terminals with this
// protocol keep a separate flag stack for each screen. The show-cursor sequence is expected twice,
// and the comparisons are exact.
constexpr std::string_view kRestoreBytes = "\x1b[<1u\x1b[?1049l\x1b[?25h\x1b[?25h";

// The size test must come first: with a longer suffix the subtraction would wrap around and substr
// would throw.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Where a test makes the takeover fail.
enum class FailAt { Nothing, Raw, Alternate, Size, Splash };

// Passes calls on to a real TtyIo, except for the step chosen to fail, which is refused before it
// reaches the terminal.
class FaultyIo final : public term::TerminalIo {
 public:
  FaultyIo(int fd, FailAt fail_at) : real_(fd, fd), fail_at_(fail_at) {}

  core::Result<termios> get_attributes() override { return real_.get_attributes(); }
  core::Result<void> set_attributes(const termios& t) override {
    if (fail_at_ == FailAt::Raw) return core::fail("injected: raw mode refused");
    return real_.set_attributes(t);
  }
  core::Result<void> write_all(std::string_view bytes) override {
    // Recognises the step by its bytes, so the earlier queries and the later restore, which holds
    // \x1b[?1049l, still get through. Anything sent in the same call as the refused sequence is
    // lost with it.
    if (fail_at_ == FailAt::Alternate && bytes.find("\x1b[?1049h") != std::string_view::npos) {
      return core::fail("injected: alternate screen refused");
    }
    return real_.write_all(bytes);
  }
  core::Result<term::WaitResult> wait_readable(std::chrono::milliseconds t) override { return real_.wait_readable(t); }
  core::Result<std::size_t> read_some(std::span<char> b) override { return real_.read_some(b); }
  std::optional<Descriptors> descriptors() const override { return real_.descriptors(); }

 private:
  term::TtyIo real_;
  FailAt fail_at_;
};

class FaultyBackend final : public tui::Backend {
 public:
  FaultyBackend(int fd, FailAt fail_at) : real_(fd), fail_at_(fail_at) {}
  core::Result<tui::Size> size() override {
    if (fail_at_ == FailAt::Size) return core::fail("injected: no size");
    return real_.size();
  }
  core::Result<void> write_all(std::string_view bytes) override {
    // Refuses each write, so none of the splash reaches the terminal and the restore bytes
    // directly follow the takeover bytes.
    if (fail_at_ == FailAt::Splash) return core::fail("injected: splash write failed");
    return real_.write_all(bytes);
  }

 private:
  tui::FdBackend real_;
  FailAt fail_at_;
};

// The start-up's sequence: takeover, the terminal object, the splash. The
// guard goes out of scope on return, whatever happened.
core::Result<bool> start_session(int fd, FailAt fail_at) {
  auto io = std::make_shared<FaultyIo>(fd, fail_at);
  term::TtyEventSource events(io);
  // Declared after io and events, so on any return it is destroyed before them.
  auto takeover = term::take_over(io, events);
  if (!takeover) return core::fail(takeover.error());
  // The backend writes to the same descriptor through its own object, so drawing does not pass
  // through FaultyIo.
  auto terminal = tui::Terminal::create(std::make_unique<FaultyBackend>(fd, fail_at));
  if (!terminal) return core::fail(terminal.error());
  if (auto drawn = ui::splash::draw(*terminal); !drawn) return core::fail(drawn.error());
  return takeover->keyboard_enhancement;
}

TEST(TermSession, TakesOverAndRestoresWithExactBytes) {
  Pty pty(40, 12);
  const std::string before = pty.stty();
  auto result = start_session(pty.slave(), FailAt::Nothing);
  ASSERT_TRUE(result) << result.error().report();
  EXPECT_FALSE(*result);  // only device attributes came back

  const std::string out = pty.output();
  ASSERT_TRUE(out.starts_with(kTakeoverBytes)) << out;
  EXPECT_TRUE(ends_with(out, kRestoreBytes));
  // Cuts off the known head and tail, which leaves what the splash wrote.
  const std::string_view frame = std::string_view(out).substr(
      kTakeoverBytes.size(), out.size() - kTakeoverBytes.size() - kRestoreBytes.size());
  EXPECT_NE(frame.find("Loading..."), std::string_view::npos);
  // The last thing the splash sends hides the cursor again, so it stays hidden after drawing.
  EXPECT_TRUE(ends_with(frame, "\x1b[?25l"));
  EXPECT_EQ(pty.stty(), before);
}

TEST(TermSession, RawModeTurnsOffSignalsFlowControlAndOutputProcessing) {
  Pty pty;
  const std::string before = pty.stty();
  {
    auto io = std::make_shared<term::TtyIo>(pty.slave(), pty.slave());
    term::TtyEventSource events(io);
    auto takeover = term::take_over(io, events);
    ASSERT_TRUE(takeover);
    termios t{};
    // Asks the terminal itself while the takeover is still in force.
    ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
    // The result is zero just when all four flags are off. Without ISIG, Ctrl+C arrives as a byte
    // and raises no signal; without IXON, Ctrl+S no longer stops output; without ICRNL, Enter
    // stays a carriage return.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // Shows that the settings did change, so the comparison after the block proves a restore.
    EXPECT_NE(pty.stty(), before);
  }
  EXPECT_EQ(pty.stty(), before);
}

TEST(TermSession, AFailureAnywhereLeavesTheTerminalAsItWas) {
  struct Case {
    std::string name;
    FailAt fail_at;
    // The outermost message. The first two steps fail inside the takeover, which puts its own text
    // in front; the last two come through start_session unchanged.
    std::string message;
    std::string expected_output;  // "" when nothing may be written
  };
  // Raw mode fails before the queries go out, so nothing is written. When the alternate screen is
  // refused, the queries are already out and the screen and cursor are still reset, but there is
  // no \x1b[<1u because the keyboard flags were not pushed.
  const std::vector<Case> cases = {
      {"raw mode", FailAt::Raw, "Failed to enable raw mode", ""},
      {"alternate screen", FailAt::Alternate, "Failed to enter the alternate screen",
       "\x1b[?u\x1b[c\x1b[?1049l\x1b[?25h\x1b[?25h"},
      {"size query", FailAt::Size, "injected: no size", std::string(kTakeoverBytes) + std::string(kRestoreBytes)},
      {"splash", FailAt::Splash, "injected: splash write failed",
       std::string(kTakeoverBytes) + std::string(kRestoreBytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const std::string before = pty.stty();
    auto result = start_session(pty.slave(), c.fail_at);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(pty.stty(), before);
    EXPECT_EQ(pty.output(), c.expected_output);
  }
}

TEST(TermSession, StandardInputThatIsNotATerminalFailsFirst) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  {
    auto io = std::make_shared<term::TtyIo>(in[0], out[1]);
    term::TtyEventSource events(io);
    auto takeover = term::take_over(io, events);
    ASSERT_FALSE(takeover);
    EXPECT_EQ(takeover.error().message(), "Failed to enable raw mode");
    EXPECT_EQ(takeover.error().causes()[0], "Standard input is not a terminal");
  }
  ::close(out[1]);
  // The write end has just been closed, so reading the empty pipe gives 0 at once instead of
  // blocking; a stray byte would give 1.
  char c;
  EXPECT_EQ(::read(out[0], &c, 1), 0);  // nothing was written
  for (int fd : {in[0], in[1], out[0]}) ::close(fd);
}

TEST(TermSession, KeyboardEnhancementReplyAndKeysTypedMeanwhile) {
  // The terminal answers the flags query; a key typed before the answer
  // is kept for the first read.
  Pty pty(40, 12, std::string("z\x1b[?1u\x1b[?62c"));
  auto io = std::make_shared<term::TtyIo>(pty.slave(), pty.slave());
  term::TtyEventSource events(io);
  auto takeover = term::take_over(io, events);
  ASSERT_TRUE(takeover);
  EXPECT_TRUE(takeover->keyboard_enhancement);
  auto ready = events.poll(1s);
  ASSERT_TRUE(ready && *ready);
  auto event = events.read();
  ASSERT_TRUE(event);
  // The z came in ahead of both replies, so the takeover must hand it on while it looks for its
  // answer.
  EXPECT_EQ(std::get<term::KeyEvent>(*event).code, term::KeyCode::character(U'z'));
  // The late device-attributes reply is not a key.
  auto more = events.poll(100ms);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);
}

TEST(TermSession, RestoreNowIsIdempotentWithTheGuard) {
  Pty pty;
  const std::string before = pty.stty();
  {
    auto io = std::make_shared<term::TtyIo>(pty.slave(), pty.slave());
    term::TtyEventSource events(io);
    auto takeover = term::take_over(io, events);
    ASSERT_TRUE(takeover);
    // Takes the takeover bytes out of the buffer, so the next output() holds just what the restore
    // wrote.
    pty.output();
    term::restore_now();
    EXPECT_EQ(pty.stty(), before);
    EXPECT_EQ(pty.output(), kRestoreBytes);
    term::restore_now();  // a second call does nothing
  }
  // Nor does the guard afterwards.
  EXPECT_EQ(pty.output(), "");
  EXPECT_EQ(pty.stty(), before);
  term::restore_now();  // and nothing once no guard is armed
  EXPECT_EQ(pty.output(), "");
}

}  // namespace
