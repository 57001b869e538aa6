/*
 * Feeds raw terminal bytes to a decoder and compares the key, focus and reply events that come out
 * with expected lists. One table of named inputs drives two tests: the first hands over an input
 * whole, the second cuts it into pieces and expects the same events. Further tests cover input
 * that stops halfway, runs too long or is plain noise. Times are passed in as arguments, so the
 * quiet period runs out without any sleeping. The last test checks the text form of key events.
 */
#include "term/decoder.hpp"

#include <gtest/gtest.h>

#include "support/tui_print.hpp"

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using term::Decoded;
using term::InputDecoder;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyEventKind;
using term::KeyEventState;
using term::KeyModifiers;

constexpr KeyModifiers kNone = KeyModifiers::None;
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Control;
constexpr KeyModifiers kAlt = KeyModifiers::Alt;

KeyEvent press(KeyCode code, KeyModifiers mods = kNone) { return KeyEvent{code, mods}; }
KeyEvent press(KeyCodeKind kind, KeyModifiers mods = kNone) { return press(KeyCode::of(kind), mods); }
// Adds no Shift for an upper-case character: an expected value has to spell it out, as in ch(U'A',
// kShift).
KeyEvent ch(char32_t c, KeyModifiers mods = kNone) { return press(KeyCode::character(c), mods); }
// Works on a copy of the event. Events built by press() keep the default kind, which the tests
// take to be Press.
KeyEvent with_kind(KeyEvent e, KeyEventKind kind) {
  e.kind = kind;
  return e;
}

const InputDecoder::TimePoint kStart{std::chrono::seconds(1000)};

// Pops until the decoder has nothing ready, keeping the order. Bytes of an unfinished sequence are
// not popped; they stay in the decoder.
std::vector<Decoded> drain(InputDecoder& d) {
  std::vector<Decoded> out;
  while (auto item = d.pop()) out.push_back(*item);
  return out;
}

// There is no call to expire() here, so the bytes must end in a complete character or sequence; an
// unfinished tail would be missing from the result.
std::vector<Decoded> decode(std::string_view bytes) {
  InputDecoder d;
  d.feed(bytes, kStart);
  return drain(d);
}

struct Case {
  std::string name;
  // A std::string and not a C string, so that a case can hold a NUL byte.
  std::string bytes;
  // The full output in order: the lists are compared for equality, so a surplus event fails a case
  // as much as a missing one.
  std::vector<Decoded> expected;
};

