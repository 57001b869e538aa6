// The pattern every file format follows: a record type with a read_json and
// a write_json beside it, written pretty and read back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace demo {

// The enumerator values serve as positions in kLoopStateNames, so a new state must go into both at
// the same place.
enum class LoopState : std::uint8_t { Empty, Stopped, Playing };
constexpr std::array<std::string_view, 3> kLoopStateNames{"Empty", "Stopped", "Playing"};

// C++ cannot overload by return type, so the unnamed Tag argument is what picks the reader for the
// wanted type.
core::Result<LoopState> read_json(const json::Node& node, json::Tag<LoopState>) {
  return json::read_unit_enum<LoopState>(node, kLoopStateNames);
}
void write_json(json::Writer& out, LoopState state) { json::write_unit_enum(out, state, kLoopStateNames); }

constexpr float kDefaultGain = 1.0f;

struct Pad {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> name;
  float gain = kDefaultGain;
  friend bool operator==(const Pad&, const Pad&) = default;
};

core::Result<Pad> read_json(const json::Node& node, json::Tag<Pad>) {
  Pad pad;
  json::Record record(node, "struct Pad");
  // A required key must be present, yet null is fine for path and name because they are optionals.
  // A missing gain leaves the 1.0 from Pad's initialiser, while a null gain is an error.
  record.required("path", pad.path).required("name", pad.name).optional("gain", pad.gain);
  // No step of the chain above is checked by itself; finish hands back either the filled record or
  // the error.
  return record.finish(std::move(pad));
}

void write_json(json::Writer& out, const Pad& pad) {
  out.begin_object();
  out.field("path", pad.path);
  out.field("name", pad.name);
  // JSON has no NaN or infinity, so gain is written through f32, which takes the default to write
  // in their place.
  out.key("gain").f32(pad.gain, kDefaultGain);
  out.end_object();
}

struct Session {
  std::vector<Pad> pads;
  LoopState state = LoopState::Empty;
  std::uint64_t duration_samples = 0;
  // Reading wants exactly three entries, with null for an unset one; [1, 2] is refused.
  std::array<std::optional<std::uint64_t>, 3> markers{};
  // Becomes a JSON object with the paths as its keys, in the sorted order of the map.
  std::map<std::filesystem::path, bool> chop_gates;
  std::optional<std::uint32_t> loop_source;
  friend bool operator==(const Session&, const Session&) = default;
};

core::Result<Session> read_json(const json::Node& node, json::Tag<Session>) {
  Session session;
  json::Record record(node, "struct Session");
  // With {"state": "Empty"} the error names duration_samples and not the absent pads, markers,
  // chop_gates or loop_source, which keep their initial values.
  record.optional("pads", session.pads)
      .required("state", session.state)
      .required("duration_samples", session.duration_samples)
      .optional("markers", session.markers)
      .optional("chop_gates", session.chop_gates)
      .optional("loop_source", session.loop_source);
  return record.finish(std::move(session));
}

void write_json(json::Writer& out, const Session& session) {
  // The order of these calls is the order of the keys in kSessionText, which is compared byte for
  // byte. Reading does not depend on it: some documents below put state before pads.
  out.begin_object();
  out.field("pads", session.pads);
  out.field("state", session.state);
  out.field("duration_samples", session.duration_samples);
  out.field("markers", session.markers);
  out.field("chop_gates", session.chop_gates);
  out.field("loop_source", session.loop_source);
  out.end_object();
}

}  // namespace demo

namespace {

// Covers quotes inside a path, a pad with nothing set, a null between two markers and an unset
// optional at the end.
const demo::Session kSession{
    .pads = {demo::Pad{"/samples/kick \"01\".wav", "Kick", 0.8f}, demo::Pad{}},
    .state = demo::LoopState::Playing,
    .duration_samples = 88200,
    .markers = {0, std::nullopt, 44100},
    .chop_gates = {{"/samples/snare.wav", true}},
    .loop_source = std::nullopt,
};

// The float 0.8f has to appear as 0.8, not as the longer 0.800000011920929 it becomes when widened
// to double.
constexpr std::string_view kSessionText = R"({
  "pads": [
    {
      "path": "/samples/kick \"01\".wav",
      "name": "Kick",
      "gain": 0.8
    },
    {
      "path": null,
      "name": null,
      "gain": 1.0
    }
  ],
  "state": "Playing",
  "duration_samples": 88200,
  "markers": [
    0,
    null,
    44100
  ],
  "chop_gates": {
    "/samples/snare.wav": true
  },
  "loop_source": null
})";

TEST(JsonRoundTrip, RecordWritesExactlyAndReadsBack) {
  const core::Result<std::string> text = json::to_pretty(kSession);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, kSessionText);

  const core::Result<demo::Session> back = json::from_text<demo::Session>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, kSession);

  // The compact text is made from the value read back, so a loss in any of the steps shows against
  // kSession.
  const core::Result<std::string> compact = json::to_compact(*back);
  ASSERT_TRUE(compact.has_value());
  EXPECT_EQ(json::from_text<demo::Session>(*compact), kSession);
}

TEST(JsonRoundTrip, NonFiniteValueComesBackAsTheDefault) {
  demo::Session session = kSession;
  // NaN compares unequal even to itself, so the test looks at the one field instead of the whole
  // session. The written text holds 1.0, and the 0.8 of kSession does not come back.
  session.pads[0].gain = std::numeric_limits<float>::quiet_NaN();
  const core::Result<std::string> text = json::to_pretty(session);
  ASSERT_TRUE(text.has_value());
  const core::Result<demo::Session> back = json::from_text<demo::Session>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->pads[0].gain, demo::kDefaultGain);
}

TEST(JsonRoundTrip, BadDocumentsAreRejectedWhole) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1. In {"state": "Empty"} the closing brace is character 18, where the
  // missing field is noticed; in the unknown enum name, column 21 is the closing quote of
  // "Recording". The part in brackets is the path to the value, absent for errors of the top-level
  // record.
  const std::vector<Case> cases = {
      {"duplicate key in a nested record",
       R"({"state": "Empty", "duration_samples": 0, "pads": [{"path": null, "name": null, "name": "x"}]})",
       "duplicate field `name` at line 1 column 86 (pads[0].name)"},
      {"missing field", R"({"state": "Empty"})", "missing field `duration_samples` at line 1 column 18"},
      {"unknown enum name", R"({"state": "Recording", "duration_samples": 0})",
       "unknown variant `Recording`, expected one of `Empty`, `Stopped`, `Playing` at line 1 column 21 (state)"},
      {"null where a number belongs", R"({"state": "Empty", "duration_samples": 0, "pads": [{"path": null, "name": null, "gain": null}]})",
       "invalid type: null, expected f32 at line 1 column 92 (pads[0].gain)"},
      {"negative frame count", R"({"state": "Empty", "duration_samples": -1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 41 (duration_samples)"},
      {"nine markers for three", R"({"state": "Empty", "duration_samples": 0, "markers": [1, 2]})",
       "invalid length 2, expected an array of length 3 at line 1 column 59 (markers)"},
      {"truncated file", R"({"state": "Empty", "duration_samples": 0, "pads": [{)", "EOF while parsing an object at line 1 column 52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<demo::Session> session = json::from_text<demo::Session>(c.text);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().message(), c.error);
  }
}

}  // namespace
