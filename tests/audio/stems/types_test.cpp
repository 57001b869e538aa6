/*
 * Pins the text and number forms of StemType: the enumerator values, the name and label strings,
 * fmt output, and JSON written and read back. One table walks the stems in value order; the second
 * sends JSON texts through a plain or a buffered read and compares either the stem or a fragment
 * of the error message.
 */
#include "audio/stems/types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace audio::stems {
namespace {

TEST(StemsTypesTest, NamesAndLabelsInValueOrder) {
  struct Case {
    StemType stem;
    std::string_view name;
    std::string_view label;
  };
  const Case cases[] = {
      {StemType::All, "All", "ALL"},          {StemType::Vocals, "Vocals", "VOX"},
      {StemType::Drums, "Drums", "DRM"},      {StemType::Bass, "Bass", "BAS"},
      {StemType::Other, "Other", "OTH"},      {StemType::NoVocals, "NoVocals", "NO VOX"},
      {StemType::NoDrums, "NoDrums", "NO DRM"}, {StemType::NoBass, "NoBass", "NO BAS"},
      {StemType::DrumsBass, "DrumsBass", "D+B"},
  };
  // Counts up with the rows, so the table has to follow the enumerators from 0: All is 0 and
  // DrumsBass is 8. An enumerator inserted in the middle fails here, which matters because
  // buffered JSON also reads a stem by its number.
  std::size_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<std::size_t>(c.stem), value++);
    EXPECT_EQ(name(c.stem), c.name);
    EXPECT_EQ(label(c.stem), c.label);
    EXPECT_EQ(fmt::format("{}", c.stem), c.name);
    EXPECT_EQ(json::to_compact(c.stem).value(), "\"" + std::string(c.name) + "\"");
    EXPECT_EQ(json::from_text<StemType>("\"" + std::string(c.name) + "\"").value(), c.stem);
  }
}

TEST(StemsTypesTest, JsonRejectsWhatIsNotOneOfTheNames) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool buffered;
    std::optional<StemType> stem;
    std::string_view error_fragment;
  };
  const Case cases[] = {
      {"lower case", R"("vocals")", false, std::nullopt, "unknown variant `vocals`"},
      {"a number in a plain file", "8", false, std::nullopt, "invalid type: integer `8`"},
      {"a number in buffered content", "8", true, StemType::DrumsBass, ""},
      {"past the last value", "9", true, std::nullopt,
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {"a name in buffered content", R"("Bass")", true, StemType::Bass, ""},
      {"a boolean", "true", true, std::nullopt, "invalid type: boolean `true`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<json::Document> document = json::parse(c.text);
    ASSERT_TRUE(document);
    const json::Node node(*document);
    // The two reads differ on numbers: 8 becomes DrumsBass in buffered content, while the plain
    // read refuses it as the wrong type. Names are accepted by both.
    const core::Result<StemType> stem =
        c.buffered ? read_json_buffered(node, json::Tag<StemType>{}) : json::read<StemType>(node);
    if (c.stem) {
      ASSERT_TRUE(stem) << stem.error().full_message();
      EXPECT_EQ(*stem, *c.stem);
    } else {
      ASSERT_FALSE(stem);
      EXPECT_NE(stem.error().full_message().find(c.error_fragment), std::string::npos)
          << stem.error().full_message();
    }
  }
}

}  // namespace
}  // namespace audio::stems
