/*
 * Feeds JSON texts through the loop readers and compares each result with an expected value, where
 * an empty optional means the text must be rejected. Events go straight through json::from_text,
 * while quantize parameters are parsed into a document first and then read with a list of notes,
 * which records input that was tolerated instead of refused. The write tests compare exact compact
 * text, so key order and explicit nulls are part of what they fix.
 */
#include <gtest/gtest.h>

#include "json/document.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "loops/quantize.hpp"
#include "loops/state.hpp"

namespace {

using loops::LoopEvent;
using loops::NoteValue;
using loops::QuantizeParams;

// A syntax error and a refused value both come back as a failed result, so the table below can't
// tell them apart. Only a text that parses reaches the reader and can add to the notes.
core::Result<QuantizeParams> read_params(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  return loops::read_quantize_params(json::Node(*document), notes);
}

TEST(LoopsEventJson, ObjectAndArrayForms) {
  struct Case {
    std::string_view text;
    std::optional<LoopEvent> event;  // none: rejected
  };
  // An absent optional key and an explicit null both read as empty, and an unknown key such as x
  // is skipped. A repeated key, a missing required key or the number 1.0 for an integer rejects
  // the whole event. The array form passes with three or five items and fails with two or six.
  const Case kCases[] = {
      {R"({"pad_index": 2, "timestamp_samples": 44100, "velocity": 127})", LoopEvent{2, 44100, 127, {}, {}}},
      {R"({"pad_index": 2, "timestamp_samples": 1, "velocity": 9, "chop_index": null, "original_timestamp_samples": 3})",
       LoopEvent{2, 1, 9, {}, 3}},
      {R"({"velocity": 1, "pad_index": 0, "timestamp_samples": 0, "chop_index": 4, "x": [1]})", LoopEvent{0, 0, 1, 4, {}}},
      {"[3, 10, 100]", LoopEvent{3, 10, 100, {}, {}}},
      {"[3, 10, 100, 2, 9]", LoopEvent{3, 10, 100, 2, 9}},
      {"[3, 10]", std::nullopt},
      {"[3, 10, 100, 2, 9, 1]", std::nullopt},
      {R"({"pad_index": 2, "velocity": 127})", std::nullopt},
      {R"({"pad_index": 2, "pad_index": 2, "timestamp_samples": 1, "velocity": 1})", std::nullopt},
      {R"({"pad_index": 2, "timestamp_samples": 1.0, "velocity": 1})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const core::Result<LoopEvent> event = json::from_text<LoopEvent>(c.text);
    ASSERT_EQ(event.has_value(), c.event.has_value()) << (event ? "" : event.error().full_message());
    if (event) {
      EXPECT_EQ(*event, *c.event);
    }
  }
}

TEST(LoopsEventJson, WritesAllFiveKeys) {
  EXPECT_EQ(json::to_compact(LoopEvent{1, 2, 127, {}, {}}).value(),
            R"({"pad_index":1,"timestamp_samples":2,"velocity":127,"chop_index":null,"original_timestamp_samples":null})");
}

TEST(LoopsQuantizeJson, ParamsInBothFormsWithAllThreeKeysRequired) {
  struct Case {
    std::string_view text;
    std::optional<QuantizeParams> params;
    std::size_t notes = 0;
  };
  // An unknown grid name still gives usable parameters, equal to the default ones, at the cost of
  // one note; numbers outside the 8-bit ranges fail instead. A swing of 255 is kept as read, not
  // clamped.
  const Case kCases[] = {
      {R"({"note_value": "Note1_8", "swing_percent": 66, "shift_ticks": -128})", QuantizeParams{NoteValue::Note1_8, 66, -128}},
      {R"(["Off", 255, 127])", QuantizeParams{NoteValue::Off, 255, 127}},
      {R"({"note_value": {"Triplet1_16": null}, "swing_percent": 0, "shift_ticks": 0})",
       QuantizeParams{NoteValue::Triplet1_16, 0, 0}},
      {R"({"note_value": "Note1_64", "swing_percent": 50, "shift_ticks": 0})", QuantizeParams{}, 1},
      {R"({"note_value": "Off", "swing_percent": 50})", std::nullopt},
      {R"({"note_value": "Off", "swing_percent": 256, "shift_ticks": 0})", std::nullopt},
      {R"({"note_value": "Off", "swing_percent": 50, "shift_ticks": -129})", std::nullopt},
      {R"({"note_value": {"Off": 1}, "swing_percent": 50, "shift_ticks": 0})", std::nullopt},
      {R"({"note_value": 3, "swing_percent": 50, "shift_ticks": 0})", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    state::ReadNotes notes;
    const core::Result<QuantizeParams> params = read_params(c.text, notes);
    ASSERT_EQ(params.has_value(), c.params.has_value()) << (params ? "" : params.error().full_message());
    if (params) {
      EXPECT_EQ(*params, *c.params);
    }
    // Checked for rejected texts too: a failed read leaves no note behind.
    EXPECT_EQ(notes.size(), c.notes);
  }
}

TEST(LoopsQuantizeJson, WritesTheThreeKeysInOrder) {
  EXPECT_EQ(json::to_compact(QuantizeParams{NoteValue::Triplet1_32, 75, -5}).value(),
            R"({"note_value":"Triplet1_32","swing_percent":75,"shift_ticks":-5})");
}

// Here an unknown name is an error, not a note with a default, and letter case counts.
TEST(LoopsQuantizeJson, TheStrictGridReaderRejectsUnknownNames) {
  EXPECT_EQ(json::from_text<NoteValue>(R"("Note1_4")").value(), NoteValue::Note1_4);
  EXPECT_FALSE(json::from_text<NoteValue>(R"("note1_4")"));
}

}  // namespace
