#pragma once
// Reading typed values and records out of a parsed document, with serde's
// rules and messages (the program's file formats were designed with serde):
//
//   json::read<T>(node)       any T with a reader (below)
//   json::from_text<T>(text)  parse, then read<T> from the root
//   json::Record              a record's fields by name (or by position)
//
// Built-in readers and what they accept ("expected ..." is the text of the
// error for anything else):
//
//   bool                      true or false                      "a boolean"
//   u8..u64, i8..i64          an integer without fraction or exponent, in
//                             range ("invalid value: integer `256`,
//                             expected u8"; 1.0, 1e2 and -0 are floats:
//                             "invalid type: floating point `1.0`, ...")
//   float, double             any number; a float narrows as a cast would
//                             (a double beyond the float range gives inf)
//                                                                "f32", "f64"
//   std::string               a string                           "a string"
//   std::filesystem::path     a string                           "path string"
//   std::optional<T>          null as none, else what T accepts
//   std::vector<T>            an array                           "a sequence"
//   std::array<T, N>          an array of exactly N elements     "an array of length N"
//   std::pair<A, B>           an array of exactly 2 elements     "a tuple of size 2"
//   std::map / unordered_map  an object; keys are std::string or
//     <K, V>                  std::filesystem::path; a repeated key keeps
//                             the later value                    "a map"
//
// A type of the program's own gets a reader by declaring, in its namespace,
//
//   core::Result<T> read_json(const json::Node& node, json::Tag<T>);
//
// which read<T> finds by argument-dependent lookup. Enums use the helpers of
// json/variant.hpp inside it.
//
// Errors carry serde_json's message, the line and column, and the path
// (json/node.hpp). Pure; any thread.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "json/document.hpp"
#include "json/node.hpp"

namespace json {

// Selects a reader by the type it returns.
template <typename T>
struct Tag {};

template <typename T>
[[nodiscard]] core::Result<T> read(const Node& node) {
  return read_json(node, Tag<T>{});
}

template <typename T>
[[nodiscard]] core::Result<T> from_text(std::string_view text) {
  core::Result<Document> document = parse(text);
  if (!document) return core::fail(std::move(document).error());
  return read<T>(Node(*document));
}

// The fields of one record, read by name from an object or, as serde also
// allows, by position from an array holding the fields in declaration order.
//
//   core::Result<SavedPad> read_json(const json::Node& node, json::Tag<SavedPad>) {
//     SavedPad pad;  // its members hold the defaults
//     json::Record record(node, "struct SavedPad");
//     record.required("path", pad.path).optional("name", pad.name);
//     return record.finish(std::move(pad));
//   }
//
// Object form: keys match exactly; unknown keys are skipped, repeated or not;
// a field that occurs twice is "duplicate field `x`"; an absent required field
// is "missing field `x`", except that an absent std::optional field is no
// error (`out` keeps its value, none by default);
// an absent optional field keeps the value `out` already holds.
// Array form: the n-th call reads the n-th element. An absent element is
// "invalid length n, expected struct X with N elements" for a required field
// (std::optional included, as in serde) and keeps `out` for an optional one;
// elements beyond the last field are "trailing characters".
//
// The first error wins: later calls do nothing, and finish() returns it.
// `out` is assigned only when its field reads. Call the fields in declaration
// order so that the array form lines up.
class Record {
 public:
  // `expected` names the record in messages, as serde does: "struct SavedPad".
  // It is kept as a view: pass a literal (or text that outlives the record).
  Record(const Node& node, std::string_view expected);

  template <typename T>
  Record& required(std::string_view name, T& out) {
    return required(name, out, &read<T>);
  }
  template <typename T>
  Record& optional(std::string_view name, T& out) {
    return optional(name, out, &read<T>);
  }

  // The same with a reader of the caller's: a callable taking const Node&
  // and returning core::Result<T>.
  template <typename T, typename Reader>
  Record& required(std::string_view name, T& out, Reader&& reader) {
    const Absent absent = is_optional<T>::value ? Absent::ErrorInArray : Absent::Error;
    if (const std::optional<Node> field = take(name, absent)) store(reader(*field), out);
    return *this;
  }
  template <typename T, typename Reader>
  Record& optional(std::string_view name, T& out, Reader&& reader) {
    if (const std::optional<Node> field = take(name, Absent::Default)) store(reader(*field), out);
    return *this;
  }

  // Records an error of the caller's (a check across fields); the first wins.
  void fail(core::Error error);
  bool ok() const { return !error_.has_value(); }
  const Node& node() const { return node_; }

  [[nodiscard]] core::Result<void> finish() const;
  template <typename T>
  [[nodiscard]] core::Result<std::remove_cvref_t<T>> finish(T&& value) const {
    if (core::Result<void> done = finish(); !done) return core::fail(std::move(done).error());
    return std::forward<T>(value);
  }

 private:
  enum class Absent { Error, ErrorInArray, Default };

  template <typename T>
  struct is_optional : std::false_type {};
  template <typename T>
  struct is_optional<std::optional<T>> : std::true_type {};

  std::optional<Node> take(std::string_view name, Absent absent);

  template <typename T, typename R>
  void store(R&& result, T& out) {
    if (result) {
      out = std::move(*result);
    } else {
      fail(std::move(result).error());
    }
  }

