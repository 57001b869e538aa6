#include "json/number_format.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace json {
namespace {

// The shortest round-trip digits of a value and the power of ten of its
// first digit: value = 0.D1D2...Dn * 10^point, so "point" counts the digits
// before the decimal point (it is ryu's "kk").
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; "0" only for zero
  int point = 0;
};

// Where the plain decimal form gives way to the scientific one.
struct Layout {
  int max_point;  // largest "point" written without exponent
  int min_point;  // smallest "point" written without exponent
};
constexpr Layout kFloatLayout{13, -5};
constexpr Layout kDoubleLayout{16, -4};

template <typename F>
Decimal shortest_decimal(F value) {
  // Scientific form gives the digits and exponent directly: "-1.5e-07".
  std::array<char, 64> buffer{};
  const char* end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

  Decimal decimal;
  std::size_t i = 0;
  if (text[i] == '-') {
    decimal.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') decimal.digits.push_back(text[i]);
  }
  int exponent = 0;
  const std::string_view exponent_text = text.substr(i + 1);
  const char* first = exponent_text.data();
  if (*first == '+') ++first;
  std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
  decimal.point = exponent + 1;
  return decimal;
}

void append_exponent(std::string& out, int exponent) {
  out.push_back('e');
  out += std::to_string(exponent);
}

void append_layout(std::string& out, const Decimal& d, Layout layout) {
  if (d.negative) out.push_back('-');
  if (d.digits == "0") {
    out += "0.0";
    return;
  }
  const int length = static_cast<int>(d.digits.size());
  const int point = d.point;
  if (length <= point && point <= layout.max_point) {
    // 1234e7 -> 12340000000.0
    out += d.digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= layout.max_point) {
    // 1234e-2 -> 12.34
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  } else if (layout.min_point <= point && point <= 0) {
    // 1234e-6 -> 0.001234
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (length == 1) {
    // 1e30
    out += d.digits;
    append_exponent(out, point - 1);
  } else {
    // 1234e30 -> 1.234e33
    out.push_back(d.digits[0]);
    out.push_back('.');
    out.append(d.digits, 1);
    append_exponent(out, point - 1);
  }
}

}  // namespace

void append_f32(std::string& out, float value) { append_layout(out, shortest_decimal(value), kFloatLayout); }

void append_f64(std::string& out, double value) {
  append_layout(out, shortest_decimal(value), kDoubleLayout);
}

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

}  // namespace json
