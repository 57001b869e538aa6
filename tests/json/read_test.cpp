/*
 * Tests how JSON becomes C++ values: json::from_text on scalars, containers and two small records,
 * and json::Record used directly. For the tables, outcome reads a text as one type and turns the
 * value or the error into a string through the show overloads, and check compares the strings. The
 * records get their rules from the read_json overloads defined midway, which list their fields on
 * a json::Record. Error messages are compared whole, so wording, position and path are all fixed
 * here.
 */
#include "json/read.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace std::string_view_literals;

// A read's result as text, so one table can hold cases of many types.
std::string show(bool v) { return v ? "true" : "false"; }
// Quoted, so that the string "1" cannot pass for the number 1 in a table.
std::string show(const std::string& v) { return fmt::format("\"{}\"", v); }
std::string show(const std::filesystem::path& v) { return fmt::format("path {}", v.string()); }
// One-byte integers come out as numbers, since fmt does not treat them as characters: a uint8_t of
// 255 prints as 255. bool is arithmetic too, but the plain function above is preferred to a
// template.
template <typename T>
  requires std::is_arithmetic_v<T>
std::string show(T v) {
  return fmt::format("{}", v);
}
// The content goes back through show, so an optional inside an array prints as none or as its
// value.
template <typename T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "none";
}
template <typename A, typename B>
std::string show(const std::pair<A, B>& v) {
  return fmt::format("({}, {})", show(v.first), show(v.second));
}
// Has to follow the overloads its elements need: those elements are standard or built-in types,
// for which argument-dependent lookup does not reach this namespace. Strings and paths have
// begin() as well, but their non-template overloads are preferred.
template <typename Range>
  requires requires(const Range& r) { r.begin(); }
std::string show(const Range& values) {
  std::string text = "[";
  for (const auto& v : values) {
    // Before the first element the text is just "[", of size 1, so a comma goes in front of each
    // later element only.
    if (text.size() > 1) text += ", ";
    // Elements with a member called first are taken as map entries. Their keys pass through path
    // so that string and path keys print alike, without quotes: [a: 2, b: 3].
    if constexpr (requires { v.first; }) {
      text += fmt::format("{}: {}", std::filesystem::path(v.first).string(), show(v.second));
    } else {
      text += show(v);
    }
  }
  return text + "]";
}

// The caller has to name T, which cannot be deduced from the text. The prefix keeps a value and an
// error message apart, as both end up in the same column of a table.
template <typename T>
std::string outcome(std::string_view text) {
  const core::Result<T> value = json::from_text<T>(text);
  if (!value) return "error: " + value.error().message();
  return "ok: " + show(*value);
}

