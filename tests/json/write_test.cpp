/*
 * Checks the JSON writer's exact output in its pretty and compact styles. Most tests pass a
 * function to written, which runs it on a new writer and returns the finished text or the error as
 * a string. Calls are chained without checks in between, because a failure comes out when the
 * writer is finished. Layout, escaping, numbers, containers and the two groups of failures, text
 * that is not UTF-8 and calls out of place, are covered in turn.
 */
#include "json/write.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Folding the error into the returned string lets good and failing writes be compared with one
// EXPECT_EQ.
std::string written(json::Style style, const std::function<void(json::Writer&)>& write) {
  json::Writer out(style);
  write(out);
  // Finishing uses up the writer, hence the move. Some mistakes, such as an array left open, can
  // be known only at this point.
  core::Result<std::string> text = std::move(out).finish();
  if (!text) return "error: " + text.error().message();
  return *text;
}

// One document with every kind of container, empty and not, nested.
void write_sample(json::Writer& out) {
  out.begin_object();
  out.field("name", "kit");
  out.field("empty_list", std::vector<int>{});
  // Each call returns the writer, and the object opened here becomes the value of the key before
  // it.
  out.key("empty_object").begin_object().end_object();
  // The last argument replaces elements that are not finite; both of these are finite, so it
  // leaves no trace in the output.
  out.key("gains").f32_array(std::vector<float>{1.0f, 0.5f}, 1.0f);
  out.key("nested").begin_array();
  // Inside the array values follow one another without keys, while the object opened here needs
  // one again.
  out.begin_object().field("a", std::optional<std::string>()).end_object();
  out.begin_array().end_array();
  out.value(std::vector<std::vector<int>>{{1}});
  out.end_array();
  out.field("flag", true);
  out.end_object();
}

// Empty containers stay closed up as [] and {}; others put one item on a line, two spaces deeper
// per level.
TEST(JsonWrite, PrettyLayoutMatchesSerdeJson) {
  EXPECT_EQ(written(json::Style::Pretty, write_sample), R"({
  "name": "kit",
  "empty_list": [],
  "empty_object": {},
  "gains": [
    1.0,
    0.5
  ],
  "nested": [
    {
      "a": null
    },
    [],
    [
      [
        1
      ]
    ]
  ],
  "flag": true
})");
}

TEST(JsonWrite, CompactLayoutHasNoWhiteSpace) {
  EXPECT_EQ(written(json::Style::Compact, write_sample),
            R"({"name":"kit","empty_list":[],"empty_object":{},"gains":[1.0,0.5],"nested":[{"a":null},[],[[1]]],"flag":true})");
}

// Keys are written with their comma, line feed and indentation in one piece
// while the key is plain and the indentation short; escaped keys and deeper
// levels take the long way. Both must lay out the same.
TEST(JsonWrite, PrettyKeysAtEveryDepthAndEscapedKeys) {
  // One plain key, one with an escaped quote, one that is not ASCII yet needs no escape, and one
  // with a control character.
  for (const std::string_view key : {"k"sv, "a\"b"sv, "caf\xC3\xA9"sv, "tab\t"sv}) {
    SCOPED_TRACE(std::string(key));
    // The expected key text comes from the writer itself, so this test judges the layout; the
    // escapes are checked in the tests below.
    const std::string shown = written(json::Style::Compact, [&](json::Writer& out) { out.string(key); });
    constexpr std::size_t kDepth = 70;  // indentation up to 140 spaces
    std::string expected;
    for (std::size_t level = 1; level <= kDepth; ++level) {
      // Each level adds a member and then a key whose value is the next level's object. At level 3
      // both lines start with 6 spaces, and the next brace follows the colon on the same line.
      expected += "{\n" + std::string(level * 2, ' ') + "\"first\": 1,\n" + std::string(level * 2, ' ') + shown + ": ";
    }
    // The innermost value is an array: its element sits at 142 spaces and its closing bracket at
    // 140.
    expected += "[\n" + std::string(kDepth * 2 + 2, ' ') + "\"x\"\n" + std::string(kDepth * 2, ' ') + "]";
    // Closing braces run from 138 spaces at level 70 back to none at level 1. Stopping at level 1
    // also keeps the unsigned (level - 1) from wrapping round.
    for (std::size_t level = kDepth; level >= 1; --level) expected += "\n" + std::string((level - 1) * 2, ' ') + "}";
    EXPECT_EQ(written(json::Style::Pretty,
                      [&](json::Writer& out) {
                        for (std::size_t level = 1; level <= kDepth; ++level) {
                          // The key is left waiting for its value, which the next round's
                          // begin_object supplies, or the array after the last round.
                          out.begin_object().field("first", 1).key(key);
                        }
                        out.begin_array().string("x").end_array();
                        for (std::size_t level = 1; level <= kDepth; ++level) out.end_object();
                      }),
              expected);
  }
}

