/*
 * Checks the JSON form of a channel selection in both directions. Text is parsed and read into the
 * variant, and a variant is written back as compact text. Reading ends in a selection, in Default
 * with a note, or in an error, and one table covers all three.
 */
#include "audio/input/channel_selection.hpp"

#include <gtest/gtest.h>

#include "json/document.hpp"
#include "json/write.hpp"

namespace {

using audio::input::ChannelSelection;

core::Result<ChannelSelection> read(std::string_view text, state::ReadNotes& notes) {
  core::Result<json::Document> document = json::parse(text);
  // A parse error looks like a rejected selection to the caller, so a case that should test the
  // reader must be valid JSON.
  if (!document) return core::fail(document.error());
  return audio::input::read_channel_selection(json::Node(*document), notes);
}

TEST(AudioInputChannelSelectionJson, AcceptedAndRejectedForms) {
  struct Case {
    std::string_view text;
    std::optional<ChannelSelection> selection;  // none: rejected
    std::size_t notes = 0;
  };
  // An unknown name falls back to Default with one note, while a known name with missing or unfit
  // data is an error. Numbers from 0 to 255 are read unchanged, even 0, which names no channel;
  // 256 and -1 are rejected.
  const Case kCases[] = {
      {R"("Default")", audio::input::DefaultChannels{}},
      {R"({"Default": null})", audio::input::DefaultChannels{}},
      {R"({"Mono": 2})", audio::input::MonoChannel{2}},
      {R"({"Stereo": [3, 4]})", audio::input::StereoChannels{3, 4}},
      {R"({"Stereo": [0, 255]})", audio::input::StereoChannels{0, 255}},
      {R"("Surround")", audio::input::DefaultChannels{}, 1},
      {R"({"Quad": [1, 2, 3, 4]})", audio::input::DefaultChannels{}, 1},
      {R"("Mono")", std::nullopt},
      {R"("Stereo")", std::nullopt},
      {R"({"Stereo": [1]})", std::nullopt},
      {R"({"Stereo": [1, 2, 3]})", std::nullopt},
      {R"({"Stereo": [1, 256]})", std::nullopt},
      {R"({"Mono": -1})", std::nullopt},
      {R"({"Mono": 1, "Stereo": [1, 2]})", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    state::ReadNotes notes;
    const auto selection = read(c.text, notes);
    ASSERT_EQ(selection.has_value(), c.selection.has_value()) << (selection ? "" : selection.error().full_message());
    if (selection) {
      EXPECT_EQ(*selection, *c.selection);
    }
    EXPECT_EQ(notes.size(), c.notes);
  }
}

TEST(AudioInputChannelSelectionJson, WrittenForms) {
  EXPECT_EQ(json::to_compact(ChannelSelection(audio::input::DefaultChannels{})).value(), R"("Default")");
  EXPECT_EQ(json::to_compact(ChannelSelection(audio::input::MonoChannel{1})).value(), R"({"Mono":1})");
  EXPECT_EQ(json::to_compact(ChannelSelection(audio::input::StereoChannels{1, 2})).value(), R"({"Stereo":[1,2]})");
}

}  // namespace