// actual is finished text by the time a row exists, so the rows of one table can read different
// types, and all reads of a table have run before its first comparison.
struct Case {
  const char* name;
  std::string actual;
  std::string_view expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// There are two refusals: a whole number outside the width is an invalid value, and anything not
// spelt as a whole number is an invalid type, even 1.0 and -0. The position is the last character
// of a scalar, so 256 fails at column 3, but the opening bracket of an array or object, so " [1]"
// fails at column 2.
TEST(JsonRead, IntegersTakeOnlyWholeNumbersOfTheirWidth) {
  check({
      {"u8 largest", outcome<std::uint8_t>("255"), "ok: 255"},
      {"u8 one too many", outcome<std::uint8_t>("256"), "error: invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"u8 negative", outcome<std::uint8_t>("-1"), "error: invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"u8 fraction", outcome<std::uint8_t>("1.5"), "error: invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"u8 integral fraction", outcome<std::uint8_t>("1.0"), "error: invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
      {"u8 exponent", outcome<std::uint8_t>("1e2"), "error: invalid type: floating point `100.0`, expected u8 at line 1 column 3"},
      {"u8 negative zero", outcome<std::uint8_t>("-0"), "error: invalid type: floating point `-0.0`, expected u8 at line 1 column 2"},
      {"u8 string", outcome<std::uint8_t>(R"("1")"), "error: invalid type: string \"1\", expected u8 at line 1 column 3"},
      {"u8 boolean", outcome<std::uint8_t>("true"), "error: invalid type: boolean `true`, expected u8 at line 1 column 4"},
      {"u8 null", outcome<std::uint8_t>("null"), "error: invalid type: null, expected u8 at line 1 column 4"},
      {"u8 array", outcome<std::uint8_t>(" [1]"), "error: invalid type: sequence, expected u8 at line 1 column 2"},
      {"u8 object", outcome<std::uint8_t>("{}"), "error: invalid type: map, expected u8 at line 1 column 1"},
      {"u16 too large", outcome<std::uint16_t>("65536"), "error: invalid value: integer `65536`, expected u16 at line 1 column 5"},
      {"u32 too large", outcome<std::uint32_t>("4294967296"), "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"u64 largest", outcome<std::uint64_t>("18446744073709551615"), "ok: 18446744073709551615"},
      {"u64 huge becomes a float", outcome<std::uint64_t>("18446744073709551616"),
       "error: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"i8 smallest", outcome<std::int8_t>("-128"), "ok: -128"},
      {"i8 below", outcome<std::int8_t>("-129"), "error: invalid value: integer `-129`, expected i8 at line 1 column 4"},
      {"i8 above", outcome<std::int8_t>("128"), "error: invalid value: integer `128`, expected i8 at line 1 column 3"},
      {"i32 above", outcome<std::int32_t>("2147483648"), "error: invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"i64 smallest", outcome<std::int64_t>("-9223372036854775808"), "ok: -9223372036854775808"},
      {"i64 above", outcome<std::int64_t>("9223372036854775808"),
       "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
  });
}

// Floating-point types take integers as well, rounding where needed, and a number that fits a
// double but not a float becomes infinity instead of an error, as 1e39 shows. Strings, numbers and
// booleans do not stand in for one another. A string quoted in a message has its quotes and line
// breaks escaped.
TEST(JsonRead, OtherScalarsTakeOnlyTheirOwnKind) {
  check({
      {"f32 integer", outcome<float>("3"), "ok: 3"},
      {"f32 fraction", outcome<float>("0.1"), "ok: 0.1"},
      {"f32 exponent", outcome<float>("-1e2"), "ok: -100"},
      {"f32 beyond its range", outcome<float>("1e39"), "ok: inf"},
      {"f32 string", outcome<float>(R"("1")"), "error: invalid type: string \"1\", expected f32 at line 1 column 3"},
      {"f32 null", outcome<float>("null"), "error: invalid type: null, expected f32 at line 1 column 4"},
      {"f64 huge integer", outcome<double>("18446744073709551615"), "ok: 1.8446744073709552e+19"},
      {"f64 boolean", outcome<double>("false"), "error: invalid type: boolean `false`, expected f64 at line 1 column 5"},
      {"bool", outcome<bool>("false"), "ok: false"},
      {"bool from a number", outcome<bool>("1"), "error: invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"bool from a string", outcome<bool>(R"("true")"), "error: invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"string", outcome<std::string>(R"("a\nb")"), "ok: \"a\nb\""},
      {"string from a number", outcome<std::string>("1"), "error: invalid type: integer `1`, expected a string at line 1 column 1"},
      {"string shown debug-quoted", outcome<std::uint8_t>(R"("a\"\n")"),
       "error: invalid type: string \"a\\\"\\n\", expected u8 at line 1 column 7"},
      {"path", outcome<std::filesystem::path>(R"("/a/b.wav")"), "ok: path /a/b.wav"},
      {"path from a number", outcome<std::filesystem::path>("1"), "error: invalid type: integer `1`, expected path string at line 1 column 1"},
  });
}

// The path in parentheses leads from the root to the bad element: in [[1], [2, -3]] the -3 is
// [1][1]. A fixed-size sequence that is too short fails as a whole at its closing bracket, with no
// element in the path. One that is too long fails at the first surplus element, so [1, 2, 3, 4]
// read as three values gives column 11 and [3].
TEST(JsonRead, ContainersNameThePathOfTheBadElement) {
  using Markers = std::array<std::optional<std::uint64_t>, 3>;
  check({
      {"optional null", outcome<std::optional<std::uint32_t>>("null"), "ok: none"},
      {"optional value", outcome<std::optional<std::uint32_t>>("7"), "ok: 7"},
      {"optional wrong kind", outcome<std::optional<std::uint32_t>>(R"("a")"),
       "error: invalid type: string \"a\", expected u32 at line 1 column 3"},
      {"vector", outcome<std::vector<std::uint8_t>>("[1, 2]"), "ok: [1, 2]"},
      {"vector bad element", outcome<std::vector<std::uint8_t>>("[1, 256]"),
       "error: invalid value: integer `256`, expected u8 at line 1 column 7 ([1])"},
      {"vector null element", outcome<std::vector<float>>("[1.0, null]"),
       "error: invalid type: null, expected f32 at line 1 column 10 ([1])"},
      {"vector from an object", outcome<std::vector<std::uint8_t>>("{}"),
       "error: invalid type: map, expected a sequence at line 1 column 1"},
      {"fixed array", outcome<Markers>("[1, null, 3]"), "ok: [1, none, 3]"},
      {"fixed array too short", outcome<Markers>("[1, 2]"),
       "error: invalid length 2, expected an array of length 3 at line 1 column 6"},
      {"fixed array too long", outcome<Markers>("[1, 2, 3, 4]"), "error: trailing characters at line 1 column 11 ([3])"},
      {"pair", outcome<std::pair<std::string, std::uint8_t>>(R"(["a", 1])"), "ok: (\"a\", 1)"},
      {"pair too short", outcome<std::pair<std::string, std::uint8_t>>(R"(["a"])"),
       "error: invalid length 1, expected a tuple of size 2 at line 1 column 5"},
      {"pair too long", outcome<std::pair<std::string, std::uint8_t>>(R"(["a", 1, 2])"),
       "error: trailing characters at line 1 column 10 ([2])"},
      {"map keeps the later of two equal keys", outcome<std::map<std::string, std::uint8_t>>(R"({"b": 1, "a": 2, "b": 3})"),
       "ok: [a: 2, b: 3]"},
      {"map bad entry names its key", outcome<std::map<std::string, bool>>("{\"/x/\\\"k\\\".wav\": 1}"),
       "error: invalid type: integer `1`, expected a boolean at line 1 column 18 ([\"/x/\\\"k\\\".wav\"])"},
      {"map from an array", outcome<std::map<std::string, bool>>("[]"), "error: invalid type: sequence, expected a map at line 1 column 1"},
      {"map with path keys", outcome<std::unordered_map<std::filesystem::path, bool>>(R"({"/a.wav": true})"),
       "ok: [/a.wav: true]"},
      {"nested paths", outcome<std::vector<std::vector<std::uint8_t>>>("[[1], [2, -3]]"),
       "error: invalid value: integer `-3`, expected u8 at line 1 column 12 ([1][1])"},
  });
}

// A small record family in the shape of the settings file.
struct Quantization {
  // A field absent from the JSON keeps its initializer, so changing one changes what the tests
  // below expect: {"enabled": false} reads as 80 and false.
  std::uint8_t default_amount = 80;
  bool enabled = true;
  // Lets tests compare whole records, and the defaulted comparison of Settings relies on it for
  // its own members.
  friend bool operator==(const Quantization&, const Quantization&) = default;
};

struct Settings {
  std::string name;
  // Ends up empty both for null and for a key that is absent.
  std::optional<std::uint32_t> count;
  Quantization quantization;
  std::vector<Quantization> history;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The Tag parameter is unnamed because it carries no data; it selects the overload. As
// Quantization is its template argument, argument-dependent lookup can find this function from
// inside json although it sits in an unnamed namespace.
core::Result<Quantization> read_json(const json::Node& node, json::Tag<Quantization>) {
  Quantization q;
  // The name given here turns up in errors: a string in place of this record is answered with
  // "expected struct Quantization".
  json::Record record(node, "struct Quantization");
  // The order of these calls is also the order of the positional form: [5, false] sets
  // default_amount to 5 and enabled to false, so swapping them would change what existing arrays
  // mean.
  record.optional("default_amount", q.default_amount).optional("enabled", q.enabled);
  // A failure in the calls above is kept in the record rather than returned there; finish hands
  // back either the filled value or that error.
  return record.finish(std::move(q));
}

core::Result<Settings> read_json(const json::Node& node, json::Tag<Settings>) {
  Settings s;
  json::Record record(node, "struct Settings");
  // count is required and may still be missing from an object, because its type is an optional:
  // {"name": "a"} reads with count empty. In the positional form it has to be present, at least as
  // null, so ["a"] fails with length 1. Only quantization and history may be left off the end.
  record.required("name", s.name)
      .required("count", s.count)
      .optional("quantization", s.quantization)
      .optional("history", s.history);
  return record.finish(std::move(s));
}

TEST(JsonRead, RecordsFollowSerdeRules) {
  struct RecordCase {
    const char* name;
    std::string_view text;
    std::string_view error;  // empty: reads
  };
  // Errors about keys have their own places: a missing field is reported at the closing brace, so
  // {"Name": "a"} gives column 13, and a duplicate at the closing quote of the second key, which
  // is column 7 in the two-line text. The 4 in "with 4 elements" is the number of fields that
  // read_json declares.
  const std::vector<RecordCase> cases = {
      {"all fields", R"({"name": "a", "count": 3, "quantization": {"default_amount": 5, "enabled": false}, "history": []})"sv, ""sv},
      {"unknown keys skipped, even repeated and nested",
       R"({"zz": [1, {"q": 2}], "name": "a", "zz": null, "quantization": {"x": {}, "x": 1}})"sv, ""sv},
      {"absent optional fields keep their defaults", R"({"name": "a"})"sv, ""sv},
      {"null for an Option field is none", R"({"name": "a", "count": null})"sv, ""sv},
      {"keys are case-sensitive", R"({"Name": "a"})"sv, "missing field `name` at line 1 column 13"sv},
      {"missing required field", R"({"count": 1})"sv, "missing field `name` at line 1 column 12"sv},
      {"duplicate field", "{\"name\": \"a\",\n \"name\": \"b\"}"sv, "duplicate field `name` at line 2 column 7 (name)"sv},
      {"duplicate field in a nested record",
       R"({"name": "a", "quantization": {"enabled": true, "enabled": true}})"sv,
       "duplicate field `enabled` at line 1 column 57 (quantization.enabled)"sv},
      {"duplicate field in a record inside an array",
       R"({"name": "a", "history": [{}, {"default_amount": 1, "default_amount": 1}]})"sv,
       "duplicate field `default_amount` at line 1 column 68 (history[1].default_amount)"sv},
      {"wrong type inside", R"({"name": "a", "quantization": {"default_amount": 256}})"sv,
       "invalid value: integer `256`, expected u8 at line 1 column 52 (quantization.default_amount)"sv},
      {"null for a plain field", R"({"name": "a", "quantization": {"enabled": null}})"sv,
       "invalid type: null, expected a boolean at line 1 column 46 (quantization.enabled)"sv},
      {"record of the wrong kind", R"({"name": "a", "quantization": "x"})"sv,
       "invalid type: string \"x\", expected struct Quantization at line 1 column 33 (quantization)"sv},
      {"root of the wrong kind", "3"sv, "invalid type: integer `3`, expected struct Settings at line 1 column 1"sv},
      {"positional form", R"(["a", 3, [5, false], [[]]])"sv, ""sv},
      {"positional form leaves out optional trailing fields", R"(["a", 3, [5]])"sv, ""sv},
      {"positional form without a required Option field", R"(["a"])"sv,
       "invalid length 1, expected struct Settings with 4 elements at line 1 column 5"sv},
      {"positional form with a surplus value", R"(["a", 3, [], [], 9])"sv, "trailing characters at line 1 column 18 ([4])"sv},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Result<Settings> settings = json::from_text<Settings>(c.text);
    // Success is judged only by there being a value; the next test looks at the values themselves.
    if (c.error.empty()) {
      EXPECT_TRUE(settings.has_value()) << settings.error().message();
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_EQ(settings.error().message(), c.error);
    }
  }
}

TEST(JsonRead, RecordFieldsGetTheirValuesOrDefaults) {
  // The keys come in another order than read_json asks for them, which makes no difference in an
  // object.
  const auto full = json::from_text<Settings>(
      R"({"history": [{"enabled": false}], "count": 3, "name": "a", "quantization": {"default_amount": 5}})");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  // The true and the 80 are not in the text: they are the initializers of the fields that the two
  // nested objects leave out.
  EXPECT_EQ(*full, (Settings{"a", 3, Quantization{5, true}, {Quantization{80, false}}}));

  const auto sparse = json::from_text<Settings>(R"({"name": "b"})");
  ASSERT_TRUE(sparse.has_value());
  EXPECT_EQ(*sparse, (Settings{"b", std::nullopt, Quantization{}, {}}));

  // null takes the place of count, and [7] fills only the first field of quantization; enabled and
  // history stay at their defaults.
  const auto positional = json::from_text<Settings>(R"(["c", null, [7]])");
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(*positional, (Settings{"c", std::nullopt, Quantization{7, true}, {}}));
}

TEST(JsonRead, RecordKeepsTheFirstError) {
  const auto document = json::parse(R"({"a": "x", "b": "y"})");
  ASSERT_TRUE(document.has_value());
  // The starting values differ from one another, so the comparison at the end shows which variable
  // was touched.
  std::uint8_t a = 1;
  std::uint8_t b = 2;
  std::uint8_t c = 3;
  json::Record record(json::Node(*document), "struct Three");
  // All three fields are bad: a and b hold strings, and c is missing. The record keeps the error
  // of the first call, and the later calls do not replace it.
  record.required("a", a).required("b", b).required("c", c);
  // ok() tells of the failure before finish is called, so a caller can stop early.
  EXPECT_FALSE(record.ok());
  const core::Result<void> done = record.finish();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "invalid type: string \"x\", expected u8 at line 1 column 9 (a)");
  // Nothing was assigned.
  EXPECT_EQ(std::tuple(a, b, c), std::tuple(1, 2, 3));
}

TEST(JsonRead, RecordTakesCustomReadersAndChecks) {
  const auto document = json::parse(R"({"low": 5, "high": 3})");
  ASSERT_TRUE(document.has_value());
  // A custom reader gets the field's node and returns a Result of the variable's type. This one
  // reads a u8 first, which already refuses negative numbers and fractions, then narrows the range
  // to 0 to 100 and widens the value to int.
  const auto percent = [](const json::Node& node) -> core::Result<int> {
    core::Result<std::uint8_t> value = json::read<std::uint8_t>(node);
    // The inner error is passed on as it is, so a value of the wrong kind is described as such and
    // not as a bad percentage.
    if (!value) return core::fail(value.error());
    if (*value > 100) return core::fail(node.invalid_value("a percentage"));
    return *value;
  };
  int low = 0;
  int high = 0;
  json::Record record(json::Node(*document), "struct Range");
  record.required("low", low, percent).required("high", high, percent);
  // A check across fields has to wait until both have been read. 5 and 3 are each valid
  // percentages, so only this comparison fails; the error is made from the record's own node, and
  // finish returns it.
  if (low > high) record.fail(record.node().error("low above high"));
  const core::Result<void> done = record.finish();
  ASSERT_FALSE(done.has_value());
  // Column 21 is the closing brace of the whole object. No path follows, because the error
  // concerns the root and not one of its fields.
  EXPECT_EQ(done.error().message(), "low above high at line 1 column 21");
}

TEST(JsonRead, ValuesBuiltInCodeReadWithPathsButNoPositions) {
  // The nested braces make an object with the single key list, whose value is the array [1, "x"].
  const json::Value value = {{"list", {1, "x"}}};
  json::Record record{json::Node(value), "struct Holder"};
  std::vector<std::uint8_t> list;
  record.required("list", list);
  const core::Result<void> done = record.finish();
  ASSERT_FALSE(done.has_value());
  // The value was not parsed from a text, so the message has no line or column, but the path still
  // leads to the second element of the list.
  EXPECT_EQ(done.error().message(), "invalid type: string \"x\", expected u8 (list[1])");
}

}  // namespace
