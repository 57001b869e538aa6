/*
 * Checks how enums travel through JSON: a bare name for a variant without data, an object with a
 * single key for one that carries data. Tables of short texts go through outcome, which parses,
 * runs a reader and turns the result into one string, so that success and the exact error message
 * are compared alike. read_channel and write_channel are a sample pair built on the library's
 * variant calls. The last test writes an array with both forms and reads its elements back.
 */
#include "json/variant.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace {

using namespace std::string_view_literals;

// As with the other enums here, the order of the enumerators has to match the name table below it,
// because names and values are paired by position.
enum class LoopEnd : std::uint8_t { Stop, KeepPlaying };
constexpr std::array<std::string_view, 2> kLoopEndNames{"Stop", "KeepPlaying"};

enum class Grid : std::uint8_t { Note1_4, Note1_8, Off };
constexpr std::array<std::string_view, 3> kGridNames{"Note1_4", "Note1_8", "Off"};

// A single name gives the shortest form of the error, "expected `Only`"; two names are joined with
// "or", and three are listed after "one of".
enum class Lone : std::uint8_t { Only };
constexpr std::array<std::string_view, 1> kLoneNames{"Only"};

// An enum with data in the shape of the input-channel setting.
struct Default {};
// Written as a plain number under its name, {"Mono": 3}.
struct Mono {
  std::uint8_t channel;
};
// Written as an array of two under its name, left before right.
struct Stereo {
  std::uint8_t left;
  std::uint8_t right;
};
using Channel = std::variant<Default, Mono, Stereo>;
// Same order as the alternatives of Channel; read_channel relies on index 0 being Default and 1
// being Mono, and takes what remains as Stereo.
constexpr std::array<std::string_view, 3> kChannelNames{"Default", "Mono", "Stereo"};

// Settles the name first and then the data, passing on the first error it meets.
core::Result<Channel> read_channel(const json::Node& node) {
  core::Result<json::Variant> variant = json::read_variant(node, kChannelNames);
  if (!variant) return core::fail(variant.error());
  if (variant->index() == 0) {
    // No value is taken from unit(); it is called for its error alone.
    if (auto unit = variant->unit(); !unit) return core::fail(unit.error());
    return Default{};
  }
  // The text passed in says which kind of data is expected and ends up in the message: a bare
  // "Mono" gives "invalid type: unit variant, expected newtype variant".
  core::Result<json::Node> payload = variant->payload(variant->index() == 1 ? "newtype variant" : "tuple variant");
  if (!payload) return core::fail(payload.error());
  if (variant->index() == 1) {
    core::Result<std::uint8_t> channel = json::read<std::uint8_t>(*payload);
    if (!channel) return core::fail(channel.error());
    return Mono{*channel};
  }
  // A pair is read from an array of exactly two, so [1] fails with "expected a tuple of size 2".
  core::Result<std::pair<std::uint8_t, std::uint8_t>> pair = json::read<std::pair<std::uint8_t, std::uint8_t>>(*payload);
  if (!pair) return core::fail(pair.error());
  return Stereo{pair->first, pair->second};
}

// The names are spelled out here and must agree with kChannelNames, or read_channel would refuse
// what this writes.
void write_channel(json::Writer& out, const Channel& channel) {
  if (std::holds_alternative<Default>(channel)) {
    out.string("Default");
  } else if (const auto* mono = std::get_if<Mono>(&channel)) {
    json::write_variant(out, "Mono", mono->channel);
  } else {
    // Default and Mono are ruled out by now. A fourth alternative would land here too, and
    // std::get would throw.
    const auto& stereo = std::get<Stereo>(channel);
    json::write_variant(out, "Stereo", std::pair(stereo.left, stereo.right));
  }
}

// The prefix tells broken JSON ("parse error: ") from valid JSON that does not fit the type
// ("error: ").
template <typename Read>
std::string outcome(std::string_view text, Read&& read) {
  const core::Result<json::Document> document = json::parse(text);
  if (!document) return "parse error: " + document.error().message();
  // The node refers to the document, so the reader runs while the document is still in scope.
  const auto value = read(json::Node(*document));
  if (!value) return "error: " + value.error().message();
  return "ok";
}