// Builds the table on the first call and keeps it for the next. In CSI sequences the modifier
// field is one more than a bit mask with Shift 1, Alt 2, Ctrl 4 and Caps Lock 64: 5 is 1 + 4, so
// Ctrl; 6 is 1 + 1 + 4, so Shift+Ctrl; 65 is 1 + 64, which is expected as state and not as a
// modifier. A number after a colon in that field is the event kind: 1 press, 2 repeat, 3 release.
const std::vector<Case>& cases() {
  // Some literals are split, as in "\x1b\x1b" "a", because a hex escape takes in the hex digits
  // that follow and would swallow the a. The NUL case passes a length, since a string made from a
  // bare literal stops at the first NUL. In the invalid UTF-8 case \xff can start no character,
  // \xc3 lacks its second byte, so the ( after it survives, and \xed\xa0\x80 would encode the
  // surrogate U+D800, which is also the 55296 of the CSI u case.
  static const std::vector<Case> kCases = {
      // Legacy single bytes.
      {"CR is Enter", "\r", {press(KeyCodeKind::Enter)}},
      {"LF is Enter", "\n", {press(KeyCodeKind::Enter)}},
      {"Tab, so Ctrl+I reads as Tab", "\t", {press(KeyCodeKind::Tab)}},
      {"DEL is Backspace", "\x7f", {press(KeyCodeKind::Backspace)}},
      {"BS is Backspace", "\x08", {press(KeyCodeKind::Backspace)}},
      {"Ctrl+C arrives as a key", "\x03", {ch(U'c', kCtrl)}},
      {"Ctrl+S, Ctrl+O and Ctrl+Z too", "\x13\x0f\x1a", {ch(U's', kCtrl), ch(U'o', kCtrl), ch(U'z', kCtrl)}},
      {"Ctrl+A", "\x01", {ch(U'a', kCtrl)}},
      {"NUL is Ctrl+Space", std::string("\0", 1), {ch(U' ', kCtrl)}},
      {"0x1C is Ctrl+4", "\x1c", {ch(U'4', kCtrl)}},
      {"plain letters", "qx", {ch(U'q'), ch(U'x')}},
      {"upper case carries Shift", "A", {ch(U'A', kShift)}},
      {"a shifted symbol has no Shift", "!", {ch(U'!')}},
      {"UTF-8 characters", "é漢", {ch(U'é'), ch(U'漢')}},
      {"upper-case non-ASCII carries Shift", "Ä", {ch(U'Ä', kShift)}},
      // ESC as Alt.
      {"Alt+x", "\x1bx", {ch(U'x', kAlt)}},
      {"Alt+Shift+X", "\x1bX", {ch(U'X', kAlt | kShift)}},
      {"Ctrl+Alt+c", "\x1b\x03", {ch(U'c', kCtrl | kAlt)}},
      {"Alt+Backspace", "\x1b\x7f", {press(KeyCodeKind::Backspace, kAlt)}},
      {"Alt+é", "\x1b\xc3\xa9", {ch(U'é', kAlt)}},
      {"ESC ESC is Esc, then the next key", "\x1b\x1b" "a", {press(KeyCodeKind::Esc), ch(U'a', kAlt)}},
      // CSI and SS3 keys.
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
       {press(KeyCodeKind::Up), press(KeyCodeKind::Down), press(KeyCodeKind::Right), press(KeyCodeKind::Left)}},
      {"SS3 arrows", "\x1bOA\x1bOD", {press(KeyCodeKind::Up), press(KeyCodeKind::Left)}},
      {"Home and End", "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~",
       {press(KeyCodeKind::Home), press(KeyCodeKind::End), press(KeyCodeKind::Home), press(KeyCodeKind::Home),
        press(KeyCodeKind::End)}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {press(KeyCodeKind::Insert), press(KeyCodeKind::Delete), press(KeyCodeKind::PageUp),
        press(KeyCodeKind::PageDown)}},
      {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {press(KeyCode::function(1)), press(KeyCode::function(2)), press(KeyCode::function(3)),
        press(KeyCode::function(4))}},
      {"F5 to F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {press(KeyCode::function(5)), press(KeyCode::function(6)), press(KeyCode::function(10)),
        press(KeyCode::function(11)), press(KeyCode::function(12))}},
      {"modified arrows", "\x1b[1;5A\x1b[1;2D\x1b[1;3H",
       {press(KeyCodeKind::Up, kCtrl), press(KeyCodeKind::Left, kShift), press(KeyCodeKind::Home, kAlt)}},
      {"modified F-keys", "\x1b[1;5P\x1b[15;2~", {press(KeyCode::function(1), kCtrl), press(KeyCode::function(5), kShift)}},
      {"BackTab", "\x1b[Z", {press(KeyCodeKind::BackTab, kShift)}},
      {"focus reports", "\x1b[I\x1b[O", {term::FocusEvent{true}, term::FocusEvent{false}}},
      // Keyboard enhancement (CSI u).
      {"plain CSI u letter", "\x1b[97u", {ch(U'a')}},
      {"Ctrl+I is no longer Tab", "\x1b[105;5u", {ch(U'i', kCtrl)}},
      {"Enter, Tab, Esc, Backspace", "\x1b[13u\x1b[9u\x1b[27u\x1b[127u",
       {press(KeyCodeKind::Enter), press(KeyCodeKind::Tab), press(KeyCodeKind::Esc), press(KeyCodeKind::Backspace)}},
      {"Shift+a comes upper-case", "\x1b[97;2u", {ch(U'A', kShift)}},
      {"Ctrl+Shift+a", "\x1b[97;6u", {ch(U'A', kShift | kCtrl)}},
      {"Shift+Tab is BackTab", "\x1b[9;2u", {press(KeyCodeKind::BackTab, kShift)}},
      {"press, repeat and release", "\x1b[97;1:1u\x1b[97;1:2u\x1b[97;1:3u",
       {ch(U'a'), with_kind(ch(U'a'), KeyEventKind::Repeat), with_kind(ch(U'a'), KeyEventKind::Release)}},
      {"release of a shifted letter", "\x1b[97;2:3u", {with_kind(ch(U'A', kShift), KeyEventKind::Release)}},
      {"functional forms with events", "\x1b[1;1:3A\x1b[3;5:2~\x1b[1;1:3P",
       {with_kind(press(KeyCodeKind::Up), KeyEventKind::Release),
        with_kind(press(KeyCodeKind::Delete, kCtrl), KeyEventKind::Repeat),
        with_kind(press(KeyCode::function(1)), KeyEventKind::Release)}},
      {"alternate keys and text are ignored", "\x1b[97:65;2;65u", {ch(U'A', kShift)}},
      {"caps lock and num lock are state", "\x1b[97;65u",
       {KeyEvent{KeyCode::character(U'a'), kNone, KeyEventKind::Press, KeyEventState::CapsLock}}},
      {"keypad keys", "\x1b[57399u\x1b[57414u",
       {KeyEvent{KeyCode::character(U'0'), kNone, KeyEventKind::Press, KeyEventState::Keypad},
        KeyEvent{KeyCode::of(KeyCodeKind::Enter), kNone, KeyEventKind::Press, KeyEventState::Keypad}}},
      {"F13 and a media key", "\x1b[57376u\x1b[57428u",
       {press(KeyCode::function(13)), press(KeyCode::media(term::MediaKey::Play))}},
      {"a modifier key on its own", "\x1b[57441;2u",
       {press(KeyCode::modifier(term::ModifierKey::LeftShift), kShift)}},
      // Replies to the start-up queries.
      {"keyboard flags reply", "\x1b[?3u", {term::KeyboardFlagsReply{3}}},
      {"device attributes reply", "\x1b[?62;22c", {term::DeviceAttributesReply{}}},
      {"keys around the replies stay", "x\x1b[?1u\x1b[?1;2cy",
       {ch(U'x'), term::KeyboardFlagsReply{1}, term::DeviceAttributesReply{}, ch(U'y')}},
      // Bad input ends in a resync.
      {"an unknown CSI sequence is dropped", "\x1b[99Xz", {ch(U'z')}},
      {"mouse reports are dropped", "\x1b[<0;3;4Mz", {ch(U'z')}},
      {"too many fields are dropped", "\x1b[1;2;3;4;5uz", {ch(U'z')}},
      {"a sequence broken by ESC restarts there", "\x1b[1;\x1b[A", {press(KeyCodeKind::Up)}},
      {"a sequence broken by a control byte", "\x1b[12\rq", {press(KeyCodeKind::Enter), ch(U'q')}},
      {"unknown SS3 is dropped", "\x1bOxq", {ch(U'q')}},
      {"an invalid code point in CSI u is dropped", "\x1b[55296uq", {ch(U'q')}},
      {"invalid UTF-8 is dropped", "a\xff\xc3(b\xed\xa0\x80" "c", {ch(U'a'), ch(U'('), ch(U'b'), ch(U'c')}},
  };
  return kCases;
}