TEST(JsonWrite, TopLevelScalarsAndEmptyContainers) {
  EXPECT_EQ(written(json::Style::Pretty, [](json::Writer& out) { out.begin_array().end_array(); }), "[]");
  EXPECT_EQ(written(json::Style::Pretty, [](json::Writer& out) { out.begin_object().end_object(); }), "{}");
  EXPECT_EQ(written(json::Style::Pretty, [](json::Writer& out) { out.integer(-3); }), "-3");
  EXPECT_EQ(written(json::Style::Pretty, [](json::Writer& out) { out.null(); }), "null");
}

TEST(JsonWrite, StringsAreEscapedAsSerdeJsonDoes) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
  };
  // The sv suffix matters for the text that ends in \0: it keeps the length of the literal, where
  // a conversion from a plain C string would stop at the zero byte.
  const std::vector<Case> cases = {
      {"plain", "kick.wav"sv, R"("kick.wav")"sv},
      {"quote and backslash", R"(a"b\c)"sv, R"("a\"b\\c")"sv},
      {"short escapes", "\b\f\n\r\t"sv, R"("\b\f\n\r\t")"sv},
      {"other controls as lower-case \\u00xx", "\x01\x1f\0"sv, R"("\u0001\u001f\u0000")"sv},
      {"slash and DEL unchanged", "a/b\x7f"sv, "\"a/b\x7f\""sv},
      {"non-ASCII unchanged", "Caf\xC3\xA9 \xF0\x9F\xA5\x81"sv, "\"Caf\xC3\xA9 \xF0\x9F\xA5\x81\""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(json::Style::Compact, [&](json::Writer& out) { out.string(c.text); }), c.expected);
    // Keys are escaped the same way.
    EXPECT_EQ(written(json::Style::Compact, [&](json::Writer& out) { out.begin_object().key(c.text).null().end_object(); }),
              fmt::format("{{{}:null}}", c.expected));
  }
}

// Plain text is recognised eight bytes at a time: a character that needs an
// escape (or a non-ASCII one) at every place of texts up to three words long.
TEST(JsonWrite, EscapesAreFoundAtEveryPlaceOfALongText) {
  struct Special {
    std::string_view raw;
    std::string_view written;
  };
  // The last three, DEL, a two-byte letter and a space, must come out unchanged; they catch an
  // escape made where none is due.
  const Special specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\x01", "\\u0001"}, {"\n", "\\n"},
                              {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"\xC3\xA9", "\xC3\xA9"}, {" ", " "}};
  // Sizes up to 24 make three words of eight. That is 300 places, and with 8 specials 2400 texts,
  // each written as a value and as a key.
  for (std::size_t size = 1; size <= 24; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const Special& special : specials) {
        const std::string before(at, 'a');
        // Cannot wrap below zero, since at is less than size. With size 10 and at 7 the text is
        // seven a's, the special and two z's; a two-byte special makes it one byte longer than
        // size.
        const std::string after(size - at - 1, 'z');
        const std::string text = before + std::string(special.raw) + after;
        const std::string expected = "\"" + before + std::string(special.written) + after + "\"";
        SCOPED_TRACE(expected);
        EXPECT_EQ(written(json::Style::Compact, [&](json::Writer& out) { out.string(text); }), expected);
        EXPECT_EQ(written(json::Style::Compact, [&](json::Writer& out) { out.begin_object().key(text).null().end_object(); }),
                  "{" + expected + ":null}");
      }
    }
  }
}

TEST(JsonWrite, IntegersInPlainDecimal) {
  EXPECT_EQ(written(json::Style::Compact,
                    [](json::Writer& out) {
                      // The largest unsigned value does not fit a signed 64-bit integer, so it
                      // must keep its own type on the way. The 8-bit types must come out as
                      // numbers, not as characters.
                      out.begin_array()
                          .integer(std::numeric_limits<std::int64_t>::min())
                          .integer(std::numeric_limits<std::uint64_t>::max())
                          .integer(std::uint8_t{255})
                          .value(std::int8_t{-128})
                          .value(0)
                          .end_array();
                    }),
            "[-9223372036854775808,18446744073709551615,255,-128,0]");
}