TEST(JsonVariant, UnitEnumsReadTheirExactNames) {
  const auto loop_end = [](const json::Node& node) { return json::read_unit_enum<LoopEnd>(node, kLoopEndNames); };
  const auto grid = [](const json::Node& node) { return json::read_unit_enum<Grid>(node, kGridNames); };
  const auto lone = [](const json::Node& node) { return json::read_unit_enum<Lone>(node, kLoneNames); };
  struct Case {
    const char* name;
    std::string actual;
    std::string_view expected;
  };
  // An unknown name in map form is reported at the end of the key: in {"Go": null} the closing
  // quote is column 5. Wrong data is reported at the data, as the 1 in {"Stop": 1} at column 10.
  const std::vector<Case> cases = {
      {"name", outcome(R"("KeepPlaying")", loop_end), "ok"},
      {"map form with null, as serde allows", outcome(R"({"Stop": null})", loop_end), "ok"},
      {"wrong case, two names", outcome(R"("stop")", loop_end),
       "error: unknown variant `stop`, expected `Stop` or `KeepPlaying` at line 1 column 6"},
      {"three names", outcome(R"("Note1_16")", grid),
       "error: unknown variant `Note1_16`, expected one of `Note1_4`, `Note1_8`, `Off` at line 1 column 10"},
      {"one name", outcome(R"("Other")", lone), "error: unknown variant `Other`, expected `Only` at line 1 column 7"},
      {"control characters escaped in the message", outcome(R"("a\nb")", lone),
       "error: unknown variant `a\\nb`, expected `Only` at line 1 column 6"},
      {"unknown name in map form", outcome(R"({"Go": null})", loop_end),
       "error: unknown variant `Go`, expected `Stop` or `KeepPlaying` at line 1 column 5 (Go)"},
      {"data for a unit variant", outcome(R"({"Stop": 1})", loop_end),
       "error: invalid type: integer `1`, expected unit at line 1 column 10 (Stop)"},
      {"number", outcome("1", loop_end), "error: invalid type: integer `1`, expected string or map at line 1 column 1"},
      {"null", outcome("null", loop_end), "error: invalid type: null, expected string or map at line 1 column 4"},
      {"empty map", outcome("{}", loop_end), "error: invalid value: map, expected map with a single key at line 1 column 2"},
      {"two members", outcome(R"({"Stop": null, "KeepPlaying": null})", loop_end),
       "error: invalid value: map, expected map with a single key at line 1 column 35"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(JsonVariant, VariantsWithDataReadTheirPayload) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"unit variant", R"("Default")"sv, "ok"sv},
      {"newtype variant", R"({"Mono": 3})"sv, "ok"sv},
      {"tuple variant", R"({"Stereo": [0, 1]})"sv, "ok"sv},
      {"name without its data", R"("Mono")"sv,
       "error: invalid type: unit variant, expected newtype variant at line 1 column 6"sv},
      {"payload of the wrong kind", R"({"Mono": "x"})"sv,
       "error: invalid type: string \"x\", expected u8 at line 1 column 12 (Mono)"sv},
      {"stereo with one channel", R"({"Stereo": [1]})"sv,
       "error: invalid length 1, expected a tuple of size 2 at line 1 column 14 (Stereo)"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text, read_channel), c.expected);
  }
}

TEST(JsonVariant, WritesNamesAndTaggedPayloads) {
  json::Writer out(json::Style::Pretty);
  // A writer accepts one top-level value, so the four samples share an array.
  out.begin_array();
  json::write_unit_enum(out, LoopEnd::KeepPlaying, kLoopEndNames);
  write_channel(out, Default{});
  write_channel(out, Mono{3});
  write_channel(out, Stereo{0, 1});
  out.end_array();
  const core::Result<std::string> text = std::move(out).finish();
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, R"([
  "KeepPlaying",
  "Default",
  {
    "Mono": 3
  },
  {
    "Stereo": [
      0,
      1
    ]
  }
])");

  // And back.
  const core::Result<json::Document> document = json::parse(*text);
  ASSERT_TRUE(document.has_value());
  const json::Node root(*document);  // the elements refer to it
  const std::vector<json::Node> elements = root.elements();
  EXPECT_EQ(json::read_unit_enum<LoopEnd>(elements[0], kLoopEndNames), LoopEnd::KeepPlaying);
  EXPECT_TRUE(std::holds_alternative<Default>(*read_channel(elements[1])));
  EXPECT_EQ(std::get<Mono>(*read_channel(elements[2])).channel, 3);
  EXPECT_EQ(std::get<Stereo>(*read_channel(elements[3])).right, 1);
}

}  // namespace
