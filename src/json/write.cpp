#include "json/write.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"
#include "json/number_format.hpp"

namespace json {
namespace {

static_assert(std::is_same_v<std::filesystem::path::value_type, char>,
              "paths are written from their native bytes");

constexpr std::string_view kInvalidString = "string contains invalid UTF-8 characters";
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// The escape of a byte, or '\0' when it stands as it is; 'u' means \u00xx.
char escape_of(unsigned char byte) {
  switch (byte) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return byte < 0x20 ? 'u' : '\0';
  }
}

// Text that stands in a JSON string as it is, so needs no escape, and that
// is valid UTF-8: printable ASCII without the quote and the backslash. Keys
// and most values are such text.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// Whether none of eight bytes is below 0x20, at or above 0x7F, a quote or a
// backslash. Each test may mark bytes above a true find (borrows and carries
// run upwards), never without one.
bool is_plain_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t w) { return (w - kOnes) & ~w; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t from_del = (word + kOnes) | word;
  const std::uint64_t quote = zero_byte(word ^ (kOnes * '"'));
  const std::uint64_t backslash = zero_byte(word ^ (kOnes * '\\'));
  return ((below_space | from_del | quote | backslash) & kHighBits) == 0;
}

bool is_plain_ascii(std::string_view text) {
  const std::size_t size = text.size();
  if (size < 8) {
    bool plain = true;
    for (const char c : text) plain &= kPlainBytes[static_cast<unsigned char>(c)];
    return plain;
  }
  // Whole words, the last one overlapping the one before it.
  std::uint64_t word = 0;
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if (!is_plain_word(word)) return false;
  }
  std::memcpy(&word, text.data() + size - 8, sizeof word);
  return is_plain_word(word);
}

// One line feed and the indentation of all but the deepest documents.
constexpr std::string_view kLineStart =
    "\n                                                                "
    "                                                                ";

// Appends `size` bytes that `fill` writes from the pointer it is given, with
// one capacity check instead of one per piece. The room is reserved first
// (doubling, as appends do): the resize_and_overwrite of GCC 12's standard
// library loses the written size when it has to grow the string itself.
template <typename Fill>
void append_written(std::string& out, std::size_t size, Fill&& fill) {
  const std::size_t old_size = out.size();
  if (out.capacity() - old_size < size) out.reserve(std::max(out.capacity() * 2, old_size + size));
  out.resize_and_overwrite(old_size + size, [&](char* data, std::size_t new_size) {
    fill(data + old_size);
    return new_size;
  });
}

// A comma when `comma`, then a line feed and `indent` spaces, then `closing`
// unless it is '\0', in one append.
void append_line_break(std::string& out, bool comma, std::size_t indent, char closing) {
  if (indent >= kLineStart.size()) {
    if (comma) out.push_back(',');
    out.push_back('\n');
    out.append(indent, ' ');
    if (closing != '\0') out.push_back(closing);
    return;
  }
  const std::string_view line_start = kLineStart.substr(0, indent + 1);
  append_written(out, (comma ? 1 : 0) + line_start.size() + (closing != '\0' ? 1 : 0), [&](char* to) {
    if (comma) *to++ = ',';
    std::memcpy(to, line_start.data(), line_start.size());
    if (closing != '\0') to[line_start.size()] = closing;
  });
}

char* put(char* to, std::string_view text) {
  if (!text.empty()) std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    const char escape = escape_of(byte);
    out.append(text, plain_from, i - plain_from);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      out += "00";
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
    plain_from = i + 1;
  }
  out.append(text, plain_from);
}

Writer::Writer(Style style) : style_(style) {}

Writer& Writer::begin_object() {
  begin(true, '{');
  return *this;
}

Writer& Writer::end_object() {
  end(true, '}');
  return *this;
}

Writer& Writer::begin_array() {
  begin(false, '[');
  return *this;
}

Writer& Writer::end_array() {
  end(false, ']');
  return *this;
}

// write_key checks the text of the key.
Writer& Writer::key(std::string_view name) {
  if (error_) return *this;
  write_key(name);
  return *this;
}

Writer& Writer::path_key(const std::filesystem::path& path) {
  if (error_) return *this;
  if (!core::is_valid_utf8(path.native())) {
    error_ = core::Error(std::string(kInvalidPath));
    return *this;
  }
  write_key(path.native());
  return *this;
}

Writer& Writer::null() {
  before_value();
  if (!error_) out_ += "null";
  after_value();
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  if (!error_) out_ += value ? "true" : "false";
  after_value();
  return *this;
}

Writer& Writer::string(std::string_view text) {
  if (error_) return *this;
  const bool plain = is_plain_ascii(text);
  if (!plain && !core::is_valid_utf8(text)) {
    error_ = core::Error(std::string(kInvalidString));
    return *this;
  }
  before_value();
  if (error_) return *this;
  if (plain) {
    append_written(out_, text.size() + 2, [text](char* to) {
      *to++ = '"';
      to = put(to, text);
      *to = '"';
    });
  } else {
    out_.push_back('"');
    append_escaped(out_, text);
    out_.push_back('"');
  }
  after_value();
  return *this;
}

