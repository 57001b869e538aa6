/*
 * Pins down what json::parse accepts, how it words and places its refusals, and what the resulting
 * document holds: the value tree, the kinds of numbers, repeated keys and the positions of values.
 * The second half calls the two readers underneath directly: read_well_formed, which gives back
 * nothing for a text it will not take, and parse_carefully, which gives an error instead. Both run
 * on the same texts, and their trees, spans and line starts are compared, so a change to one
 * reader has to be matched in the other.
 */
#include "json/document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fast_read.hpp"
#include "json/value_tree.hpp"

namespace {

using namespace std::string_view_literals;

TEST(JsonParse, AcceptsStrictJson) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"object with every kind of value",
       R"({"s": "a\"b\\c\/\u00e9\ud83e\udd41", "i": -12, "u": 18446744073709551615, "f": 1.5e-7,
           "t": true, "n": null, "a": [[], {}], "o": {"x": {"y": []}}})"sv},
      {"scalar at the root", "42"sv},
      {"white space around", " \t\r\n[1, 2]\n "sv},
      {"non-ASCII text", "\"Caf\xC3\xA9 \xF0\x9F\xA5\x81\""sv},
      {"NUL by escape", R"("a\u0000b")"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = json::parse(c.text);
    // The message after << is evaluated only when the check fails, so error() is not asked of a
    // result that holds a document.
    EXPECT_TRUE(document.has_value()) << document.error().message();
  }
}

TEST(JsonParse, RejectsWithSerdeMessagesAndPositions) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view message;
  };
  // Some columns are less obvious. A number out of range is reported at its last digit, so [1e400]
  // gives column 6; a lone surrogate at the character that shows no second half follows, here the
  // closing quote in column 9; and a misspelt literal at the first wrong character, the 1 of nul1
  // in column 5.
  const std::vector<Case> cases = {
      {"empty", ""sv, "EOF while parsing a value at line 1 column 0"},
      {"only white space", "  \n"sv, "EOF while parsing a value at line 2 column 0"},
      {"open object", "{"sv, "EOF while parsing an object at line 1 column 1"},
      {"cut after a member", R"({"a":1)"sv, "EOF while parsing an object at line 1 column 6"},
      {"cut after a colon", R"({"a":)"sv, "EOF while parsing a value at line 1 column 5"},
      {"cut inside an array", "[1"sv, "EOF while parsing a list at line 1 column 2"},
      {"cut after a comma", "[1,"sv, "EOF while parsing a value at line 1 column 3"},
      {"cut inside a string", R"(["abc)"sv, "EOF while parsing a string at line 1 column 5"},
      {"cut inside a literal", "tru"sv, "EOF while parsing a value at line 1 column 3"},
      {"text after the value", "{} x"sv, "trailing characters at line 1 column 4"},
      {"second value", "1 2"sv, "trailing characters at line 1 column 3"},
      {"trailing comma in an array", "[1,]"sv, "trailing comma at line 1 column 4"},
      {"trailing comma in an object", R"({"a":1,})"sv, "trailing comma at line 1 column 8"},
      {"key that is not a string", "{1:2}"sv, "key must be a string at line 1 column 2"},
      {"missing colon", R"({"a" 1})"sv, "expected `:` at line 1 column 6"},
      {"comma for a colon", R"({"a",1})"sv, "expected `:` at line 1 column 5"},
      {"doubled comma", "[1,,2]"sv, "expected value at line 1 column 4"},
      {"missing comma in an object", R"({"a":1 "b":2})"sv, "expected `,` or `}` at line 1 column 8"},
      {"missing comma in an array", "[1 2]"sv, "expected `,` or `]` at line 1 column 4"},
      {"unknown word", "x"sv, "expected value at line 1 column 1"},
      {"misspelt literal", "[nul1]"sv, "expected ident at line 1 column 5"},
      {"bad number", "[1.x]"sv, "invalid number at line 1 column 4"},
      {"NaN is no number", "NaN"sv, "expected value at line 1 column 1"},
      {"comment", "// x\n{}"sv, "expected value at line 1 column 1"},
      {"number too large for a double", "[1e400]"sv, "number out of range at line 1 column 6"},
      {"raw control character", "[\"a\x01\"]"sv,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"unknown escape", R"(["\x"])"sv, "invalid escape at line 1 column 4"},
      {"lone surrogate", R"(["\ud800"])"sv, "lone leading surrogate in hex escape at line 1 column 9"},
      {"error on a later line", "{\n  \"a\": 1,\n  \"b\": }"sv, "expected value at line 3 column 8"},
      {"byte-order mark", "\xEF\xBB\xBF{}"sv, "expected value at line 1 column 1"},
      {"invalid UTF-8 in a string", "{\"a\":\"\xFF\"}"sv, "stream did not contain valid UTF-8 at line 1 column 7"},
      {"invalid UTF-8 outside strings", "[1]\n\xC0"sv, "stream did not contain valid UTF-8 at line 2 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = json::parse(c.text);
    // A fatal check: error() has meaning only for a refused text, so the test stops here rather
    // than ask a document for it.
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message(), c.message);
  }
}

