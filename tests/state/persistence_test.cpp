/*
 * Tests how a session record becomes JSON text and is read back, first in memory and then as
 * state.json with its backup. Reading has two levels of strictness: a wrong type, a missing
 * required field or a repeated key rejects the whole text, while an unknown name or a slot number
 * out of range costs only that value and adds a note. Writing brings the per-channel lists to ten
 * slots and replaces what JSON cannot hold. The file tests then check that load tries the file,
 * the backup and the defaults in that order, and that a failed save leaves the old file.
 */
#include "state/persistence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "fs/derived_paths.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using state::ReadNotes;
using state::SavedLoop;
using state::SavedLoopState;
using state::SessionState;

// Read from the source tree and not from the temporary home. The comparison is byte for byte, so a
// change to the written format or to a default needs a new golden file.
std::string golden_default_state() {
  return test_support::read_file(stdfs::path(VELKO_SOURCE_DIR) / "tests/state/golden/default_state.json").value();
}

// Uses EXPECT because ASSERT macros need a function that returns void. After a failure the caller
// goes on with a default session, so later mismatches in the same test may only follow from the
// first one. The notes are copied out only when asked for.
SessionState read_ok(std::string_view text, ReadNotes* notes_out = nullptr) {
  ReadNotes notes;
  core::Result<SessionState> session = state::session_state_from_json(text, notes);
  EXPECT_TRUE(session.has_value()) << (session ? "" : session.error().full_message());
  if (notes_out != nullptr) *notes_out = notes;
  return session.value_or(SessionState{});
}

std::string write_ok(const SessionState& session) {
  core::Result<std::string> text = state::session_state_to_json(session);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().full_message());
  // A failed write yields empty text, which the reader rejects, so a test that chains the two
  // reports both.
  return text.value_or("");
}

// A path whose bytes are not UTF-8.
stdfs::path non_utf8(std::string_view prefix) { return stdfs::path(std::string(prefix) + "\xff\xfe.wav"); }

TEST(StatePersistenceWrite, DefaultStateIsTheGoldenText) {
  const std::string text = write_ok(SessionState{});
  EXPECT_EQ(text, golden_default_state());
  // The text ends at the closing brace, with no final newline.
  EXPECT_EQ(text.back(), '}');
}

TEST(StatePersistenceRead, EmptyObjectGivesTheMissingKeyDefaults) {
  const SessionState read = read_ok("{}");
  SessionState expected;
  expected.drum_pads.clear();  // a missing key is an empty list, unlike a new project's ten pads
  EXPECT_EQ(read, expected);
  // The two lists differ in length, but filled up to ten slots they are the same, so the rest of
  // the program sees equal pads.
  EXPECT_EQ(SessionState::drum_pads_array(read.drum_pads), SessionState::drum_pads_array(SessionState{}.drum_pads));
}

TEST(StatePersistenceRead, GoldenTextReadsBackAsTheDefaultState) {
  EXPECT_EQ(read_ok(golden_default_state()), SessionState{});
}

