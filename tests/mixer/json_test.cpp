// The mixer's JSON forms: the colour and sync names, and the mixer's share
// of the session file.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "mixer/channel_detail.hpp"
#include "mixer/state.hpp"

namespace mixer {
namespace {

// Reads `text` as T, through the buffered-content reader when asked.
template <typename T>
core::Result<T> read_text(std::string_view text, bool buffered = false) {
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(document.error());
  const json::Node node(*document);
  if (buffered) return read_json_buffered(node, json::Tag<T>{});
  return json::read<T>(node);
}

bool message_contains(const core::Error& error, std::string_view fragment) {
  return error.full_message().find(fragment) != std::string::npos;
}

TEST(MixerJsonTest, TheSessionColourListReadsNamesAndAuto) {
  const core::Result<std::vector<std::optional<ChannelColor>>> colors =
      json::from_text<std::vector<std::optional<ChannelColor>>>(R"(["Teal", null])");
  ASSERT_TRUE(colors) << colors.error().full_message();
  ASSERT_EQ(colors->size(), 2u);
  ASSERT_TRUE((*colors)[0].has_value());
  EXPECT_EQ(rgb(*(*colors)[0]), tui::rgb(30, 200, 170));
  EXPECT_EQ((*colors)[1], std::nullopt);  // Auto
}

TEST(MixerJsonTest, NamesAndNumbers) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool buffered;
    std::optional<ChannelColor> color;  // none: an error
    std::string_view error_fragment;
  };
  const Case cases[] = {
      {"a name", R"("Magenta")", false, ChannelColor::Magenta, ""},
      {"lower case is another name", R"("teal")", false, std::nullopt, "unknown variant `teal`"},
      {"a number in a plain file", "5", false, std::nullopt, "invalid type: integer `5`"},
      {"a number in buffered content", "5", true, ChannelColor::Teal, ""},
      {"the last number", "15", true, ChannelColor::Gray, ""},
      {"16 is past the colours", "16", true, std::nullopt, "expected variant index 0 <= i < 16"},
      {"a name in buffered content", R"("Gray")", true, ChannelColor::Gray, ""},
      {"an unknown name in buffered content", R"("Grey")", true, std::nullopt, "unknown variant `Grey`"},
      {"a float is no number of a variant", "5.0", true, std::nullopt, "invalid type"},
      {"null is not a colour", "null", false, std::nullopt, "invalid type: null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<ChannelColor> color = read_text<ChannelColor>(c.text, c.buffered);
    if (c.color) {
      ASSERT_TRUE(color) << color.error().full_message();
      EXPECT_EQ(*color, *c.color);
    } else {
      ASSERT_FALSE(color);
      EXPECT_TRUE(message_contains(color.error(), c.error_fragment)) << color.error().full_message();
    }
  }
}

TEST(MixerJsonTest, SyncMultipleNames) {
  EXPECT_EQ(read_text<SyncMultiple>(R"("X0_0625")").value(), SyncMultiple::X0_0625);
  EXPECT_EQ(read_text<SyncMultiple>("9", true).value(), SyncMultiple::X16);
  const core::Result<SyncMultiple> unknown = read_text<SyncMultiple>(R"("X3")");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(message_contains(unknown.error(), "unknown variant `X3`"));
  const core::Result<SyncMultiple> past = read_text<SyncMultiple>("10", true);
  ASSERT_FALSE(past);
  EXPECT_TRUE(message_contains(past.error(), "expected variant index 0 <= i < 10"));
  EXPECT_FALSE(read_text<SyncMultiple>("3"));
  EXPECT_EQ(json::to_compact(SyncMultiple::X0_125).value(), R"("X0_125")");
  EXPECT_EQ(json::to_compact(std::optional<ChannelColor>{}).value(), "null");
}

MixerState a_changed_mixer() {
  MixerState mixer;
  mixer.volumes[0] = 0.5f;
  mixer.channels[1].gain = 2.5f;
  mixer.channels[2].hpf = 150.0f;
  mixer.channels[3].duck_source = 7;
  mixer.channels[4].duck_release = 1.25f;
  mixer.channels[5].sync = SyncMultiple::X2;
  mixer.channels[6].stem = audio::stems::StemType::NoVocals;
  mixer.mutes[7] = true;
  mixer.solos[8] = true;
  mixer.names[9] = "Lead \"vox\"";
  mixer.colors[0] = ChannelColor::Teal;
  // Not stored: they must not come back.
  mixer.selected_channel = 4;
  mixer.peak_levels[2] = 0.9f;
  return mixer;
}

TEST(MixerJsonTest, MixerStateRoundTripsItsStoredFields) {
  const MixerState mixer = a_changed_mixer();
  const core::Result<std::string> text = json::to_pretty(mixer);
  ASSERT_TRUE(text) << text.error().full_message();
  const core::Result<MixerState> back = json::from_text<MixerState>(*text);
  ASSERT_TRUE(back) << back.error().full_message();
  MixerState expected = mixer;
  expected.selected_channel = 0;
  expected.peak_levels[2] = 0.0f;
  EXPECT_EQ(*back, expected);
}

TEST(MixerJsonTest, MixerStateIsWrittenInTheSessionKeyOrder) {
  const core::Result<std::string> text = json::to_compact(MixerState{});
  ASSERT_TRUE(text);
  const char* const keys[] = {
      "mixer_volumes", "channel_gains", "channel_sats", "channel_pans", "channel_widths",
      "channel_pitches", "channel_hpfs", "channel_lpfs", "channel_reverbs", "channel_duck_sources",
      "channel_duck_amounts", "channel_duck_ratios", "channel_duck_thresholds",
      "channel_duck_attacks", "channel_duck_releases", "channel_syncs", "channel_stems",
      "channel_mutes", "channel_solos", "channel_names", "channel_colors"};
  std::size_t at = 0;
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const std::size_t found = text->find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  EXPECT_NE(text->find(R"("channel_duck_attacks":[0.0025,0.0025,)"), std::string::npos);
  EXPECT_NE(text->find(R"("channel_hpfs":[20.0,)"), std::string::npos);
  EXPECT_NE(text->find(R"("channel_stems":["All",)"), std::string::npos);
  EXPECT_NE(text->find(R"("channel_colors":[null,)"), std::string::npos);
}

TEST(MixerJsonTest, NotFiniteValuesWriteTheDefault) {
  MixerState mixer;
  mixer.channels[0].gain = std::numeric_limits<float>::quiet_NaN();
  mixer.volumes[1] = std::numeric_limits<float>::infinity();
  const core::Result<std::string> text = json::to_compact(mixer);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("channel_gains":[1.0,)"), std::string::npos);
  EXPECT_NE(text->find(R"("mixer_volumes":[1.0,1.0,)"), std::string::npos);
}

TEST(MixerJsonTest, ReadingFillsTenSlotsAndNeverIndexesPastNine) {
  const core::Result<MixerState> mixer = json::from_text<MixerState>(R"({
    "channel_gains": [2.0, 3.0],
    "channel_duck_sources": [3, 10, 255, null, 9, 0, 1, 2, 3, 4, 5, 6],
    "channel_names": ["kick", null],
    "channel_colors": ["Teal", null, "Gray"],
    "unknown_key": {"whatever": [1, 2]}
  })");
  ASSERT_TRUE(mixer) << mixer.error().full_message();
  EXPECT_EQ(mixer->channels[0].gain, 2.0f);
  EXPECT_EQ(mixer->channels[1].gain, 3.0f);
  EXPECT_EQ(mixer->channels[2].gain, 1.0f);  // missing element: default
  EXPECT_EQ(mixer->channels[0].duck_source, 3u);
  EXPECT_EQ(mixer->channels[1].duck_source, std::nullopt);
  EXPECT_EQ(mixer->channels[2].duck_source, std::nullopt);
  EXPECT_EQ(mixer->channels[4].duck_source, 9u);
  EXPECT_EQ(mixer->channels[9].duck_source, 4u);  // elements past the tenth ignored
  EXPECT_EQ(mixer->names[0], "kick");
  EXPECT_EQ(mixer->colors[0], ChannelColor::Teal);
  EXPECT_EQ(mixer->colors[1], std::nullopt);
  EXPECT_EQ(mixer->colors[2], ChannelColor::Gray);
  EXPECT_EQ(mixer->channels[0].duck_attack, 0.0025f);  // absent key: defaults
  EXPECT_EQ(mixer->volumes[5], 1.0f);
}

TEST(MixerJsonTest, ABadEntryIsReportedWithItsPlace) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view error_fragment;
  };
  const Case cases[] = {
      {"unknown colour", R"({"channel_colors": [null, "teal"]})", "unknown variant `teal`"},
      {"unknown sync", R"({"channel_syncs": ["X3"]})", "unknown variant `X3`"},
      {"unknown stem", R"({"channel_stems": ["Voice"]})", "unknown variant `Voice`"},
      {"a number for a colour", R"({"channel_colors": [5]})", "invalid type: integer `5`"},
      {"negative duck source", R"({"channel_duck_sources": [-1]})", "invalid value"},
      {"fractional duck source", R"({"channel_duck_sources": [1.0]})", "invalid type: floating point"},
      {"a string for a gain", R"({"channel_gains": ["1"]})", "invalid type: string"},
      {"a duplicate key", R"({"channel_gains": [1], "channel_gains": [2]})", "duplicate field `channel_gains`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<MixerState> mixer = json::from_text<MixerState>(c.text);
    ASSERT_FALSE(mixer);
    EXPECT_TRUE(message_contains(mixer.error(), c.error_fragment)) << mixer.error().full_message();
  }
}

}  // namespace
}  // namespace mixer