TEST(JsonWrite, NonFiniteNumbersBecomeTheFieldsDefault) {
  EXPECT_EQ(written(json::Style::Compact,
                    [](json::Writer& out) {
                      out.begin_object();
                      // A field that is not finite takes the default given with it, and in an
                      // array the replacement is made element by element.
                      out.key("gain").f32(kNaN, 1.0f);
                      out.key("hpf").f32(kInf, 20.0f);
                      out.key("ratio").f64(-std::numeric_limits<double>::infinity(), 6.0);
                      out.key("pans").f32_array(std::vector<float>{0.5f, kNaN, -kInf}, 0.0f);
                      // An optional brings no default along, so NaN is written as null, just like
                      // an empty optional.
                      out.field("wet", std::optional<float>(kNaN));
                      out.field("dry", std::optional<double>(std::nan("")));
                      out.field("level", std::optional<float>(0.25f));
                      out.field("none", std::optional<float>());
                      out.end_object();
                    }),
            R"({"gain":1.0,"hpf":20.0,"ratio":6.0,"pans":[0.5,0.0,0.0],"wet":null,"dry":null,"level":0.25,"none":null})");
}

TEST(JsonWrite, ContainersOfValues) {
  // Listed with /b.wav first, but the map sorts its keys, so /a.wav leads the output.
  const std::map<std::filesystem::path, bool> gates{{"/b.wav", false}, {"/a.wav", true}};
  const std::array<std::optional<std::uint64_t>, 3> markers{5, std::nullopt, 0};
  EXPECT_EQ(written(json::Style::Compact,
                    [&](json::Writer& out) {
                      out.begin_array();
                      out.value(gates);
                      out.value(markers);
                      out.value(std::pair<std::string, int>("x", 1));
                      // vector<bool> hands out proxy objects instead of real bools, which makes it
                      // a case of its own for code that works on elements.
                      out.value(std::vector<bool>{true, false});
                      out.value(std::filesystem::path("/s p/é.wav"));
                      out.end_array();
                    }),
            R"([{"/a.wav":true,"/b.wav":false},[5,null,0],["x",1],[true,false],"/s p/é.wav"])");
}

TEST(JsonWrite, TextThatIsNotUtf8FailsTheWholeWrite) {
  // The byte FF cannot occur anywhere in valid UTF-8.
  const std::filesystem::path bad_path("/samples/bad\xFF.wav");
  struct Case {
    const char* name;
    std::function<void(json::Writer&)> write;
    std::string_view message;
  };
  // The two strings end in the middle of a character: C3 lacks its second byte, E2 82 its third.
  // In each case the calls are in proper order, so the bytes are the one reason to fail, and the
  // result is an error without any partial text.
  const std::vector<Case> cases = {
      {"path value", [&](json::Writer& out) { out.begin_array().path(bad_path).end_array(); },
       "path contains invalid UTF-8 characters"sv},
      {"path key", [&](json::Writer& out) { out.begin_object().path_key(bad_path).null().end_object(); },
       "path contains invalid UTF-8 characters"sv},
      {"path in a map", [&](json::Writer& out) { out.value(std::map<std::filesystem::path, int>{{bad_path, 1}}); },
       "path contains invalid UTF-8 characters"sv},
      {"string value", [](json::Writer& out) { out.string("name\xC3"); }, "string contains invalid UTF-8 characters"sv},
      {"string key", [](json::Writer& out) { out.begin_object().key("\xE2\x82").null().end_object(); },
       "string contains invalid UTF-8 characters"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(json::Style::Pretty, c.write), fmt::format("error: {}", c.message));
  }
}

TEST(JsonWrite, MisplacedCallsFailTheWrite) {
  struct Case {
    const char* name;
    std::function<void(json::Writer&)> write;
    std::string_view message;
  };
  // The key in an array also lacks a value, yet the message is about the key outside an object.
  // The default that is not finite fails although the number beside it, 1.0, would not have needed
  // it.
  const std::vector<Case> cases = {
      {"value without a key", [](json::Writer& out) { out.begin_object().integer(1).end_object(); },
       "a value without its key"sv},
      {"key in an array", [](json::Writer& out) { out.begin_array().key("a").end_array(); }, "a key outside an object"sv},
      {"key without a value", [](json::Writer& out) { out.begin_object().key("a").end_object(); },
       "a key without its value"sv},
      {"two keys in a row", [](json::Writer& out) { out.begin_object().key("a").key("b").null().end_object(); },
       "a key without its value"sv},
      {"wrong closing bracket", [](json::Writer& out) { out.begin_array().end_object(); },
       "a closing bracket without its opening one"sv},
      {"left open", [](json::Writer& out) { out.begin_array(); }, "an array or object left open"sv},
      {"nothing", [](json::Writer&) {}, "no value written"sv},
      {"two top-level values", [](json::Writer& out) { out.null().null(); }, "a second top-level value"sv},
      {"default that is not finite", [](json::Writer& out) { out.f32(1.0f, kNaN); }, "a default that is not finite"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The common prefix sets a mistake in the calling code apart from bad text, whose messages
    // come without it.
    EXPECT_EQ(written(json::Style::Pretty, c.write), fmt::format("error: JSON writer misuse: {}", c.message));
  }
}

}  // namespace