// Each of these texts is refused as a whole. The limits come from the field types: 256 does not
// fit u8, 128 does not fit i8, and 1.0 or 1e2 is no integer even though its value is whole. Chop
// markers must number exactly ten, with different messages for too few and too many. A repeated
// key is an error inside nested objects too.
TEST(StatePersistenceRead, RejectsMalformedDocuments) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view message;  // a fragment of the error
  };
  const Case kCases[] = {
      {"empty text", "", "EOF while parsing"},
      {"top level array", "[]", "invalid type: sequence, expected struct SessionState"},
      {"top level string", "\"state\"", "expected struct SessionState"},
      {"trailing characters", "{} x", "trailing characters"},
      {"repeated key", R"({"autoplay": true, "autoplay": false})", "duplicate field `autoplay`"},
      {"null for a flag", R"({"autoplay": null})", "invalid type: null, expected a boolean"},
      {"negative duck source", R"({"channel_duck_sources": [-1]})", "expected u64"},
      {"fractional duck source", R"({"channel_duck_sources": [2.5]})", "expected u64"},
      {"integral float for an unsigned field", R"({"session_loop_source": 1.0})", "floating point `1.0`"},
      {"exponent for an unsigned field", R"({"session_loop_source": 1e2})", "expected u64"},
      {"null inside a number list", R"({"channel_gains": [1.0, null]})", "invalid type: null, expected f32"},
      {"object where a list belongs", R"({"channel_pans": {}})", "expected a sequence"},
      {"nine chop markers", R"({"chop_overrides": {"/a.wav": {"markers": [1,2,3,4,5,6,7,8,9]}}})",
       "invalid length 9"},
      {"eleven chop markers",
       R"({"chop_overrides": {"/a.wav": {"markers": [1,2,3,4,5,6,7,8,9,10,11]}}})", "trailing characters"},
      {"loop without events", R"({"loops": [{"duration_samples": 0, "state": "Empty"}]})", "missing field `events`"},
      {"loop without state", R"({"loops": [{"events": [], "duration_samples": 0}]})", "missing field `state`"},
      {"negative loop length", R"({"loops": [{"events": [], "duration_samples": -5, "state": "Empty"}]})",
       "expected u64"},
      {"event pad beyond u8",
       R"({"loops": [{"events": [{"pad_index": 256, "timestamp_samples": 0, "velocity": 1}],
           "duration_samples": 10, "state": "Stopped"}]})",
       "expected u8"},
      {"repeated key in a loop", R"({"loops": [{"events": [], "events": [], "duration_samples": 0, "state": "Empty"}]})",
       "duplicate field `events`"},
      {"scene without a mask", R"({"scenes": [{"name": "A"}]})", "missing field `loop_mask`"},
      {"quantize without a swing", R"({"quantize_params": {"note_value": "Off", "shift_ticks": 0}})",
       "missing field `swing_percent`"},
      {"shift outside i8", R"({"quantize_params": {"note_value": "Off", "swing_percent": 50, "shift_ticks": 128}})",
       "expected i8"},
      {"stem number outside a project", R"({"channel_stems": [2]})", "expected string or map"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadNotes notes;
    const core::Result<SessionState> session = state::session_state_from_json(c.text, notes);
    ASSERT_FALSE(session.has_value());
    // Searches the full message, so the fragment may stand in the error itself or in the context
    // around it.
    EXPECT_NE(session.error().full_message().find(c.message), std::string::npos) << session.error().full_message();
  }
}

TEST(StatePersistenceRead, ErrorsNameTheLineAndColumn) {
  ReadNotes notes;
  // The flag with the wrong type stands on the second line of the text.
  const auto session = state::session_state_from_json("{\n  \"pad_jump\": 3\n}", notes);
  ASSERT_FALSE(session);
  EXPECT_NE(session.error().message().find("at line 2 column"), std::string::npos) << session.error().message();
}

