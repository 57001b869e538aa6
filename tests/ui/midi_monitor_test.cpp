// The MIDI monitor view drawn into a memory buffer: port names, which come
// from outside, shown without control characters and cut to whole
// characters; a note byte out of the note range shown as its number; and a
// paused view scrolled back past the oldest message stopping at the top.
#include "ui/midi_monitor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/dump.hpp"

namespace {

constexpr std::uint16_t kWidth = 80;

class ui_midi_monitor : public ::testing::Test {
 protected:
  void add(std::string source, std::vector<std::uint8_t> bytes) {
    auto& monitor = fixture_.state().ui.midi_monitor;
    if (!monitor.first_timestamp) monitor.first_timestamp = 0;
    monitor.log.push(midi::monitor::describe(std::move(source), next_time_us_, bytes));
    next_time_us_ += 1000;
  }

  // The drawn rows; row 0 is the status row, row 1 the column header and
  // the log starts at row 2.
  std::vector<std::string> rows(std::uint16_t height = 12) {
    tui::Buffer buffer = tui::Buffer::empty({0, 0, kWidth, height});
    ui::midi_monitor::draw_monitor(buffer, buffer.area(), fixture_.state());
    return tui::text_rows(buffer);
  }

  test_support::AppStateFixture fixture_;
  std::uint64_t next_time_us_ = 0;
};

TEST_F(ui_midi_monitor, PortNamesAreShownWithoutControlCharactersAndCutToWholeCharacters) {
  struct Case {
    std::string source;
    std::string shown;  // the PORT column, 18 columns wide
  };
  const std::vector<Case> cases = {
      {"velko-kbd:out", "velko-kbd:out     "},
      {"evil\x1b[2J\nname", "evil[2Jname       "},
      {"seventeen-bytes:x", "seventeen-bytes:x "},  // under 18 bytes: whole
      {"eighteen-bytes:out", "eighteen-bytes:o… "},
      {"\xc3\xbcmlaut-keyboard-port", "\xc3\xbcmlaut-keyboard…  "},  // 16 bytes end on a whole character
      {"abcdefghijklmno\xc3\xa9-x", "abcdefghijklmno…  "},            // byte 16 is inside "é": cut before it
  };
  for (const Case& c : cases) add(c.source, {0x90, 60, 100});
  const std::vector<std::string> drawn = rows();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(drawn[2 + i].substr(0, 9 + cases[i].shown.size()), "0.00" + std::to_string(i) + "    " + cases[i].shown)
        << "source " << ::testing::PrintToString(cases[i].source);
  }
}

TEST_F(ui_midi_monitor, ANoteByteOutOfTheNoteRangeShowsItsNumber) {
  add("velko-kbd:out", {0x90, 60, 100});
  add("velko-kbd:out", {0x90, 200, 7});  // a malformed message with a data byte of 200
  const std::vector<std::string> drawn = rows();
  EXPECT_NE(drawn[2].find("Note On   C4 v:100"), std::string::npos) << drawn[2];
  EXPECT_NE(drawn[3].find("Note On   200 v:7"), std::string::npos) << drawn[3];
}

TEST_F(ui_midi_monitor, APausedViewScrolledPastTheOldestMessageStopsAtTheTop) {
  for (std::uint8_t note = 0; note < 20; ++note) add("velko-kbd:out", {0x90, note, 1});
  auto& monitor = fixture_.state().ui.midi_monitor;
  monitor.paused = true;
  monitor.scroll = 500;
  const std::vector<std::string> drawn = rows(12);  // 9 log rows
  EXPECT_EQ(drawn[2].substr(0, 5), "0.000");
  EXPECT_EQ(drawn[10].substr(0, 5), "0.008");
  EXPECT_NE(drawn[11].find("PAUSED"), std::string::npos) << drawn[11];
}

}  // namespace