TEST(JsonParse, LimitsNestingDepthLikeSerde) {
  // nested(3) gives "[[[]]]". The text is well formed at every depth used here, so only the depth
  // limit can make the parser refuse it.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::parse(nested(127)).has_value());
  const auto too_deep = json::parse(nested(128));
  ASSERT_FALSE(too_deep.has_value());
  // The 128th opening bracket is the one refused, so the column equals the depth; 127 levels are
  // the most that can be read.
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(json::parse(nested(100000)).has_value());
}

// Repeated keys stay in the tree so that records can refuse them and maps can
// keep the later value.
TEST(JsonParse, KeepsRepeatedKeysInTextOrder) {
  const auto document = json::parse(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(document.has_value());
  // get_ref hands out the object's own member container, which iterates in text order with the
  // repeats still in it; a lookup by key could show only one "b".
  const auto& members = document->value().get_ref<const json::Value::object_t&>();
  ASSERT_EQ(members.size(), 3u);
  // Walks from the beginning with std::next, so the container needs no positional access, and
  // returns a copy of the pair.
  const auto member = [&](std::size_t i) { return *std::next(members.begin(), static_cast<std::ptrdiff_t>(i)); };
  EXPECT_EQ(member(0).first, "b");
  EXPECT_EQ(member(1).first, "a");
  EXPECT_EQ(member(2).first, "b");
  EXPECT_EQ(member(2).second, 3);
}

// The kind comes from the spelling, not from the value: 1.0 and 1e2 are whole numbers and still
// floats. Integer fields are accepted or refused by this kind.
TEST(JsonParse, NumberKindsFollowTheText) {
  const auto document = json::parse("[1, -1, 1.0, 1e2, -0, 18446744073709551616]");
  ASSERT_TRUE(document.has_value());
  const json::Value& v = document->value();
  EXPECT_TRUE(v[0].is_number_unsigned());
  // is_number_integer holds for unsigned values too, so the second half is what shows that -1 is
  // kept as a signed number.
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_float());
  // "-0" is the float -0.0, as serde_json reads it, so no integer field takes it.
  ASSERT_TRUE(v[4].is_number_float());
  // -0.0 == 0.0 is true, so only the sign bit can show that the minus survived.
  EXPECT_TRUE(std::signbit(v[4].get<double>()));
  // Beyond u64 an integer becomes a float.
  EXPECT_TRUE(v[5].is_number_float());
}

