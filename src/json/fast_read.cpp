#include "json/fast_read.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/utf8.hpp"

namespace json::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every parse function starts at the first character of what it reads and
// leaves `at_` just past it; to give up it sets `failed_` (and what it returns
// is then of no use). Values are returned rather than assigned, so each is
// built in its place. Spans
// hold offsets one past the character meant, as the careful parse counts:
// begin one past the first character, end one past the last, key_end one past
// the key's closing quote. Without kNotePositions neither spans nor line starts
// are noted.
template <bool kNotePositions>
class FastReader {
 public:
  explicit FastReader(std::string_view text)
      : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()) {
    if constexpr (kNotePositions) {
      // Pretty text holds about one value and one line per 30 bytes; one
      // allocation near the final size spares the copies of doubling.
      spans_.reserve(text.size() / 24 + 16);
      line_starts_.reserve(text.size() / 24 + 16);
    }
  }

  std::optional<Value> run() {
    skip_space();
    Value root = value(0, 0);
    if (failed_) return std::nullopt;
    skip_space();
    if (at_ != end_) return std::nullopt;
    return root;
  }

  std::vector<Span> take_spans() { return std::move(spans_); }
  std::vector<std::size_t> take_line_starts() { return std::move(line_starts_); }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(at_ - begin_); }

  // In a document that parses, every line feed lies in white space: strings
  // cannot hold a raw one.
  void skip_space() {
    // Pretty text puts one space after a colon.
    if (end_ - at_ >= 2 && at_[0] == ' ' && at_[1] > ' ') {
      ++at_;
      return;
    }
    while (at_ != end_) {
      const char c = *at_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
      } else if (c == '\n') {
        ++at_;
        if constexpr (kNotePositions) line_starts_.push_back(offset());
        skip_indentation();
      } else {
        return;
      }
    }
  }

  // The spaces that start a line of pretty text, eight at a time.
  void skip_indentation() {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
      while (end_ - at_ >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at_, sizeof word);
        if (word != kSpaces) {
          at_ += std::countr_zero(word ^ kSpaces) / 8;
          return;
        }
        at_ += 8;
      }
    }
    while (at_ != end_ && *at_ == ' ') ++at_;
  }

  Value give_up() {
    failed_ = true;
    return Value();
  }

  Value value([[maybe_unused]] std::size_t key_end, std::size_t depth) {
    if (at_ == end_) return give_up();
    if constexpr (kNotePositions) {
      const std::size_t span = spans_.size();
      spans_.push_back(Span{offset() + 1, 0, key_end});
      Value read = scalar_or_container(depth);
      spans_[span].end = offset();
      return read;
    } else {
      return scalar_or_container(depth);
    }
  }

  Value scalar_or_container(std::size_t depth) {
    switch (*at_) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        std::string text;
        if (!string(text)) return give_up();
        return Value(std::move(text));
      }
      case 't':
        return literal("true") ? Value(true) : give_up();
      case 'f':
        return literal("false") ? Value(false) : give_up();
      case 'n':
        return literal("null") ? Value() : give_up();
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // Objects at one depth mostly have as many members as the last one there
  // (the records of a list): room for that many is made at once and the
  // members are put in place. Past that room they are gathered on a stack
  // shared by all levels and moved into the object at its end, so that the
  // object's members are never copied by its own growth (its keys are const,
  // so growing it would copy every member and its whole subtree).
  Value object(std::size_t depth) {
    if (depth >= kMaxDepth) return give_up();
    ++at_;
    skip_space();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return Value(Value::value_t::object);
    }
    Value object(Value::value_t::object);
    // Appended as they stand, so a repeated key stays visible to the readers
    // (ordered_map's own emplace would drop it).
    auto& members = static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>());
    std::size_t& usual_size = object_sizes_[depth];
    // Bounded, so that one large map does not make every later object at its
    // depth as large.
    constexpr std::size_t kMostReserved = 32;
    members.reserve(std::clamp<std::size_t>(usual_size, 1, kMostReserved));
    const std::size_t first = members_.size();
    bool in_place = true;
    while (true) {
      if (at_ == end_ || *at_ != '"') return give_up();
      std::string key;
      if (!string(key)) return give_up();
      const std::size_t key_end = offset();
      skip_space();
      if (at_ == end_ || *at_ != ':') return give_up();
      ++at_;
      skip_space();
      Value member = value(key_end, depth + 1);
      if (failed_) return Value();
      if (in_place && members.size() == members.capacity()) {
        for (auto& placed : members) members_.emplace_back(placed.first, std::move(placed.second));
        members.clear();
        in_place = false;
      }
      if (in_place) {
        members.emplace_back(std::move(key), std::move(member));
      } else {
        members_.emplace_back(std::move(key), std::move(member));
      }
      skip_space();
      if (at_ == end_) return give_up();
      if (*at_ == '}') break;
      if (*at_ != ',') return give_up();
      ++at_;
      skip_space();
    }
    ++at_;
    if (!in_place) {
      const auto from = members_.begin() + static_cast<std::ptrdiff_t>(first);
      members.reserve(static_cast<std::size_t>(members_.end() - from));
      for (auto member = from; member != members_.end(); ++member) {
        members.emplace_back(std::move(member->first), std::move(member->second));
      }
      members_.erase(from, members_.end());
    }
    usual_size = members.size();
    return object;
  }

  Value array(std::size_t depth) {
    if (depth >= kMaxDepth) return give_up();
    ++at_;
    const std::size_t first = elements_.size();
    skip_space();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return Value(Value::value_t::array);
    }
    while (true) {
      elements_.push_back(value(0, depth + 1));
      if (failed_) return Value();
      skip_space();
      if (at_ == end_) return give_up();
      if (*at_ == ']') break;
      if (*at_ != ',') return give_up();
      ++at_;
      skip_space();
    }
    ++at_;
    Value array(Value::value_t::array);
    auto& elements = array.get_ref<Value::array_t&>();
    const auto from = elements_.begin() + static_cast<std::ptrdiff_t>(first);
    elements.assign(std::make_move_iterator(from), std::make_move_iterator(elements_.end()));
    elements_.erase(from, elements_.end());
    return array;
  }

  bool string(std::string& out) {
    const char* const plain = at_ + 1;
    const char* const stop = plain_run_end(plain);
    at_ = stop;
    out.append(plain, static_cast<std::size_t>(stop - plain));  // `out` is empty
    if (stop != end_ && *stop == '"') {
      ++at_;
      return true;
    }
    return string_rest(out);
  }

  // Where the run of bytes that stand in a string as they are ends: at the
  // closing quote, an escape, a control character, a non-ASCII byte or the
  // end of the text. Eight bytes at a time, as most strings are plain.
  const char* plain_run_end(const char* p) const {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
      const auto zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
      while (end_ - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        // The lowest marked byte is exact: a borrow only marks bytes above it.
        const std::uint64_t stops = zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) |
                                    ((word - kOnes * 0x20) & ~word & kHighBits) | (word & kHighBits);
        if (stops != 0) return p + std::countr_zero(stops) / 8;
        p += 8;
      }
    }
    while (p != end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
      ++p;
    }
    return p;
  }

  // The part of a string from its first escape or non-ASCII character on.
  bool string_rest(std::string& out) {
    while (at_ != end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        const core::Utf8Step step =
            core::decode_utf8_step(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
        if (!step.valid) return false;
        out.append(at_, step.length);
        at_ += step.length;
      } else {
        out.push_back(static_cast<char>(c));
        ++at_;
      }
    }
    return false;
  }

  bool escape(std::string& out) {
    ++at_;
    if (at_ == end_) return false;
    const char kind = *at_++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out.push_back(kind);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return false;
    }
  }

  bool hex4(char32_t& out) {
    if (end_ - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(at_[i]);
      if (digit < 0) return false;
      out = (out << 4) | static_cast<char32_t>(digit);
    }
    at_ += 4;
    return true;
  }

  // After "\u": a character, or a surrogate pair as two escapes.
  bool unicode_escape(std::string& out) {
    char32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      char32_t low = 0;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    core::append_utf8(out, code);
    return true;
  }

  // RFC 8259's number. Integers keep their kind as the careful parse does: a
  // positive one unsigned, a negative one signed, "-0" the float -0.0, and
  // one beyond 64 bits a float.
  Value number() {
    const char* const start = at_;
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_) return give_up();
    // The integer part, accumulated as it is checked; `fits` turns false
    // beyond 64 bits.
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      for (; p != end_ && is_digit(*p); ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Once past 64 bits the magnitude is of no further use.
        const bool past = __builtin_mul_overflow(magnitude, std::uint64_t{10}, &magnitude) ||
                          __builtin_add_overflow(magnitude, digit, &magnitude);
        if (past) fits = false;
      }
    } else {
      return give_up();
    }
    bool integral = true;
    if (p != end_ && *p == '.') {
      integral = false;
      ++p;
      if (p == end_ || !is_digit(*p)) return give_up();
      while (p != end_ && is_digit(*p)) ++p;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      integral = false;
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !is_digit(*p)) return give_up();
      while (p != end_ && is_digit(*p)) ++p;
    }
    at_ = p;
    if (integral && fits) {
      if (!negative) return Value(magnitude);
      if (magnitude == 0) return Value(-0.0);
      constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (magnitude <= kMinMagnitude) return Value(static_cast<std::int64_t>(0 - magnitude));
    }
    double number = 0.0;
    const auto [end, error] = std::from_chars(start, p, number);
    // Out of range: a double overflows (an error) or underflows (the careful
    // parse decides, as the text is rare).
    if (error != std::errc() || end != p) return give_up();
    return Value(number);
  }

  const char* const begin_;
  const char* at_;
  const char* const end_;
  std::vector<Span> spans_;
  std::vector<std::size_t> line_starts_;
  std::vector<std::pair<std::string, Value>> members_;  // of the open objects
  std::array<std::size_t, kMaxDepth> object_sizes_{};   // of the last object at each depth
  std::vector<Value> elements_;                         // of the open arrays
  bool failed_ = false;
};

}  // namespace

std::optional<Tree> read_well_formed(std::string_view text) {
  FastReader<true> reader(text);
  std::optional<Value> root = reader.run();
  if (!root) return std::nullopt;
  return Tree{std::make_unique<Value>(std::move(*root)), reader.take_spans(), reader.take_line_starts()};
}

std::optional<Value> read_well_formed_values(std::string_view text) { return FastReader<false>(text).run(); }

void take_apart(Value& value) {
  if (value.is_array()) {
    auto& elements = value.get_ref<Value::array_t&>();
    for (Value& element : elements) {
      if (element.is_structured()) take_apart(element);
    }
    elements.clear();
  } else if (value.is_object()) {
    auto& members = static_cast<Value::object_t::Container&>(value.get_ref<Value::object_t&>());
    for (auto& member : members) {
      if (member.second.is_structured()) take_apart(member.second);
    }
    members.clear();
  }
}

}  // namespace json::detail
