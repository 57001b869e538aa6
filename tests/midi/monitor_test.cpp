/*
 * Checks how raw MIDI bytes turn into monitor events, how note and controller numbers get display
 * names, which kinds a filter lets through, and how the event log bounds its length. The first
 * three tests call free functions and compare plain results. The log test builds its events
 * through the same describe call, from empty messages, so the timestamp alone tells them apart.
 */
#include "midi/monitor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using midi::monitor::MonitorKind;

TEST(midi_monitor_kinds, FirstByteGivesKindAndChannel) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    MonitorKind kind;
    std::optional<std::uint8_t> channel;
    std::uint8_t data1, data2;
  };
  // The low four bits of the first byte give the channel for first bytes below 0xF0: 0xBF is a
  // control change on channel 15. From 0xF0 up there is no channel. Data bytes missing from a
  // short message read as 0, and a longer one shows just its first two.
  const Case cases[] = {
      {{0x80, 60, 0}, MonitorKind::NoteOff, 0, 60, 0},
      {{0x99, 36, 0}, MonitorKind::NoteOn, 9, 36, 0},
      {{0xA1, 1, 2}, MonitorKind::PolyAftertouch, 1, 1, 2},
      {{0xBF, 74, 127}, MonitorKind::ControlChange, 15, 74, 127},
      {{0xC0, 5}, MonitorKind::ProgramChange, 0, 5, 0},
      {{0xD2, 9}, MonitorKind::ChannelAftertouch, 2, 9, 0},
      {{0xE0, 0, 64}, MonitorKind::PitchBend, 0, 0, 64},
      {{0xF8}, MonitorKind::Clock, std::nullopt, 0, 0},
      {{0xFA}, MonitorKind::Start, std::nullopt, 0, 0},
      {{0xFB}, MonitorKind::Continue, std::nullopt, 0, 0},
      {{0xFC}, MonitorKind::Stop, std::nullopt, 0, 0},
      {{0xFE}, MonitorKind::ActiveSensing, std::nullopt, 0, 0},
      {{0xF0, 1, 2, 3, 0xF7}, MonitorKind::SysEx, std::nullopt, 1, 2},
      {{0xF1, 3}, MonitorKind::Other, std::nullopt, 3, 0},
      {{0xFF}, MonitorKind::Other, std::nullopt, 0, 0},
      // A data byte first (running status) is Other but keeps a channel.
      {{0x45, 10}, MonitorKind::Other, 5, 10, 0},
  };
  for (const Case& c : cases) {
    const auto event = midi::monitor::describe("src", 7, c.bytes);
    SCOPED_TRACE(testing::Message() << "first byte " << int(c.bytes[0]));
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.channel, c.channel);
    EXPECT_EQ(event.status, c.bytes[0]);
    EXPECT_EQ(event.data1, c.data1);
    EXPECT_EQ(event.data2, c.data2);
  }
  // These numbers run against the order of the status bytes, where Continue (0xFB) comes before
  // Stop (0xFC), so sorting the enumerators by status breaks this.
  EXPECT_EQ(static_cast<int>(MonitorKind::Stop), 9);
  EXPECT_EQ(static_cast<int>(MonitorKind::Continue), 10);

  // With no first byte to read, status must fall back to 0 without a channel being derived from
  // it.
  const auto empty = midi::monitor::describe("src", 7, {});
  EXPECT_EQ(empty.kind, MonitorKind::Other);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.channel, std::nullopt);
}

TEST(midi_monitor_names, NoteNamesCoverZeroTo127) {
  // The octave is note / 12 - 1: 60 gives C4, and 127 = 10 * 12 + 7 gives G9.
  EXPECT_EQ(midi::monitor::note_name(0), "C-1");
  EXPECT_EQ(midi::monitor::note_name(11), "B-1");
  EXPECT_EQ(midi::monitor::note_name(36), "C2");
  EXPECT_EQ(midi::monitor::note_name(60), "C4");
  EXPECT_EQ(midi::monitor::note_name(61), "C#4");
  EXPECT_EQ(midi::monitor::note_name(127), "G9");
  EXPECT_EQ(midi::monitor::note_name(128), std::nullopt);
  EXPECT_EQ(midi::monitor::controller_name(74), "Cutoff");
  EXPECT_EQ(midi::monitor::controller_name(20), std::nullopt);
}

TEST(midi_monitor_filters, EachFilterListsItsKinds) {
  using midi::monitor::MonitorFilter;
  using midi::monitor::filter_shows;
  EXPECT_FALSE(filter_shows(MonitorFilter::Smart, MonitorKind::Clock));
  EXPECT_FALSE(filter_shows(MonitorFilter::Smart, MonitorKind::ActiveSensing));
  EXPECT_TRUE(filter_shows(MonitorFilter::Smart, MonitorKind::SysEx));
  EXPECT_TRUE(filter_shows(MonitorFilter::Notes, MonitorKind::NoteOff));
  EXPECT_FALSE(filter_shows(MonitorFilter::Notes, MonitorKind::ControlChange));
  EXPECT_TRUE(filter_shows(MonitorFilter::CCs, MonitorKind::ControlChange));
  EXPECT_FALSE(filter_shows(MonitorFilter::CCs, MonitorKind::NoteOn));
  EXPECT_TRUE(filter_shows(MonitorFilter::All, MonitorKind::Clock));
  EXPECT_EQ(midi::monitor::next_filter(MonitorFilter::All), MonitorFilter::Smart);
}

midi::monitor::MonitorEvent stamped(std::uint64_t timestamp) { return midi::monitor::describe("src", timestamp, {}); }

TEST(midi_monitor_log, KeepsTheNewest2000OldestFirst) {
  midi::monitor::MonitorLog log;
  // One push beyond the limit of 2000 drops timestamp 0, so index 0 holds 1.
  for (std::uint64_t i = 0; i < 2001; ++i) log.push(stamped(i));
  ASSERT_EQ(log.size(), 2000u);
  EXPECT_EQ(log[0].timestamp, 1u);
  EXPECT_EQ(log[1999].timestamp, 2000u);
  // After 4500 pushes in all, the oldest one kept is 4500 - 2000 = 2500.
  for (std::uint64_t i = 2001; i < 4500; ++i) log.push(stamped(i));
  EXPECT_EQ(log[0].timestamp, 2500u);
  EXPECT_EQ(log[1999].timestamp, 4499u);
  log.clear();
  EXPECT_TRUE(log.empty());
  log.push(stamped(9));
  EXPECT_EQ(log[0].timestamp, 9u);
}

}  // namespace