TEST(JsonParse, RemembersWhereValuesStood) {
  const std::string_view text = "{\n  \"name\": \"kick\",\n  \"list\": [10, {\"x\": true}]\n}";
  const auto document = json::parse(text);
  ASSERT_TRUE(document.has_value());
  const json::Value& root = document->value();
  // These are references into the tree, not copies: position_of is asked about the value itself,
  // and one outside the document, such as elsewhere below, has no position.
  const json::Value& name = root["name"];
  const json::Value& list = root["list"];
  const json::Value& ten = list[0];
  const json::Value& x = list[1]["x"];

  using json::Mark;
  using json::Position;
  EXPECT_EQ(document->position_of(root, Mark::Begin), (Position{1, 1}));
  EXPECT_EQ(document->position_of(root, Mark::End), (Position{4, 1}));
  EXPECT_EQ(document->position_of(name, Mark::Key), (Position{2, 8}));
  EXPECT_EQ(document->position_of(name, Mark::Begin), (Position{2, 11}));
  EXPECT_EQ(document->position_of(name, Mark::End), (Position{2, 16}));
  // A container is marked by its brackets: the list opens in column 11 and closes in column 27,
  // after everything it holds.
  EXPECT_EQ(document->position_of(list, Mark::Begin), (Position{3, 11}));
  EXPECT_EQ(document->position_of(list, Mark::End), (Position{3, 27}));
  // An array element has no key, so Mark::Key further down answers nullopt for it although its
  // other two marks exist.
  EXPECT_EQ(document->position_of(ten, Mark::Begin), (Position{3, 12}));
  EXPECT_EQ(document->position_of(ten, Mark::End), (Position{3, 13}));
  EXPECT_EQ(document->position_of(x, Mark::End), (Position{3, 25}));
  EXPECT_EQ(document->position_of(ten, Mark::Key), std::nullopt);

  const json::Value elsewhere = 1;
  EXPECT_EQ(document->position_of(elsewhere, Mark::End), std::nullopt);
}

TEST(JsonParse, PositionsSurviveMovingTheDocument) {
  auto document = json::parse("[1, 2]");
  ASSERT_TRUE(document.has_value());
  // The value is reached through the moved document, so whatever ties values to positions has to
  // move along with the tree. In "[1, 2]" the second element ends in column 5.
  const json::Document moved = std::move(*document);
  EXPECT_EQ(moved.position_of(moved.value()[1], json::Mark::End), (json::Position{1, 5}));
}

}  // namespace