Writer& Writer::path(const std::filesystem::path& path) {
  if (error_) return *this;
  if (!core::is_valid_utf8(path.native())) {
    error_ = core::Error(std::string(kInvalidPath));
    return *this;
  }
  return string(path.native());
}

Writer& Writer::f32(float value, float fallback) {
  if (error_) return *this;
  if (!std::isfinite(fallback)) {
    misuse("a default that is not finite");
    return *this;
  }
  append_float(std::isfinite(value) ? value : fallback, true);
  return *this;
}

Writer& Writer::f64(double value, double fallback) {
  if (error_) return *this;
  if (!std::isfinite(fallback)) {
    misuse("a default that is not finite");
    return *this;
  }
  append_float(std::isfinite(value) ? value : fallback, false);
  return *this;
}

Writer& Writer::f32_array(std::span<const float> values, float fallback) {
  begin_array();
  for (const float value : values) f32(value, fallback);
  return end_array();
}

core::Result<std::string> Writer::finish() && {
  if (!error_ && !levels_.empty()) misuse("an array or object left open");
  if (!error_ && !complete_) misuse("no value written");
  if (error_) return core::fail(std::move(*error_));
  return std::move(out_);
}

void Writer::before_value() {
  if (error_) return;
  if (levels_.empty()) {
    if (complete_) misuse("a second top-level value");
    return;
  }
  Level& level = levels_.back();
  if (level.object) {
    if (!level.awaiting_value) misuse("a value without its key");
    level.awaiting_value = false;
    return;
  }
  const bool comma = !level.empty;
  level.empty = false;
  if (style_ == Style::Pretty) {
    append_line_break(out_, comma, levels_.size() * 2, '\0');
  } else if (comma) {
    out_.push_back(',');
  }
}

void Writer::after_value() {
  if (levels_.empty()) complete_ = true;
}

void Writer::begin(bool object, char bracket) {
  before_value();
  if (error_) return;
  out_.push_back(bracket);
  levels_.push_back(Level{object});
}

void Writer::end(bool object, char bracket) {
  if (error_) return;
  if (levels_.empty() || levels_.back().object != object) {
    misuse("a closing bracket without its opening one");
    return;
  }
  if (levels_.back().awaiting_value) {
    misuse("a key without its value");
    return;
  }
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && style_ == Style::Pretty) {
    append_line_break(out_, false, levels_.size() * 2, bracket);
  } else {
    out_.push_back(bracket);
  }
  after_value();
}

void Writer::write_key(std::string_view name) {
  // Checked here rather than in key(), so that a plain key is looked at once.
  // (path_key has checked its path with a message of its own.)
  const bool plain = is_plain_ascii(name);
  if (!plain && !core::is_valid_utf8(name)) {
    error_ = core::Error(std::string(kInvalidString));
    return;
  }
  if (levels_.empty() || !levels_.back().object) {
    misuse("a key outside an object");
    return;
  }
  Level& level = levels_.back();
  if (level.awaiting_value) {
    misuse("a key without its value");
    return;
  }
  const bool comma = !level.empty;
  level.empty = false;
  level.awaiting_value = true;
  const bool pretty = style_ == Style::Pretty;
  const std::size_t indent = levels_.size() * 2;
  const std::string_view line_start = pretty ? kLineStart.substr(0, indent + 1) : std::string_view();
  const std::string_view after_key = pretty ? "\": " : "\":";
  // The comma, the new line, the key and its colon in one append.
  if (indent < kLineStart.size() && plain) {
    append_written(out_, (comma ? 1 : 0) + line_start.size() + 1 + name.size() + after_key.size(),
                   [&](char* to) {
                     if (comma) *to++ = ',';
                     to = put(to, line_start);
                     *to++ = '"';
                     to = put(to, name);
                     put(to, after_key);
                   });
    return;
  }
  if (comma) out_.push_back(',');
  new_line();
  out_.push_back('"');
  append_escaped(out_, name);
  out_ += after_key;
}

void Writer::new_line() {
  if (style_ != Style::Pretty) return;
  const std::size_t indent = levels_.size() * 2;
  if (indent < kLineStart.size()) {
    out_.append(kLineStart.substr(0, indent + 1));
    return;
  }
  out_.push_back('\n');
  out_.append(indent, ' ');
}

void Writer::misuse(std::string_view what) {
  if (!error_) error_ = core::Error(fmt::format("JSON writer misuse: {}", what));
}

void Writer::append_integer(std::int64_t value) {
  if (error_) return;
  std::array<char, 24> buffer;
  char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out_.append(buffer.data(), end);
}

void Writer::append_integer(std::uint64_t value) {
  if (error_) return;
  std::array<char, 24> buffer;
  char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  out_.append(buffer.data(), end);
}

void Writer::append_float(double value, bool single) {
  before_value();
  if (error_) return;
  if (single) {
    append_f32(out_, static_cast<float>(value));
  } else {
    append_f64(out_, value);
  }
  after_value();
}

void write_json(Writer& out, const std::optional<float>& value) {
  if (value && std::isfinite(*value)) {
    out.f32(*value, *value);
  } else {
    out.null();
  }
}

void write_json(Writer& out, const std::optional<double>& value) {
  if (value && std::isfinite(*value)) {
    out.f64(*value, *value);
  } else {
    out.null();
  }
}

}  // namespace json
