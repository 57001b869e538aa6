/*
 * Checks the table that ties MIDI controls to actions, its JSON form, and the order and texts in
 * which its entries are listed. A control has at most one action and an action at most one
 * control, so a new binding can displace two old ones. JSON text is parsed first and then turned
 * into a table: broken structure fails the whole read, while a well-formed pair that cannot be
 * used is dropped and noted. Expected tables are built through the same set() that the tests
 * exercise, so the order of their pairs matters when two of them clash.
 */
#include "midi/mapping.hpp"

#include <gtest/gtest.h>

#include "json/document.hpp"
#include "json/write.hpp"

namespace {

using midi::MappableAction;
using midi::MidiControl;
using midi::MidiMappingTable;
using midi::MidiMessageType;

// The fields are channel, message type and number. Channels count from 0 here and from 1 in texts,
// so the 9 of kCc1 reads as channel 10.
constexpr MidiControl kNote36{0, MidiMessageType::NoteOn, 36};
constexpr MidiControl kNote37{0, MidiMessageType::NoteOn, 37};
constexpr MidiControl kCc1{9, MidiMessageType::ControlChange, 1};

// Two stages can fail, the JSON syntax and the meaning of the list, and both come back as the one
// error. The document stays alive in this function while the node made from it is read. Pairs left
// out do not fail the result; they are added to the caller's notes.
core::Result<MidiMappingTable> read(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  return midi::read_mapping_table(json::Node(*document), notes);
}

// Sets the pairs in list order, so a later pair displaces an earlier one with the same control or
// action.
MidiMappingTable table_of(std::initializer_list<std::pair<MidiControl, MappableAction>> pairs) {
  MidiMappingTable table;
  for (const auto& [control, action] : pairs) table.set(control, action);
  return table;
}

TEST(midi_mapping_table, SetKeepsOneControlPerAction) {
  MidiMappingTable table;
  // Pad 1 moves from note 36 to note 37; the second call must also remove the old control, or two
  // controls would drive one pad.
  table.set(kNote36, midi::PadAction{1});
  table.set(kNote37, midi::PadAction{1});
  EXPECT_EQ(table, table_of({{kNote37, midi::PadAction{1}}}));

  // Now the control is the one reused: note 37 loses its pad and gets the loop slot. Transport
  // then moves from kCc1 to note 36, so two entries remain of the five calls.
  table.set(kNote37, midi::LoopSlotAction{1});
  table.set(kCc1, midi::TransportAction{});
  table.set(kNote36, midi::TransportAction{});
  EXPECT_EQ(table, table_of({{kNote37, midi::LoopSlotAction{1}}, {kNote36, midi::TransportAction{}}}));
}

// A control may be an object with its keys in free order or a plain list of three values, and
// unknown keys are ignored. A variant without data may be a bare string or an object holding null;
// a pad chop may be a list or an object.
TEST(midi_mapping_json, ReadsEveryFormOfControlsAndActions) {
  state::ReadNotes notes;
  const auto table = read(R"([
      [{"channel": 0, "message_type": "NoteOn", "number": 36}, {"Pad": 0}],
      [[9, "ControlChange", 1], "Transport"],
      [{"number": 40, "channel": 2, "message_type": {"NoteOn": null}, "extra": 1}, {"LoopSlot": 9}],
      [{"channel": 3, "message_type": "NoteOn", "number": 41}, {"SceneSlot": 0}],
      [{"channel": 4, "message_type": "NoteOn", "number": 42}, {"PadChop": [1, 9]}],
      [{"channel": 5, "message_type": "NoteOn", "number": 43}, {"PadChop": {"pad": 2, "chop": 0}}],
      [{"channel": 6, "message_type": "NoteOn", "number": 44}, {"Transport": null}]
    ])",
                          notes);
  ASSERT_TRUE(table) << table.error().full_message();
  // An ignored key and a displaced Transport are not worth a note.
  EXPECT_TRUE(notes.empty());
  // Seven pairs give six entries: the second pair's control is gone because the last pair takes
  // over its action.
  EXPECT_EQ(*table, table_of({
                        {kNote36, midi::PadAction{0}},
                        {{2, MidiMessageType::NoteOn, 40}, midi::LoopSlotAction{9}},
                        {{3, MidiMessageType::NoteOn, 41}, midi::SceneSlotAction{0}},
                        {{4, MidiMessageType::NoteOn, 42}, midi::PadChopAction{1, 9}},
                        {{5, MidiMessageType::NoteOn, 43}, midi::PadChopAction{2, 0}},
                        {{6, MidiMessageType::NoteOn, 44}, midi::TransportAction{}},  // the later Transport wins
                    }));
}