  Node node_;
  std::string_view expected_;
  bool positional_ = false;
  std::size_t fields_ = 0;                 // fields asked for so far
  std::optional<std::size_t> missing_at_;  // array form: first required field past the end
  std::optional<core::Error> error_;
};

// ---- Built-in readers ------------------------------------------------------

namespace detail {

template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

// serde's names: "u8", "i32", ... (std::size_t reads as "u64").
template <Integer I>
constexpr std::string_view integer_name() {
  constexpr std::size_t bits = sizeof(I) * 8;
  if constexpr (std::is_unsigned_v<I>) {
    return bits == 8 ? "u8" : bits == 16 ? "u16" : bits == 32 ? "u32" : "u64";
  } else {
    return bits == 8 ? "i8" : bits == 16 ? "i16" : bits == 32 ? "i32" : "i64";
  }
}

core::Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected);
core::Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                       std::string_view expected);

// "trailing characters" at the first element past `count`.
core::Error surplus_elements(const Node& node, std::size_t count);

}  // namespace detail

core::Result<bool> read_json(const Node& node, Tag<bool>);
core::Result<float> read_json(const Node& node, Tag<float>);
core::Result<double> read_json(const Node& node, Tag<double>);
core::Result<std::string> read_json(const Node& node, Tag<std::string>);
core::Result<std::filesystem::path> read_json(const Node& node, Tag<std::filesystem::path>);

template <detail::Integer I>
core::Result<I> read_json(const Node& node, Tag<I>) {
  constexpr std::string_view name = detail::integer_name<I>();
  if constexpr (std::is_unsigned_v<I>) {
    core::Result<std::uint64_t> value = detail::read_unsigned(node, std::numeric_limits<I>::max(), name);
    if (!value) return core::fail(std::move(value).error());
    return static_cast<I>(*value);
  } else {
    core::Result<std::int64_t> value =
        detail::read_signed(node, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), name);
    if (!value) return core::fail(std::move(value).error());
    return static_cast<I>(*value);
  }
}

template <typename T>
core::Result<std::optional<T>> read_json(const Node& node, Tag<std::optional<T>>) {
  if (node.is_null()) return std::optional<T>();
  core::Result<T> value = read<T>(node);
  if (!value) return core::fail(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

template <typename T>
core::Result<std::vector<T>> read_json(const Node& node, Tag<std::vector<T>>) {
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  std::vector<T> values;
  values.reserve(node.value().size());
  for (const Node& element : node.elements()) {
    core::Result<T> value = read<T>(element);
    if (!value) return core::fail(std::move(value).error());
    values.push_back(std::move(*value));
  }
  return values;
}

template <typename T, std::size_t N>
core::Result<std::array<T, N>> read_json(const Node& node, Tag<std::array<T, N>>) {
  const std::string expected = fmt::format("an array of length {}", N);
  if (!node.value().is_array()) return core::fail(node.invalid_type(expected));
  const std::vector<Node> elements = node.elements();
  std::array<T, N> values{};
  for (std::size_t i = 0; i < N && i < elements.size(); ++i) {
    core::Result<T> value = read<T>(elements[i]);
    if (!value) return core::fail(std::move(value).error());
    values[i] = std::move(*value);
  }
  if (elements.size() < N) return core::fail(node.invalid_length(elements.size(), expected));
  if (elements.size() > N) return core::fail(detail::surplus_elements(node, N));
  return values;
}

template <typename A, typename B>
core::Result<std::pair<A, B>> read_json(const Node& node, Tag<std::pair<A, B>>) {
  constexpr std::string_view expected = "a tuple of size 2";
  if (!node.value().is_array()) return core::fail(node.invalid_type(expected));
  const std::vector<Node> elements = node.elements();
  if (elements.empty()) return core::fail(node.invalid_length(0, expected));
  core::Result<A> first = read<A>(elements[0]);
  if (!first) return core::fail(std::move(first).error());
  if (elements.size() < 2) return core::fail(node.invalid_length(1, expected));
  core::Result<B> second = read<B>(elements[1]);
  if (!second) return core::fail(std::move(second).error());
  if (elements.size() > 2) return core::fail(detail::surplus_elements(node, 2));
  return std::pair<A, B>(std::move(*first), std::move(*second));
}

namespace detail {

template <typename Map>
core::Result<Map> read_map(const Node& node) {
  using Key = typename Map::key_type;
  using Mapped = typename Map::mapped_type;
  static_assert(std::is_same_v<Key, std::string> || std::is_same_v<Key, std::filesystem::path>,
                "map keys are read as strings or paths");
  if (!node.value().is_object()) return core::fail(node.invalid_type("a map"));
  Map map;
  for (const auto& [key, child] : node.value().template get_ref<const Value::object_t&>()) {
    core::Result<Mapped> value = read<Mapped>(node.entry(key, child));
    if (!value) return core::fail(std::move(value).error());
    map.insert_or_assign(Key(key), std::move(*value));
  }
  return map;
}

}  // namespace detail

template <typename K, typename V, typename Compare, typename Allocator>
core::Result<std::map<K, V, Compare, Allocator>> read_json(const Node& node,
                                                           Tag<std::map<K, V, Compare, Allocator>>) {
  return detail::read_map<std::map<K, V, Compare, Allocator>>(node);
}

template <typename K, typename V, typename Hash, typename Equal, typename Allocator>
core::Result<std::unordered_map<K, V, Hash, Equal, Allocator>> read_json(
    const Node& node, Tag<std::unordered_map<K, V, Hash, Equal, Allocator>>) {
  return detail::read_map<std::unordered_map<K, V, Hash, Equal, Allocator>>(node);
}

}  // namespace json
