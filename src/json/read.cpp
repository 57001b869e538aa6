/*
 * Turns parsed JSON nodes into numbers, strings and paths, and collects the fields of a record.
 * The scalar readers test the kind of a value before taking it, and a wrong kind becomes an error
 * worded by the node. Record keeps its state across calls: take() counts the field and finds its
 * node, the header's templates read that node and pass a failure to fail(), and finish() reports
 * what was noted. The field calls must all come before finish(), which in array form compares
 * their count with the array's length.
 */
#include "json/read.hpp"

#include <cmath>

namespace json {
namespace {

// Half an ulp above the largest float: from here on a cast rounds to inf.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

// Narrows as Rust's `as` does (serde's f32 reader): to nearest, with inf
// beyond the float range, which a C++ cast would leave undefined.
float narrow_to_float(double value) {
  if (std::fabs(value) >= kFloatOverflow) return std::copysign(std::numeric_limits<float>::infinity(), value);
  // The text 3.4028235e38 lands here: as a double it lies slightly above the largest float but
  // below the halfway point, so the largest float is the nearest. NaN fails both comparisons and
  // reaches the cast.
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::copysign(std::numeric_limits<float>::max(), value);
  }
  return static_cast<float>(value);
}

core::Result<double> read_number(const Node& node, std::string_view expected) {
  const Value& value = node.value();
  // Unsigned is tested first because is_number_integer() also holds for unsigned values, and 2^63
  // taken as int64 would turn negative.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return core::fail(node.invalid_type(expected));
}

}  // namespace

Record::Record(const Node& node, std::string_view expected) : node_(node), expected_(expected) {
  if (node.value().is_array()) {
    positional_ = true;
  } else if (!node.value().is_object()) {
    // The error is only stored, so chained field calls still run, do nothing, and leave it for
    // finish().
    error_ = node.invalid_type(expected_);
  }
}

std::optional<Node> Record::take(std::string_view name, Absent absent) {
  if (error_) return std::nullopt;
  // Counts absent fields too: the number is both this field's array position and, at the end, the
  // total named in the length error.
  const std::size_t index = fields_++;

  if (positional_) {
    // Later calls still count. With one element and three required fields, missing_at_ stays 1
    // while fields_ reaches 3, giving "invalid length 1, expected ... with 3 elements".
    if (missing_at_) return std::nullopt;
    const Value& elements = node_.value();
    if (index < elements.size()) return node_.element(index, elements[index]);
    if (absent != Absent::Default) missing_at_ = index;
    return std::nullopt;
  }

  const Value::object_t::value_type* found = nullptr;
  // The scan goes on after a match, since only a full pass can find a second member of the same
  // name.
  for (const auto& member : node_.value().get_ref<const Value::object_t&>()) {
    if (member.first != name) continue;
    if (found != nullptr) {
      fail(node_.member(name, member.second).error(fmt::format("duplicate field `{}`", name), Mark::Key));
      return std::nullopt;
    }
    found = &member;
  }
  if (found == nullptr) {
    if (absent == Absent::Error) fail(node_.error(fmt::format("missing field `{}`", name)));
    return std::nullopt;
  }
  // The document's own key, which lives as long as the child may.
  return node_.member(found->first, found->second);
}

void Record::fail(core::Error error) {
  if (!error_) error_ = std::move(error);
}

core::Result<void> Record::finish() const {
  if (error_) return core::fail(*error_);
  if (positional_) {
    if (missing_at_) {
      return core::fail(node_.invalid_length(
          *missing_at_, fmt::format("{} with {} element{}", expected_, fields_, fields_ == 1 ? "" : "s")));
    }
    // A field skipped by the caller would make its element look like a surplus one.
    if (fields_ < node_.value().size()) return core::fail(detail::surplus_elements(node_, fields_));
  }
  return {};
}

namespace detail {

core::Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected) {
  const Value& value = node.value();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= max) return number;
    return core::fail(node.invalid_value(expected));
  }
  // Parsed text keeps the signed type for negative numbers only; values
  // built in code may hold any int there.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The sign is tested before the cast; -1 would otherwise become 2^64-1 and pass as a u64.
    if (number >= 0 && static_cast<std::uint64_t>(number) <= max) return static_cast<std::uint64_t>(number);
    return core::fail(node.invalid_value(expected));
  }
  return core::fail(node.invalid_type(expected));
}

core::Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                       std::string_view expected) {
  const Value& value = node.value();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // Compared as unsigned, so 2^63 is refused for an i64 instead of wrapping negative. This needs
    // max to be non-negative.
    if (number <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(number);
    return core::fail(node.invalid_value(expected));
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (min <= number && number <= max) return number;
    return core::fail(node.invalid_value(expected));
  }
  return core::fail(node.invalid_type(expected));
}

// REQUIRES: the array has more than `count` elements, as the element at that index is read.
core::Error surplus_elements(const Node& node, std::size_t count) {
  return node.element(count, node.value()[count]).error("trailing characters", Mark::Begin);
}

}  // namespace detail

core::Result<bool> read_json(const Node& node, Tag<bool>) {
  if (!node.value().is_boolean()) return core::fail(node.invalid_type("a boolean"));
  return node.value().get<bool>();
}

core::Result<float> read_json(const Node& node, Tag<float>) {
  core::Result<double> number = read_number(node, "f32");
  if (!number) return core::fail(std::move(number).error());
  return narrow_to_float(*number);
}

core::Result<double> read_json(const Node& node, Tag<double>) { return read_number(node, "f64"); }

core::Result<std::string> read_json(const Node& node, Tag<std::string>) {
  if (!node.value().is_string()) return core::fail(node.invalid_type("a string"));
  return node.value().get<std::string>();
}

core::Result<std::filesystem::path> read_json(const Node& node, Tag<std::filesystem::path>) {
  if (!node.value().is_string()) return core::fail(node.invalid_type("path string"));
  return std::filesystem::path(node.value().get_ref<const std::string&>());
}

}  // namespace json