namespace {

using namespace std::string_view_literals;

// json::parse takes well-formed texts the fast way; the tree and the spans
// must be exactly those of the careful parse, which words the errors.
TEST(JsonFastRead, BuildsTheCarefulParsesTreeAndSpans) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  // The long numbers stand on both sides of the 64-bit limits: 18446744073709551615 is the largest
  // unsigned value and 18446744073709551616 one more; -9223372036854775808 is the smallest signed
  // value and -9223372036854775809 one less.
  const std::vector<Case> cases = {
      {"every kind of value",
       R"({"s": "a\"b\\c\/\b\f\n\r\t\u00e9\ud83e\udd41\u0000", "i": -12, "u": 18446744073709551615,
           "f": 1.5e-7, "F": -2.5E+3, "z": 0, "mz": -0, "big": 18446744073709551616,
           "low": -9223372036854775808, "lower": -9223372036854775809,
           "t": true, "n": null, "no": false, "a": [[], {}, [1, [2, [3]]]], "o": {"x": {"y": []}}})"sv},
      {"scalars at the root", "42"sv},
      {"a string at the root", "\"x\""sv},
      {"white space around and between", " \t\r\n[ 1 ,\n\n 2 ]\r\n "sv},
      {"pretty text", "{\n  \"name\": \"kick\",\n  \"list\": [\n    10,\n    {\n      \"x\": true\n    }\n  ],\n  \"e\": {}\n}"sv},
      {"non-ASCII text", "{\"Caf\xC3\xA9\": \"\xF0\x9F\xA5\x81 \xE2\x82\xAC\", \"k\": \"\\u00e9\xC3\xA9\"}"sv},
      {"repeated keys", R"({"b": 1, "a": 2, "b": 3})"sv},
      {"DEL stands as it is", "\"a\x7F\""sv},
      {"numbers ending the text", "[0.5e10,1]"sv},
  };
  // A copy that can grow, as the generated texts below join the fixed ones. Case holds only a
  // view, so the string behind each added case has to outlive the loop at the end.
  std::vector<Case> all = cases;
  // Strings are scanned eight bytes at a time: an escape, a non-ASCII
  // character and the closing quote at every place of such a word.
  std::vector<std::string> strings;
  // Lengths 0 to 17 cover two whole words and one byte more, so every offset within a word comes
  // up more than once. For 3, the second string is three letters, the two characters of \n, and
  // three letters again.
  for (std::size_t before = 0; before <= 17; ++before) {
    const std::string run(before, 'a');
    strings.push_back(fmt::format("[\"{0}\", \"{0}\\n{0}\", \"{0}\xC3\xA9{0}\", \"{0}\\u0041\"]", run));
  }
  // Views are taken only once strings has its final size. A push_back that reallocates would move
  // short strings, whose characters may lie inside the string object itself, and leave earlier
  // views dangling.
  for (const std::string& text : strings) all.push_back({"strings across eight-byte words", text});
  // Objects are given room for as many members as the last one at their
  // depth had (at most 32): lists of records that grow, shrink and repeat
  // keys, and wide objects one after another.
  std::string wide = "{";
  // Builds {"k0": 0, "k1": 1, ...} with 40 members, more than the 32 for which room is made ahead,
  // so the object has to grow while it is read.
  for (int i = 0; i < 40; ++i) wide += fmt::format("{}\"k{}\": {}", i == 0 ? "" : ", ", i, i);
  wide += "}";
  // Doubled braces are fmt's spelling of a single one, and {0} inserts the wide object. It stands
  // twice in a row, then comes a one-member object, then the wide one again, so the size taken
  // from the previous object is sometimes right, sometimes too large and sometimes too small.
  const std::string records = fmt::format(
      R"([{{"a": 1, "b": 2}}, {{"a": 3, "b": 4}}, {{"a": 5}}, {{"a": 6, "b": 7, "a": 8}}, {{}}, {{"x": {{"y": 1}}}},
          {{"x": {{"y": 2, "z": [{{"p": 1}}, {{"p": 2, "q": 3}}]}}}}, {0}, {0}, {{"k0": 0}}, {0}])",
      wide);
  all.push_back({"records of changing sizes", records});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(std::string(c.text));
    const std::optional<json::detail::Tree> fast = json::detail::read_well_formed(c.text);
    const auto careful = json::detail::parse_carefully(c.text);
    // The careful parse is checked first: if it refuses the text, there is nothing to compare the
    // fast tree with.
    ASSERT_TRUE(careful.has_value()) << careful.error().message();
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(*fast->root, *careful->root);
    // Equality alone is too weak, since the numbers 1 and 1.0 compare equal; the dumped text also
    // tells integers from floats.
    EXPECT_EQ(fast->root->dump(), careful->root->dump());
    // Fatal, so that the loop cannot index past the end of the shorter list.
    ASSERT_EQ(fast->spans.size(), careful->spans.size());
    for (std::size_t i = 0; i < fast->spans.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fast->spans[i].begin, careful->spans[i].begin);
      EXPECT_EQ(fast->spans[i].end, careful->spans[i].end);
      EXPECT_EQ(fast->spans[i].key_end, careful->spans[i].key_end);
    }
    EXPECT_EQ(fast->line_starts, careful->line_starts);
    // The values alone, without positions, are the same tree.
    const std::optional<json::ValueTree> values = json::parse_values(c.text);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->value().dump(), careful->root->dump());
  }
}