// Values that only this entry can get wrong cost only that value, each with a note.
TEST(StatePersistenceRead, BadValuesFromTheFileCostOnlyThemselves) {
  struct Case {
    std::string_view name;
    std::string_view text;
    // The exact number of notes. Zero means the value is accepted or replaced silently.
    std::size_t notes;
    std::function<void(const SessionState&)> check;
  };
  // An unknown name normally falls back to the field's default and adds one note. A number too
  // large for float, a repeated path in a map and an unknown key are handled without a note. A
  // loop that has events but a length of 0 is replaced by an empty loop as a whole, so its Playing
  // state and its mute are lost as well.
  const Case kCases[] = {
      {"unknown sync name", R"({"channel_syncs": ["X2", "Bogus"]})", 1,
       [](const SessionState& s) {
         EXPECT_EQ(s.channel_syncs, (std::vector{mixer::SyncMultiple::X2, mixer::SyncMultiple::Off}));
       }},
      {"unknown stem name", R"({"channel_stems": ["Drums", "Kazoo"]})", 1,
       [](const SessionState& s) {
         EXPECT_EQ(s.channel_stems, (std::vector{audio::stems::StemType::Drums, audio::stems::StemType::All}));
       }},
      {"unknown colour name", R"({"channel_colors": ["Teal", "Chartreuse", null]})", 1,
       [](const SessionState& s) {
         // Only the unknown name adds a note; null is the valid way to say that a channel has no
         // colour.
         EXPECT_EQ(s.channel_colors,
                   (std::vector<std::optional<mixer::ChannelColor>>{mixer::ChannelColor::Teal, std::nullopt,
                                                                    std::nullopt}));
       }},
      {"unknown loop state", R"({"loops": [{"events": [], "duration_samples": 0, "state": "Recording"}]})", 1,
       [](const SessionState& s) { EXPECT_EQ(s.loops.at(0).state, SavedLoopState::Empty); }},
      {"unknown grid", R"({"quantize_params": {"note_value": "Note1_64", "swing_percent": 60, "shift_ticks": -3}})", 1,
       [](const SessionState& s) {
         // Only the grid falls back, to sixteenths; the swing of 60 and the shift of -3 from the
         // same object are kept.
         EXPECT_EQ(s.quantize_params, (loops::QuantizeParams{loops::NoteValue::Note1_16, 60, -3}));
       }},
      {"unknown after-behaviour", R"({"scenes": [{"loop_mask": [true,false,false,false,false,false,false,false,false,false],
            "after_behavior": "Loop"}]})",
       1, [](const SessionState& s) { EXPECT_EQ(s.scenes.at(0).after_behavior, scenes::SceneAfterBehavior::PlayNextScene); }},
      {"unknown when-loop-ends drops the entry", R"({"when_loop_ends_overrides": {"/a.wav": "keepplaying", "/b.wav": "KeepPlaying"}})",
       1,
       [](const SessionState& s) {
         // An override has no default to fall back to, so the whole entry is dropped. Names are
         // matched with their case, which is why "keepplaying" is unknown and "KeepPlaying" is
         // not.
         EXPECT_EQ(s.when_loop_ends_overrides,
                   (state::PerFileMap<types::WhenLoopEnds>{{"/b.wav", types::WhenLoopEnds::KeepPlaying}}));
       }},
      {"duck source and master slot of 10 or more", R"({"channel_duck_sources": [2, null, 10], "session_loop_source": 12})", 2,
       [](const SessionState& s) {
         // Slots run from 0 to 9. The 10 in the list and the 12 for the master slot each become
         // unset and add a note, while the null in the middle adds none.
         EXPECT_EQ(s.channel_duck_sources, (std::vector<std::optional<std::uint8_t>>{2, std::nullopt, std::nullopt}));
         EXPECT_EQ(s.session_loop_source, std::nullopt);
       }},
      {"events naming pad or chop 10 are dropped", R"({"loops": [{"events": [
            {"pad_index": 3, "timestamp_samples": 7, "velocity": 127, "chop_index": 9},
            {"pad_index": 10, "timestamp_samples": 8, "velocity": 127},
            {"pad_index": 1, "timestamp_samples": 9, "velocity": 127, "chop_index": 10}],
          "duration_samples": 100, "state": "Stopped"}]})",
       2,
       [](const SessionState& s) {
         // Of three events only the first survives: pad 3 and chop 9 are in range, while pad 10
         // and chop 10 are one past the end. Each dropped event adds its own note.
         ASSERT_EQ(s.loops.at(0).events.size(), 1u);
         EXPECT_EQ(s.loops[0].events[0], (loops::LoopEvent{3, 7, 127, 9, std::nullopt}));
       }},
      {"a loop with events and no length is empty", R"({"loops": [{"events": [
            {"pad_index": 3, "timestamp_samples": 7, "velocity": 127}],
          "duration_samples": 0, "state": "Playing", "muted": true}]})",
       1, [](const SessionState& s) { EXPECT_EQ(s.loops.at(0), SavedLoop{}); }},
      {"a number beyond the float range takes the default", R"({"channel_gains": [0.5, 1e39], "channel_hpfs": [-1e39]})", 0,
       [](const SessionState& s) {
         // 1e39 is valid JSON but larger than the greatest float, about 3.4e38. Each list falls
         // back to its own default: 1.0 for a gain and 20.0 for a high-pass filter.
         EXPECT_EQ(s.channel_gains, (std::vector<float>{0.5f, 1.0f}));
         EXPECT_EQ(s.channel_hpfs, (std::vector<float>{20.0f}));
       }},
      {"a lower-case sample type is kept for the restore to skip", R"({"sample_type_overrides": {"/k.wav": "kick"}})", 0,
       [](const SessionState& s) { EXPECT_EQ(s.sample_type_overrides.at("/k.wav"), "kick"); }},
      {"a path named twice keeps the later value", R"({"loop_mode_overrides": {"/a.wav": true, "/a.wav": false}})", 0,
       [](const SessionState& s) { EXPECT_EQ(s.loop_mode_overrides, (state::PerFileMap<bool>{{"/a.wav", false}})); }},
      {"a capitalised key is another key", R"({"Autoplay": false, "Unknown": {"a": [1, {"b": null}]}})", 0,
       [](const SessionState& s) { EXPECT_TRUE(s.autoplay); }},
      {"lists of any length", R"({"mixer_volumes": [1, 0.5], "channel_hpfs": [1,2,3,4,5,6,7,8,9,10,11,12]})", 0,
       [](const SessionState& s) {
         // Reading keeps the length it finds; lists are brought to ten slots when the session is
         // written.
         EXPECT_EQ(s.mixer_volumes, (std::vector<float>{1.0f, 0.5f}));
         EXPECT_EQ(s.channel_hpfs.size(), 12u);
       }},
      {"older scene with a repeat count", R"({"scenes": [{"loop_mask": [false,false,false,false,false,false,false,false,false,false],
            "auto_advance": 4, "repeats": 2, "after_behavior": "Stop"}]})",
       0,
       [](const SessionState& s) {
         // The older auto_advance count takes precedence over both newer fields: its 4 replaces
         // the repeats of 2, and the behaviour becomes PlayNextScene although the text says Stop.
         EXPECT_EQ(s.scenes.at(0).after_behavior, scenes::SceneAfterBehavior::PlayNextScene);
         EXPECT_EQ(s.scenes[0].repeats, 4);
       }},
      {"null optional fields", R"({"last_directory": null, "loops": [{"events": [], "duration_samples": 0,
            "state": "Stopped", "loop_quantize_params": null}]})",
       0,
       [](const SessionState& s) {
         EXPECT_EQ(s.last_directory, std::nullopt);
         EXPECT_EQ(s.loops.at(0).loop_quantize_params, std::nullopt);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReadNotes notes;
    const SessionState session = read_ok(c.text, &notes);
    EXPECT_EQ(notes.size(), c.notes) << (notes.empty() ? "" : notes.front());
    c.check(session);
  }
}