// The left-out pairs are well formed but name an unknown message type or action, or an index out
// of range. Pad 10 is dropped while pad 9 stays, which marks the upper limit.
TEST(midi_mapping_json, PairsThisVersionCannotUseAreLeftOut) {
  state::ReadNotes notes;
  const auto table = read(R"([
      [{"channel": 0, "message_type": "PitchBend", "number": 1}, {"Pad": 0}],
      [{"channel": 0, "message_type": "NoteOn", "number": 2}, {"Stem": 1}],
      [{"channel": 0, "message_type": "NoteOn", "number": 3}, {"Pad": 10}],
      [{"channel": 0, "message_type": "NoteOn", "number": 4}, {"PadChop": [1, 12]}],
      [{"channel": 0, "message_type": "NoteOn", "number": 5}, {"SceneSlot": 255}],
      [{"channel": 0, "message_type": "NoteOn", "number": 6}, {"Pad": 9}]
    ])",
                          notes);
  ASSERT_TRUE(table) << table.error().full_message();
  EXPECT_EQ(*table, table_of({{{0, MidiMessageType::NoteOn, 6}, midi::PadAction{9}}}));
  // One note for each pair left out: five of the six.
  EXPECT_EQ(notes.size(), 5u);
}

// The line between an error and a dropped pair is the type: 256 and -1 do not fit an unsigned byte
// and fail the read, whereas a pad of 10 fits and would only be noted. Missing, doubled or surplus
// parts also fail it.
TEST(midi_mapping_json, MalformedListsAreErrors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case kCases[] = {
      {R"([[{"channel": 0, "message_type": "NoteOn"}, "Transport"]])", "missing field `number`"},
      {R"([[{"channel": 0, "channel": 1, "message_type": "NoteOn", "number": 1}, "Transport"]])",
       "duplicate field `channel`"},
      {R"([[{"channel": 256, "message_type": "NoteOn", "number": 1}, "Transport"]])", "expected u8"},
      {R"([[{"channel": 0, "message_type": "NoteOn", "number": 1}]])", "invalid length 1"},
      {R"([[{"channel": 0, "message_type": "NoteOn", "number": 1}, {"Pad": 1}, 3]])", "trailing characters"},
      {R"([[{"channel": 0, "message_type": "NoteOn", "number": 1}, "Pad"]])", "unit variant"},
      {R"([[{"channel": 0, "message_type": "NoteOn", "number": 1}, {"Pad": -1}]])", "expected u8"},
      {R"([[{"channel": 0, "message_type": "NoteOn", "number": 1}, {"PadChop": [1]}]])", "invalid length"},
      {R"({"a": 1})", "expected a sequence"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    state::ReadNotes notes;
    const auto table = read(c.text, notes);
    ASSERT_FALSE(table);
    // Looks for a part of the text, so the full message may hold more around it.
    EXPECT_NE(table.error().full_message().find(c.message), std::string::npos) << table.error().full_message();
  }
}

TEST(midi_mapping_json, WritesPairsOrderedByControl) {
  // Inserted in another order than written: the text must not depend on it.
  const MidiMappingTable table = table_of({{kCc1, midi::PadChopAction{3, 4}},
                                           {kNote37, midi::TransportAction{}},
                                           {kNote36, midi::SceneSlotAction{2}}});
  // Channel 0 comes before channel 9, and within channel 0 note 36 comes before note 37. Although
  // the reader takes several forms, the writer uses one: objects for controls, a bare string for
  // Transport and a list for a pad chop.
  EXPECT_EQ(json::to_compact(table).value(),
            R"([[{"channel":0,"message_type":"NoteOn","number":36},{"SceneSlot":2}],)"
            R"([{"channel":0,"message_type":"NoteOn","number":37},"Transport"],)"
            R"([{"channel":9,"message_type":"ControlChange","number":1},{"PadChop":[3,4]}]])");
}

}  // namespace