// The number kinds are part of the tree: a reader of u8 refuses -0 and 1.0.
TEST(JsonFastRead, KeepsTheNumberKindsOfTheCarefulParse) {
  // Two of the integers lie just outside the 64-bit ranges, and 5e-324 is the smallest subnormal
  // double.
  const std::string_view text = "[1, -1, 1.0, 1e2, -0, 18446744073709551616, -9223372036854775809, 5e-324]";
  const std::optional<json::detail::Tree> fast = json::detail::read_well_formed(text);
  const auto careful = json::detail::parse_carefully(text);
  ASSERT_TRUE(careful.has_value());
  if (!fast) return;  // a text it leaves to the careful parse is fine too
  ASSERT_EQ(fast->root->size(), careful->root->size());
  for (std::size_t i = 0; i < fast->root->size(); ++i) {
    SCOPED_TRACE(i);
    // type() separates unsigned, signed and float; dump then compares the values themselves.
    EXPECT_EQ((*fast->root)[i].type(), (*careful->root)[i].type());
    EXPECT_EQ((*fast->root)[i].dump(), (*careful->root)[i].dump());
    if ((*fast->root)[i].is_number_float()) {
      EXPECT_EQ(std::signbit((*fast->root)[i].get<double>()), std::signbit((*careful->root)[i].get<double>()));
    }
  }
}

// Whatever the careful parse refuses, the fast reader gives up on, so that the
// error is worded by the careful parse.
TEST(JsonFastRead, GivesUpOnEveryTextTheCarefulParseRefuses) {
  // Besides misplaced punctuation there are bad surrogate pairs, number spellings that JSON does
  // not allow, such as 01, .5 and +1, and malformed UTF-8 inside and outside strings. The last
  // text ends right after a backslash, with nothing left for the escape.
  const std::vector<std::string_view> texts = {
      ""sv, "  \n"sv, "{"sv, R"({"a":1)"sv, R"({"a":)"sv, "[1"sv, "[1,"sv, R"(["abc)"sv, "tru"sv, "{} x"sv,
      "1 2"sv, "[1,]"sv, R"({"a":1,})"sv, "{1:2}"sv, R"({"a" 1})"sv, R"({"a",1})"sv, "[1,,2]"sv,
      R"({"a":1 "b":2})"sv, "[1 2]"sv, "x"sv, "[nul1]"sv, "[1.x]"sv, "NaN"sv, "// x\n{}"sv, "[1e400]"sv,
      "[-1e400]"sv, "[\"a\x01\"]"sv, "[\"a\n\"]"sv, R"(["\x"])"sv, R"(["\ud800"])"sv, R"(["\udc00"])"sv,
      R"(["\ud800\u0041"])"sv, R"(["\u12"])"sv, "\xEF\xBB\xBF{}"sv, "{\"a\":\"\xFF\"}"sv, "[1]\n\xC0"sv,
      "\"\xC0\xAF\""sv, "\"\xED\xA0\x80\""sv, "[01]"sv, "[-]"sv, "[1.]"sv, "[.5]"sv, "[1e]"sv, "[+1]"sv,
      "[Infinity]"sv, "truex"sv, "[true false]"sv, "{\"a\":1}}"sv, "[\"\\"sv,
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    // Checking the careful parse first proves that the text really is refused, so the two checks
    // after it test agreement. The other two functions have no error to give and must yield
    // nothing.
    EXPECT_FALSE(json::detail::parse_carefully(text).has_value());
    EXPECT_FALSE(json::detail::read_well_formed(text).has_value());
    EXPECT_FALSE(json::parse_values(text).has_value());
  }
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The depth limit has to be the same as for json::parse. If the fast reader took 128 levels,
  // json::parse would accept such a text instead of reporting the recursion limit.
  EXPECT_TRUE(json::detail::read_well_formed(nested(127)).has_value());
  EXPECT_FALSE(json::detail::read_well_formed(nested(128)).has_value());
}

}  // namespace