TEST(TermDecoder, DecodesByteStrings) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.expected);
  }
}

// Reads split anywhere (at every byte, in two pieces) decode the same.
TEST(TermDecoder, PartialReadsDecodeTheSame) {
  for (const Case& c : cases()) {
    // Both pieces are non-empty: a three-byte input is cut after byte 1 and after byte 2. A
    // one-byte input skips this loop and is covered by the pass below.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      SCOPED_TRACE(c.name + " split at " + std::to_string(split));
      InputDecoder d;
      d.feed(std::string_view(c.bytes).substr(0, split), kStart);
      // 10 ms lies within the quiet period, so the first piece is still waiting to be completed.
      d.feed(std::string_view(c.bytes).substr(split), kStart + 10ms);
      EXPECT_EQ(drain(d), c.expected);
    }
    SCOPED_TRACE(c.name + " byte by byte");
    InputDecoder d;
    // The view covers a loop variable that ends with the pass, so the decoder has to store
    // unfinished bytes itself and not the view.
    for (char b : c.bytes) d.feed(std::string_view(&b, 1), kStart);
    EXPECT_EQ(drain(d), c.expected);
  }
}

TEST(TermDecoder, LoneEscapeWaitsOutTheQuietPeriod) {
  struct Quiet {
    std::string name;
    std::string bytes;
    std::vector<Decoded> expected;
  };
  // When time runs out, bytes that can also be read as a key press become that key: ESC alone, or
  // ESC plus one character as Alt. Leftovers with no such reading give nothing: \x1b[1;5 is cut
  // off before its final byte, and \xe6\xbc is two of the three bytes of 漢.
  const std::vector<Quiet> quiet_cases = {
      {"lone ESC", "\x1b", {press(KeyCodeKind::Esc)}},
      {"ESC [ is Alt+[", "\x1b[", {ch(U'[', kAlt)}},
      {"ESC O is Alt+Shift+O", "\x1bO", {ch(U'O', kAlt | kShift)}},
      {"a half CSI sequence is dropped", "\x1b[1;5", {}},
      {"a half UTF-8 character is dropped", "\xe6\xbc", {}},
  };
  for (const Quiet& c : quiet_cases) {
    SCOPED_TRACE(c.name);
    InputDecoder d;
    d.feed(c.bytes, kStart);
    ASSERT_EQ(d.deadline(), kStart + InputDecoder::kQuietPeriod);
    // Tests both sides of the limit: 1 ms early changes nothing, while a call at exactly the
    // deadline already counts as expired.
    d.expire(kStart + InputDecoder::kQuietPeriod - 1ms);
    EXPECT_FALSE(d.has_decoded());
    d.expire(kStart + InputDecoder::kQuietPeriod);
    EXPECT_EQ(drain(d), c.expected);
    EXPECT_FALSE(d.deadline());
    // Decoding goes on normally afterwards.
    d.feed("k", kStart + 1s);
    EXPECT_EQ(drain(d), std::vector<Decoded>{ch(U'k')});
  }
}