namespace {

TEST(midi_mapping_table_queries, SortedEntriesListTransportPadsWithTheirChopsLoopsThenScenes) {
  // The control numbers run from 1 to 8 against the wanted order, so sorting by control instead of
  // by action would show at once.
  const MidiMappingTable table = table_of({
      {MidiControl{0, MidiMessageType::NoteOn, 1}, midi::SceneSlotAction{0}},
      {MidiControl{0, MidiMessageType::NoteOn, 2}, midi::LoopSlotAction{3}},
      {MidiControl{0, MidiMessageType::NoteOn, 3}, midi::PadAction{3}},
      {MidiControl{0, MidiMessageType::NoteOn, 4}, midi::PadChopAction{2, 4}},
      {MidiControl{0, MidiMessageType::NoteOn, 5}, midi::PadAction{2}},
      {MidiControl{0, MidiMessageType::NoteOn, 6}, midi::PadChopAction{2, 0}},
      {MidiControl{0, MidiMessageType::NoteOn, 7}, midi::TransportAction{}},
      {MidiControl{0, MidiMessageType::NoteOn, 8}, midi::LoopSlotAction{0}},
  });
  std::vector<std::string> labels;
  for (const auto& [control, action] : table.sorted_entries()) labels.push_back(midi::action_label(action));
  // Chops follow their own pad, not all pads: both chops of pad index 2 stand before pad index 3.
  // Within a pad they go by chop index, 0 before 4, and the labels show them as 1 and 5.
  EXPECT_EQ(labels, (std::vector<std::string>{"Transport (Play/Stop)", "Pad 3", "Pad 3 Chop 1", "Pad 3 Chop 5",
                                              "Pad 4", "Loop 1", "Loop 4", "Scene 1"}));
}

TEST(midi_mapping_table_queries, ControlForActionAndRemoveByControl) {
  MidiMappingTable table = table_of({{kNote36, midi::PadAction{0}}, {kCc1, midi::PadChopAction{0, 9}}});
  // The search compares the whole action, so chop 9 of pad 0 is found while chop 8 of the same pad
  // gives no control.
  EXPECT_EQ(table.control_for_action(midi::PadChopAction{0, 9}), kCc1);
  EXPECT_EQ(table.control_for_action(midi::PadChopAction{0, 8}), std::nullopt);
  table.remove_by_control(kNote36);
  table.remove_by_control(kNote37);  // not bound: nothing happens
  EXPECT_EQ(table, table_of({{kCc1, midi::PadChopAction{0, 9}}}));
}

// Channels, loops and scenes show their index plus one. Pads and chops do so too, except that
// index 9 shows as 0, like the last key of a keyboard's number row: pad index 1 with chop index 9
// reads "Pad 2 Chop 0".
TEST(midi_mapping_table_queries, TextForms) {
  EXPECT_EQ(midi::control_text(MidiControl{9, MidiMessageType::NoteOn, 36}), "Note 36 ch 10");
  EXPECT_EQ(midi::control_text(MidiControl{0, MidiMessageType::ControlChange, 7}), "CC 7 ch 1");
  // A settings file may hold any channel up to 255; the text counts past 255.
  EXPECT_EQ(midi::control_text(MidiControl{255, MidiMessageType::NoteOn, 1}), "Note 1 ch 256");
  EXPECT_EQ(midi::action_label(midi::PadAction{9}), "Pad 0");
  EXPECT_EQ(midi::action_label(midi::LoopSlotAction{0}), "Loop 1");
  EXPECT_EQ(midi::action_label(midi::SceneSlotAction{4}), "Scene 5");
  EXPECT_EQ(midi::action_label(midi::PadChopAction{1, 9}), "Pad 2 Chop 0");
}

}  // namespace