TEST(StatePersistenceRead, NotesNameThePathAndTheValue) {
  ReadNotes notes;
  read_ok(R"({"channel_syncs": ["Off", "Bogus"]})", &notes);
  ASSERT_EQ(notes.size(), 1u);
  // The index in a note counts from zero, so the second entry is [1].
  EXPECT_EQ(notes[0], "Unknown channel_syncs[1] \"Bogus\", using Off");
}

// This overload logs the notes itself, and only after the whole text has been read. In the second
// text the bad name comes before the bad flag, yet nothing is logged: the session is rejected, so
// a warning about a replaced value would mislead.
TEST(StatePersistenceRead, TheLoggingReaderWarnsOnlyForAReadableText) {
  logging::CaptureSink capture;
  ASSERT_TRUE(state::session_state_from_json(R"({"channel_syncs": ["Bogus"]})"));
  EXPECT_TRUE(capture.has(logging::Level::Warn, "Unknown channel_syncs[0] \"Bogus\", using Off"));

  capture.clear();
  EXPECT_FALSE(state::session_state_from_json(R"({"channel_syncs": ["Bogus"], "autoplay": 1})"));
  EXPECT_TRUE(capture.at_or_above(logging::Level::Warn).empty());
}

// The writer fills short lists with the key's default and cuts long ones, so files have ten slots
// whatever the record holds. Two volumes gain eight entries of 1.0, twelve filters and twelve
// scenes are cut to ten, and cleared loops come back as the default loops.
TEST(StatePersistenceWrite, TenSlotsInEveryListWhateverTheRecordHolds) {
  SessionState session;
  session.mixer_volumes = {1.0f, 0.5f};
  session.channel_hpfs.assign(12, 100.0f);
  session.channel_syncs = {mixer::SyncMultiple::X2};
  session.drum_pads = {state::SavedPad{"/k.wav", "Kick"}};
  session.loops.clear();
  session.scenes.resize(12);

  const SessionState back = read_ok(write_ok(session));
  EXPECT_EQ(back.mixer_volumes, (std::vector<float>{1.0f, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(back.channel_hpfs, std::vector<float>(10, 100.0f));
  EXPECT_EQ(back.channel_syncs.front(), mixer::SyncMultiple::X2);
  EXPECT_EQ(back.channel_syncs.size(), 10u);
  ASSERT_EQ(back.drum_pads.size(), 10u);
  EXPECT_EQ(back.drum_pads[0], (state::SavedPad{"/k.wav", "Kick"}));
  EXPECT_EQ(back.drum_pads[9], state::SavedPad{});
  EXPECT_EQ(back.loops, state::default_loops());
  EXPECT_EQ(back.scenes.size(), 10u);
}

TEST(StatePersistenceWrite, ValuesThatAreNotFiniteWriteTheKeysDefault) {
  SessionState session;
  session.channel_gains[0] = std::numeric_limits<float>::infinity();
  session.channel_pitches[3] = std::numeric_limits<float>::quiet_NaN();
  session.channel_duck_thresholds[9] = -std::numeric_limits<float>::infinity();

  const SessionState back = read_ok(write_ok(session));
  EXPECT_EQ(back.channel_gains[0], 1.0f);
  EXPECT_EQ(back.channel_pitches[3], 0.0f);
  EXPECT_EQ(back.channel_duck_thresholds[9], 0.05f);
}

TEST(StatePersistenceWrite, LoopsLeaveOutEmptyQuantizeAndMuteLists) {
  SavedLoop loop;
  loop.events = {loops::LoopEvent{2, 100, 127, std::nullopt, 90}};
  loop.duration_samples = 88200;
  loop.state = SavedLoopState::Playing;
  SessionState session;
  session.loops[0] = loop;
  const std::string text = write_ok(session);

  // The search covers the whole text, so the untouched default loops must leave these keys out
  // too.
  EXPECT_EQ(text.find("loop_quantize_params"), std::string::npos);
  EXPECT_EQ(text.find("track_quantize_params"), std::string::npos);
  EXPECT_EQ(text.find("track_muted"), std::string::npos);

  loop.loop_quantize_params = loops::QuantizeParams{loops::NoteValue::Note1_8, 66, -2};
  // The per-track lists hold ten entries, one for each pad, and one set entry is enough for the
  // list to be written. The unset neighbours must come back as unset.
  loop.track_quantize_params.assign(10, std::nullopt);
  loop.track_quantize_params[4] = loops::QuantizeParams{};
  loop.track_muted.assign(10, false);
  loop.track_muted[1] = true;
  session.loops[0] = loop;
  const SessionState back = read_ok(write_ok(session));
  EXPECT_EQ(back.loops[0], loop);
}

// Sets fields to values that differ from their defaults, because a field lost by the writer or the
// reader would otherwise read back as equal. A new field needs such a value here. The texts also
// cover quotes, a line break and a non-ASCII map key, and the zero repeats check that 0 is not
// taken for a missing value.
TEST(StatePersistenceWrite, AFullSessionRoundTrips) {
  SessionState session;
  session.last_directory = "/samples/drums";
  session.autoplay = false;
  session.drum_pads[3] = {"/samples/Kick \"01\".wav", "Kick\n01"};
  session.sample_type_overrides = {{"/s/a.wav", "SNARE"}};
  session.loop_mode_overrides = {{"/s/b.wav", true}};
  session.trim_overrides = {{"/s/c.wav", trim::TrimPoints{}}, {"/s/d.wav", trim::TrimPoints{10, 20}}};
  trim::ChopMarkers chops;
  chops.markers[2] = 0;
  session.chop_overrides = {{"/s/e.wav", chops}};
  session.when_loop_ends_overrides = {{"/s/f.wav", types::WhenLoopEnds::KeepPlaying}};
  session.chop_gate_overrides = {{"/s/ü.wav", false}};
  session.channel_duck_sources[5] = 9;
  session.channel_colors[1] = mixer::ChannelColor::Gray;
  session.channel_names[2] = "Bass";
  session.channel_stems[7] = audio::stems::StemType::DrumsBass;
  session.channel_solos[0] = true;
  session.channel_duck_attacks[4] = 0.1f;
  session.session_loop_source = 3;
  session.scenes[1].name = "Drop";
  session.scenes[1].loop_mask[9] = true;
  session.scenes[1].repeats = 0;
  session.current_project_path = "/p/x.velko";
  session.current_project_name = "x";

  EXPECT_EQ(read_ok(write_ok(session)), session);
}

// JSON text must be UTF-8, so such a path cannot be written, but it must not stop the save. A pad
// is emptied together with its name, a map entry is dropped, and the project name stays although
// its path is gone. The four bad paths give four warnings.
TEST(StatePersistenceWrite, PathsThatAreNotUtf8AreLeftOutAndTheRestIsSaved) {
  logging::CaptureSink capture;
  SessionState session;
  session.last_directory = non_utf8("/dir");
  session.current_project_path = non_utf8("/project");
  session.current_project_name = "kept";
  session.drum_pads[0] = {non_utf8("/pad"), "Pad"};
  session.drum_pads[1] = {"/fine.wav", "Fine"};
  session.loop_mode_overrides = {{non_utf8("/map"), true}, {"/map/ok.wav", true}};

  const SessionState back = read_ok(write_ok(session));
  EXPECT_EQ(back.last_directory, std::nullopt);
  EXPECT_EQ(back.current_project_path, std::nullopt);
  EXPECT_EQ(back.current_project_name, "kept");
  EXPECT_EQ(back.drum_pads[0], state::SavedPad{});
  EXPECT_EQ(back.drum_pads[1], (state::SavedPad{"/fine.wav", "Fine"}));
  EXPECT_EQ(back.loop_mode_overrides, (state::PerFileMap<bool>{{"/map/ok.wav", true}}));
  const auto warnings = capture.at_or_above(logging::Level::Warn);
  ASSERT_EQ(warnings.size(), 4u);
  for (const auto& warning : warnings) {
    EXPECT_NE(warning.message.find("path contains invalid UTF-8 characters"), std::string::npos) << warning.message;
  }
}

TEST(StatePersistenceSlots, TenSlotsTakeTheFirstTenAndFillTheRest) {
  EXPECT_EQ(state::ten_slots(std::vector<float>{1.0f, 0.5f}, 1.0f),
            (std::array<float, 10>{1.0f, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(state::ten_slots(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1),
            (std::array<int, 10>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // vector<bool> hands out proxy objects instead of references to bool, so it gets a check of its
  // own.
  EXPECT_EQ(state::ten_slots(std::vector<bool>{true}, false)[0], true);

  const auto one = SessionState::drum_pads_array({state::SavedPad{"/a.wav", std::nullopt}});
  EXPECT_EQ(one[0].path, stdfs::path("/a.wav"));
  EXPECT_EQ(one[1], state::SavedPad{});
  // Index 9 is the last slot that is kept; the pad at index 10 falls away.
  std::vector<state::SavedPad> twelve(12);
  twelve[9].name = "tenth";
  twelve[10].name = "eleventh";
  EXPECT_EQ(SessionState::drum_pads_array(twelve)[9].name, "tenth");
}

class StatePersistenceFile : public ::testing::Test {
 protected:
  test_support::TempHome home_;
  // Must stay after home_: members are built in the order of declaration, and this path has to be
  // looked up once the temporary home is in place.
  stdfs::path path_ = SessionState::config_path().value();
};

TEST_F(StatePersistenceFile, SavesAndLoadsStateJsonInTheConfigurationFolder) {
  EXPECT_EQ(path_.filename(), "state.json");
  SessionState session;
  session.pad_jump = false;
  ASSERT_TRUE(session.save());
  EXPECT_EQ(test_support::read_file(path_), write_ok(session));
  // There was no earlier file, so the first save has nothing to keep as a backup.
  EXPECT_FALSE(stdfs::exists(fs::backup_path(path_)));
  EXPECT_EQ(SessionState::load(), session);

  session.autoplay = false;
  ASSERT_TRUE(session.save());
  EXPECT_EQ(SessionState::load(), session);
  // The second save keeps the previous state.json as the backup, and that copy must still read as
  // a session.
  ASSERT_TRUE(stdfs::exists(fs::backup_path(path_)));
  EXPECT_FALSE(read_ok(*test_support::read_file(fs::backup_path(path_))).pad_jump);
}

TEST_F(StatePersistenceFile, ACorruptPrimaryFallsBackToTheBackupThenToTheDefaults) {
  SessionState saved;
  saved.autoplay = false;
  test_support::write_file(fs::backup_path(path_), write_ok(saved));
  // The repeated key makes the session reader refuse this text, so load goes on to the backup. The
  // backup differs from the defaults in autoplay, which shows that it was really used.
  test_support::write_file(path_, R"({"autoplay": true, "autoplay": true})");
  EXPECT_EQ(SessionState::load(), saved);

  test_support::write_file(fs::backup_path(path_), "{");
  EXPECT_EQ(SessionState::load(), SessionState{});
}

// Before a save turns the current file into the backup, the file has to pass the session reader.
// Checking only for valid JSON would let this file replace the one good copy.
TEST_F(StatePersistenceFile, AFileTheSessionReaderRejectsIsNotKeptAsTheBackup) {
  const std::string good_backup = write_ok(SessionState{});
  test_support::write_file(fs::backup_path(path_), good_backup);
  test_support::write_file(path_, R"({"autoplay": null})");  // JSON, but no session

  ASSERT_TRUE(SessionState{}.save());
  EXPECT_EQ(test_support::read_file(fs::backup_path(path_)), good_backup);
}

// The new text reaches its place only by a rename, so when that step fails the old bytes are still
// there. The system's error code is passed on to the caller.
TEST_F(StatePersistenceFile, AFailedWriteLeavesTheOldFile) {
  const std::string old = write_ok(SessionState{});
  test_support::write_file(path_, old);
  test_support::FaultyFileSystem files;
  files.fail(test_support::FaultyFileSystem::Op::Rename, test_support::permission_denied());
  SessionState changed;
  changed.autoplay = false;

  const core::Result<void> saved = changed.save(files);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().has_os_errno(EACCES));
  EXPECT_EQ(test_support::read_file(path_), old);
}

// Loading without a home is no error and gives a default session, but saving has to report one,
// because otherwise the user's changes would be lost without a word.
TEST(StatePersistenceNoHome, NoPathMeansDefaultsAndASaveError) {
  test_support::TempHome home(test_support::TempHome::Home::Unset);
  EXPECT_EQ(SessionState::config_path(), std::nullopt);
  EXPECT_EQ(SessionState::load(), SessionState{});
  const core::Result<void> saved = SessionState{}.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Could not determine config path");
}

}  // namespace