// The wait is counted from the latest byte. At 60 ms the first bytes are 60 ms old but ;5 is 20 ms
// old, so the half sequence must survive. The A at 70 ms then completes \x1b[1;5A, which is
// Ctrl+Up.
TEST(TermDecoder, EachByteRestartsTheQuietPeriod) {
  InputDecoder d;
  d.feed("\x1b[1", kStart);
  d.feed(";5", kStart + 40ms);
  d.expire(kStart + 60ms);  // 20 ms after the last byte: still waiting
  d.feed("A", kStart + 70ms);
  EXPECT_EQ(drain(d), std::vector<Decoded>{press(KeyCodeKind::Up, kCtrl)});
}

// The decoder must remember that it is inside a sequence even after giving up on its content.
// Otherwise the remaining digits would come out as typed 1 keys, and the final A as a key too.
TEST(TermDecoder, OverLongSequencesAreDroppedToTheirEnd) {
  InputDecoder d;
  const std::string parameters(200, '1');
  d.feed("\x1b[" + parameters.substr(0, 100), kStart);
  d.feed(parameters.substr(100) + ";5", kStart);  // still the same sequence
  d.feed("Ax", kStart);                           // its final byte, then a key
  EXPECT_EQ(drain(d), std::vector<Decoded>{ch(U'x')});
  EXPECT_FALSE(d.deadline());
}

TEST(TermDecoder, GarbageNeverHangsTheDecoder) {
  // Whatever arrives, once the quiet period passes nothing is left waiting
  // and a following key decodes.
  std::string garbage;
  // 7919 is odd, so each run of 256 steps hits every byte value once: i = 1 gives 239, i = 2 gives
  // 222. The 4096 bytes are 16 such rounds, with escape, control and broken UTF-8 bytes mixed.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  InputDecoder d;
  d.feed(garbage, kStart);
  d.expire(kStart + 1s);
  // What the noise decoded to is not checked; this just empties the queue.
  drain(d);
  EXPECT_FALSE(d.deadline());
  d.feed("z", kStart + 2s);
  const auto out = drain(d);
  // Stops the test here if nothing came out, as back() on an empty vector is undefined.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), Decoded(ch(U'z')));
}

// The form is kind, code, then modifiers joined by + in the order Shift, Ctrl, Alt, or - for none.
// The end-to-end test of the probe searches its screen for lines in this form, so a change here
// affects that test too.
TEST(TermKey, DescribesEventsForTheProbe) {
  EXPECT_EQ(term::describe(ch(U'c', kCtrl)), "press Char(c) Ctrl");
  EXPECT_EQ(term::describe(press(KeyCodeKind::Up)), "press Up -");
  EXPECT_EQ(term::describe(ch(U'A', kShift)), "press Char(A) Shift");
  EXPECT_EQ(term::describe(with_kind(press(KeyCode::function(5), kShift | kCtrl | kAlt), KeyEventKind::Release)),
            "release F(5) Shift+Ctrl+Alt");
  EXPECT_EQ(term::describe(with_kind(press(KeyCode::media(term::MediaKey::Play)), KeyEventKind::Repeat)),
            "repeat Media(Play) -");
}

}  // namespace
