/*
 * Reads scenes from JSON text and writes one back to text. The reading tests go through read(),
 * which parses the text and hands the root node to read_saved_scene, and a failure in either step
 * comes back as a failed result. Problems that don't stop the read are collected in the notes
 * instead. The older auto_advance key is still understood on reading but is not written.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/document.hpp"
#include "json/write.hpp"
#include "scenes/manager.hpp"

namespace {

using scenes::SavedScene;
using scenes::SceneAfterBehavior;

// A fragment without braces, to be put inside an object. It holds the ten booleans a scene can't
// be read without, and setting the first and last shows that both ends of the mask are read.
constexpr std::string_view kMask = R"("loop_mask": [true, false, false, false, false, false, false, false, false, true])";

// Passes a parse error on unchanged. The document stays alive until the scene has been read from
// its node.
core::Result<SavedScene> read(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  return scenes::read_saved_scene(json::Node(*document), notes);
}

TEST(ScenesSavedSceneJson, OlderAutomaticAdvanceFoldsIntoRepeatsAndAfterBehaviour) {
  struct Case {
    std::string_view name;
    std::string fields;
    std::uint8_t repeats;
    SceneAfterBehavior after;
  };
  // A number in auto_advance replaces the repeats and forces PlayNextScene: 4 beside "repeats": 2
  // and "Stop" gives 4 and PlayNextScene. The order of keys doesn't matter, and 0 is kept as 0.
  // true forces only the behaviour and leaves the repeats; false and null count as absent.
  const Case kCases[] = {
      {"defaults", "", 1, SceneAfterBehavior::PlayNextScene},
      {"stored fields", R"(, "repeats": 3, "after_behavior": "Stop")", 3, SceneAfterBehavior::Stop},
      {"a repeat count wins", R"(, "auto_advance": 4, "repeats": 2, "after_behavior": "Stop")", 4,
       SceneAfterBehavior::PlayNextScene},
      {"the count may come last", R"(, "after_behavior": "Stop", "repeats": 2, "auto_advance": 0)", 0,
       SceneAfterBehavior::PlayNextScene},
      {"true keeps the repeats", R"(, "auto_advance": true, "repeats": 2, "after_behavior": "Stop")", 2,
       SceneAfterBehavior::PlayNextScene},
      {"false changes nothing", R"(, "auto_advance": false, "after_behavior": "Stop")", 1, SceneAfterBehavior::Stop},
      {"null changes nothing", R"(, "auto_advance": null, "after_behavior": "Stop")", 1, SceneAfterBehavior::Stop},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    state::ReadNotes notes;
    // Doubled braces are literal ones in fmt, so this makes an object from the mask and the
    // fields. Each non-empty fields text brings its own leading comma, which keeps the object
    // valid when there are none.
    const auto scene = read(fmt::format("{{{}{}}}", kMask, c.fields), notes);
    ASSERT_TRUE(scene) << scene.error().full_message();
    EXPECT_EQ(scene->repeats, c.repeats);
    EXPECT_EQ(scene->after_behavior, c.after);
    EXPECT_TRUE(scene->loop_mask[0] && scene->loop_mask[9] && !scene->loop_mask[1]);
  }
}

TEST(ScenesSavedSceneJson, RejectedScenes) {
  // In order: no mask, a mask too short, one too long, numbers in place of booleans, a count one
  // above the 8-bit limit of 255, a string as auto_advance, a repeated key even with equal values,
  // and a behaviour that is not a string.
  const std::string_view kCases[] = {
      R"({"name": "A"})",
      R"({"loop_mask": [true, false]})",
      R"({"loop_mask": [true, false, false, false, false, false, false, false, false, false, false]})",
      R"({"loop_mask": [1, 0, 0, 0, 0, 0, 0, 0, 0, 0]})",
      R"({"loop_mask": [true, false, false, false, false, false, false, false, false, false], "auto_advance": 256})",
      R"({"loop_mask": [true, false, false, false, false, false, false, false, false, false], "auto_advance": "yes"})",
      R"({"loop_mask": [true, false, false, false, false, false, false, false, false, false], "repeats": 1, "repeats": 1})",
      R"({"loop_mask": [true, false, false, false, false, false, false, false, false, false], "after_behavior": 1})",
  };
  for (const std::string_view text : kCases) {
    SCOPED_TRACE(text);
    state::ReadNotes notes;
    EXPECT_FALSE(read(text, notes));
  }
}

TEST(ScenesSavedSceneJson, AnUnknownAfterBehaviourIsPlayNextSceneWithANote) {
  state::ReadNotes notes;
  // A string that names no known behaviour is tolerated, unlike a value of the wrong type, which
  // fails the whole scene.
  const auto scene = read(fmt::format(R"({{{}, "after_behavior": "Fade"}})", kMask), notes);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->after_behavior, SceneAfterBehavior::PlayNextScene);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "Unknown after_behavior \"Fade\", using PlayNextScene");
}

TEST(ScenesSavedSceneJson, WritesFourKeysAndNoAutomaticAdvance) {
  SavedScene scene;
  scene.name = "Intro";
  scene.loop_mask[1] = true;
  scene.after_behavior = SceneAfterBehavior::Stop;
  // The text is compared as a whole, so it fixes the key order too, and shows that a default such
  // as one repeat is written out and not left off.
  EXPECT_EQ(json::to_compact(scene).value(),
            R"({"loop_mask":[false,true,false,false,false,false,false,false,false,false],"name":"Intro","repeats":1,)"
            R"("after_behavior":"Stop"})");
}

}  // namespace
