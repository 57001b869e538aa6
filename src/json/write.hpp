#pragma once
// Writing the program's JSON files byte for byte as serde_json writes them.
//
// Style::Pretty (serde_json::to_string_pretty): an array or object with
// members opens its bracket, puts each member on a line of its own indented
// two spaces deeper, ends lines between members with a comma and closes on
// a line of its own at the opening indentation; "key": value with one space;
// empty containers as [] and {}; no line feed after the last bracket.
// Style::Compact (serde_json::to_string): no white space at all.
//
//   {
//     "path": "/samples/kick.wav",
//     "gains": [
//       1.0,
//       0.5
//     ],
//     "markers": [],
//     "name": null
//   }
//
// Strings are escaped as serde_json does: \" \\ \n \r \t \b \f, the other
// control characters as \u00xx (lower-case hex), everything else (the slash,
// DEL and non-ASCII) as it is. Text that is not valid UTF-8 cannot be written:
// a path fails the write with "path contains invalid UTF-8 characters", any
// other string or key with "string contains invalid UTF-8 characters".
//
// Numbers: integers in plain decimal; floats as in json/number_format.hpp.
// A value that is not finite is never written, because a reader would reject
// the whole file for it: f32()/f64() take the field's default and write that
// instead, and an absent-or-not-finite std::optional<float/double> writes
// null, the default of an optional field. A float has no write_json of its
// own for that reason: a caller has to name the default.
//
// Any value with a writer goes through value()/field(): the built-in ones
// (bool, integers, strings, paths, std::optional, std::vector, std::array,
// std::pair as a two-element array, std::map/unordered_map with string or
// path keys as an object) and a type of the program's own that declares, in
// its namespace,
//
//   void write_json(json::Writer& out, const T& value);
//
// A record is written as an object of its fields in declaration order:
//
//   void write_json(json::Writer& out, const SavedPad& pad) {
//     out.begin_object();
//     out.field("path", pad.path);
//     out.key("gain").f32(pad.gain, kDefaultGain);
//     out.end_object();
//   }
//
// A misplaced call (a value without its key, a key in an array, unbalanced
// brackets, two top-level values) is a programming error; it makes finish()
// fail with "JSON writer misuse: ...". After the first error every call does
// nothing. One Writer per document, on one thread.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "json/read.hpp"

namespace json {

enum class Style { Pretty, Compact };

class Writer {
 public:
  explicit Writer(Style style);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();

  // A member's key; the member's value follows.
  Writer& key(std::string_view name);
  // A path as a key, as the per-file maps use.
  Writer& path_key(const std::filesystem::path& path);

  Writer& null();
  Writer& boolean(bool value);
  template <detail::Integer I>
  Writer& integer(I value) {
    before_value();
    if constexpr (std::is_signed_v<I>) {
      append_integer(static_cast<std::int64_t>(value));
    } else {
      append_integer(static_cast<std::uint64_t>(value));
    }
    after_value();
    return *this;
  }
  Writer& string(std::string_view text);
  Writer& path(const std::filesystem::path& path);

  // A not finite `value` writes `fallback`, the field's default.
  // REQUIRES: std::isfinite(fallback).
  Writer& f32(float value, float fallback);
  Writer& f64(double value, double fallback);
  // An array of floats that share one default.
  Writer& f32_array(std::span<const float> values, float fallback);

  // Any value with a write_json (see above).
  template <typename T>
  Writer& value(const T& v) {
    write_json(*this, v);
    return *this;
  }
  template <typename T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // The document, or the first error.
  [[nodiscard]] core::Result<std::string> finish() &&;

 private:
  struct Level {
    bool object;
    bool empty = true;
    bool awaiting_value = false;  // object: a key was written
  };

  void before_value();
  void after_value();
  void begin(bool object, char bracket);
  void end(bool object, char bracket);
  void write_key(std::string_view name);
  void new_line();
  void misuse(std::string_view what);
  void append_integer(std::int64_t value);
  void append_integer(std::uint64_t value);
  void append_float(double value, bool single);

  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool complete_ = false;  // the top-level value is written
  std::optional<core::Error> error_;
};

// The escaped body of a JSON string, without the quotes, as serde_json
// writes it. REQUIRES: `text` is valid UTF-8.
void append_escaped(std::string& out, std::string_view text);

template <typename T>
[[nodiscard]] core::Result<std::string> to_pretty(const T& value) {
  Writer out(Style::Pretty);
  out.value(value);
  return std::move(out).finish();
}

template <typename T>
[[nodiscard]] core::Result<std::string> to_compact(const T& value) {
  Writer out(Style::Compact);
  out.value(value);
  return std::move(out).finish();
}

// ---- Built-in writers ------------------------------------------------------

template <std::same_as<bool> B>
void write_json(Writer& out, B value) {
  out.boolean(value);
}

template <detail::Integer I>
void write_json(Writer& out, I value) {
  out.integer(value);
}

template <typename S>
requires std::convertible_to<const S&, std::string_view>
void write_json(Writer& out, const S& text) { out.string(std::string_view(text)); }

template <std::same_as<std::filesystem::path> P>
void write_json(Writer& out, const P& path) {
  out.path(path);
}

// Floats need their field's default: use Writer::f32/f64.
void write_json(Writer& out, float value) = delete;
void write_json(Writer& out, double value) = delete;

// None, or a value that is not finite, is null.
void write_json(Writer& out, const std::optional<float>& value);
void write_json(Writer& out, const std::optional<double>& value);

template <typename T>
void write_json(Writer& out, const std::optional<T>& value) {
  if (value) {
    out.value(*value);
  } else {
    out.null();
  }
}

template <typename T>
void write_json(Writer& out, const std::vector<T>& values) {
  out.begin_array();
  for (const auto& element : values) out.value(static_cast<const T&>(element));
  out.end_array();
}

template <typename T, std::size_t N>
void write_json(Writer& out, const std::array<T, N>& values) {
  out.begin_array();
  for (const T& element : values) out.value(element);
  out.end_array();
}

template <typename A, typename B>
void write_json(Writer& out, const std::pair<A, B>& pair) {
  out.begin_array().value(pair.first).value(pair.second).end_array();
}

namespace detail {

template <typename Map>
void write_map(Writer& out, const Map& map) {
  using Key = typename Map::key_type;
  static_assert(std::is_same_v<Key, std::string> || std::is_same_v<Key, std::filesystem::path>,
                "map keys are written as strings or paths");
  out.begin_object();
  for (const auto& [key, value] : map) {
    if constexpr (std::is_same_v<Key, std::filesystem::path>) {
      out.path_key(key);
    } else {
      out.key(key);
    }
    out.value(value);
  }
  out.end_object();
}

}  // namespace detail

template <typename K, typename V, typename Compare, typename Allocator>
void write_json(Writer& out, const std::map<K, V, Compare, Allocator>& map) {
  detail::write_map(out, map);
}

template <typename K, typename V, typename Hash, typename Equal, typename Allocator>
void write_json(Writer& out, const std::unordered_map<K, V, Hash, Equal, Allocator>& map) {
  detail::write_map(out, map);
}

}  // namespace json
