#pragma once
// The text of floating-point numbers in the program's JSON files: the shortest
// decimal that reads back as the same value, laid out the way serde_json (ryu)
// writes it, so files written by older versions and by this one look alike:
//
//   1.0  100.0  0.1  12.34  0.001234  -0.0  1e20  1.5e-7  3.4028235e38
//
// Integral values keep ".0". Plain decimals are used while the decimal
// exponent (the power of ten of the leading digit) lies in [-5, 15] for a
// double and in [-6, 12] for a float; outside that range the scientific form
// "1e16", "1.5e-7" is used, with no "+" and no leading zeros in the exponent.
// The float form is the shortest for the float itself (0.1f gives "0.1", not
// the digits of the widened double).
//
// Used by json::Writer and by the reader's error messages. Pure; callable
// from any thread.

#include <string>

namespace json {

// REQUIRES: std::isfinite(value). Non-finite values have no JSON form; the
// writer substitutes the field's default before calling these.
void append_f32(std::string& out, float value);
void append_f64(std::string& out, double value);

std::string format_f32(float value);
std::string format_f64(double value);

}  // namespace json
