#include "json/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/utf8.hpp"
#include "json/fast_read.hpp"

namespace json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::vector<std::size_t> find_line_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

Position position_at(const std::vector<std::size_t>& line_starts, std::size_t consumed) {
  const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), consumed);
  const auto lines_before = static_cast<std::size_t>(after - line_starts.begin());
  const std::size_t line_start = lines_before == 0 ? 0 : line_starts[lines_before - 1];
  return Position{lines_before + 1, consumed - line_start};
}

core::Error error_at(const std::vector<std::size_t>& line_starts, std::string_view message,
                     std::size_t consumed) {
  const Position at = position_at(line_starts, consumed);
  return core::Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

// An input iterator over the text that publishes how far nlohmann's lexer has
// read, so the builder knows where each value ends.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}

  reference operator*() const { return *at_; }
  TrackedIterator& operator++() {
    ++at_;
    *cursor_ = at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) { return a.at_ == b.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

// Builds the value tree from nlohmann's SAX events, recording where each
// value stood. Members are appended as they come, so a repeated key stays
// visible to the readers. Turns nlohmann's errors into serde_json's wording.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const char** cursor, const std::vector<std::size_t>& line_starts)
      : text_(text), cursor_(cursor), line_starts_(line_starts) {}

  bool null() { return add_scalar(Value(nullptr), false); }
  bool boolean(bool value) { return add_scalar(Value(value), false); }
  // The lexer hands "-0" over as the integer 0; serde_json reads it as the
  // float -0.0, so no integer field accepts it.
  bool number_integer(std::int64_t value) {
    return value == 0 ? add_scalar(Value(-0.0), true) : add_scalar(Value(value), true);
  }
  bool number_unsigned(std::uint64_t value) { return add_scalar(Value(value), true); }
  bool number_float(double value, const std::string& /*text*/) { return add_scalar(Value(value), true); }
  bool string(std::string& value) { return add_scalar(Value(std::move(value)), false); }
  // The text parser never produces binary values.
  bool binary(Value::binary_t& /*value*/) { return false; }

  bool start_object(std::size_t /*size*/) { return open(Value::object()); }
  bool start_array(std::size_t /*size*/) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    pending_key_ = std::move(name);
    pending_key_end_ = consumed();
    previous_end_ = pending_key_end_;
    return true;
  }

  bool parse_error(std::size_t byte, const std::string& /*token*/, const nlohmann::detail::exception& ex) {
    error_ = describe_error(byte, ex);
    return false;
  }

  const std::optional<core::Error>& error() const { return error_; }
  std::unique_ptr<Value> take_root() { return std::move(root_); }
  std::vector<detail::Span> take_spans() { return std::move(spans_); }

 private:
  std::size_t consumed() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

  std::size_t skip_space(std::size_t from) const {
    while (from < text_.size() && is_space(text_[from])) ++from;
    return from;
  }

  // The first character after `from` that is neither white space nor a
  // separator already accepted by the parser (',' or ':').
  std::size_t next_token_start(std::size_t from) const {
    while (from < text_.size() && (is_space(text_[from]) || text_[from] == ',' || text_[from] == ':')) ++from;
    return from;
  }

  bool add_scalar(Value value, bool is_number) {
    std::size_t end = consumed();
    // The lexer reads one character past a number to see where it ends.
    if (is_number && end > 0 && end <= text_.size() && !is_number_char(text_[end - 1])) --end;
    const std::size_t begin = next_token_start(previous_end_) + 1;
    spans_.push_back(detail::Span{begin, end, take_key_end()});
    previous_end_ = end;
    insert(std::move(value));
    return true;
  }

  bool open(Value container) {
    const std::size_t at = consumed();
    if (open_containers_.size() >= detail::kMaxDepth) {
      error_ = error_at(line_starts_, "recursion limit exceeded", at);
      return false;
    }
    open_spans_.push_back(spans_.size());
    spans_.push_back(detail::Span{at, 0, take_key_end()});
    previous_end_ = at;
    open_containers_.push_back(insert(std::move(container)));
    return true;
  }

  bool close() {
    const std::size_t at = consumed();
    spans_[open_spans_.back()].end = at;
    open_spans_.pop_back();
    open_containers_.pop_back();
    previous_end_ = at;
    return true;
  }

  std::size_t take_key_end() { return std::exchange(pending_key_end_, 0); }

  // Appends to the innermost open container, or sets the root. Pointers to
  // open containers stay valid: only the innermost one grows.
  Value* insert(Value value) {
    if (open_containers_.empty()) {
      root_ = std::make_unique<Value>(std::move(value));
      return root_.get();
    }
    Value& parent = *open_containers_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Value::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    // Bypasses ordered_map's own emplace, which would drop a repeated key
    // and search linearly for every member.
    auto& members = static_cast<Value::object_t::Container&>(parent.get_ref<Value::object_t&>());
    members.emplace_back(std::move(pending_key_), std::move(value));
    return &members.back().second;
  }

  core::Error describe_error(std::size_t byte, const nlohmann::detail::exception& ex) {
    const std::string_view what = ex.what();
    if (root_ && open_containers_.empty()) {
      return error_at(line_starts_, "trailing characters", skip_space(previous_end_) + 1);
    }
    if (ex.id == 406) return error_at(line_starts_, "number out of range", std::min(byte, text_.size()));

    const bool lexer_error = contains(what, "; last read: ");
    if (byte > text_.size()) return error_at(line_starts_, eof_message(lexer_error, what), text_.size());
    const std::size_t token_start = std::min(offending_token_start(byte), text_.size() - 1);
    if (lexer_error) return error_at(line_starts_, lexer_message(what, text_[token_start]), byte);
    return error_at(line_starts_, parser_message(what, token_start, byte), token_start + 1);
  }

  // Where the token that the parser refused begins. It follows the last
  // accepted value or key after white space and at most one separator,
  // unless that separator is itself the refused token. (nlohmann's own token
  // text is no help: it runs on across punctuation.)
  std::size_t offending_token_start(std::size_t token_end) const {
    const std::size_t first = skip_space(previous_end_);
    if (first + 1 < token_end && (text_[first] == ',' || text_[first] == ':')) {
      const std::size_t after_separator = skip_space(first + 1);
      if (after_separator < token_end) return after_separator;
    }
    return first;
  }

  std::string_view eof_message(bool lexer_error, std::string_view what) const {
    if (lexer_error)
      return contains(what, "invalid string") ? "EOF while parsing a string" : "EOF while parsing a value";
    const char last = last_non_space_before(text_.size());
    if (last == ',' || last == ':' || open_containers_.empty()) return "EOF while parsing a value";
    return open_containers_.back()->is_object() ? "EOF while parsing an object" : "EOF while parsing a list";
  }

  static std::string_view lexer_message(std::string_view what, char token_first) {
    if (contains(what, "control character"))
      return "control character (\\u0000-\\u001F) found while parsing a string";
    if (contains(what, "forbidden character after backslash") ||
        contains(what, "must be followed by 4 hex digits")) {
      return "invalid escape";
    }
    if (contains(what, "surrogate")) return "lone leading surrogate in hex escape";
    if (contains(what, "UTF-8")) return "invalid unicode code point";
    if (contains(what, "invalid number")) return "invalid number";
    if (contains(what, "invalid literal") &&
        (token_first == 't' || token_first == 'f' || token_first == 'n')) {
      return "expected ident";
    }
    return "expected value";
  }

  std::string_view parser_message(std::string_view what, std::size_t token_start,
                                  std::size_t token_end) const {
    const bool closes =
        token_end == token_start + 1 && (text_[token_start] == '}' || text_[token_start] == ']');
    const bool after_comma = last_non_space_before(token_start) == ',';
    if (contains(what, "while parsing object key")) {
      return closes && after_comma ? "trailing comma" : "key must be a string";
    }
    if (contains(what, "while parsing object separator")) return "expected `:`";
    if (contains(what, "while parsing object ")) return "expected `,` or `}`";
    if (contains(what, "while parsing array ")) return "expected `,` or `]`";
    return closes && after_comma ? "trailing comma" : "expected value";
  }

  char last_non_space_before(std::size_t end) const {
    while (end > 0 && is_space(text_[end - 1])) --end;
    return end == 0 ? '\0' : text_[end - 1];
  }

  std::string_view text_;
  const char** cursor_;
  const std::vector<std::size_t>& line_starts_;

  std::unique_ptr<Value> root_;
  std::vector<Value*> open_containers_;
  std::vector<std::size_t> open_spans_;  // indices into spans_
  std::vector<detail::Span> spans_;      // in text order of the values' starts
  std::string pending_key_;
  std::size_t pending_key_end_ = 0;
  std::size_t previous_end_ = 0;
  std::optional<core::Error> error_;
};

// Pairs the spans, recorded in the order the values started, with the tree's
// values in the same (pre-)order.
void index_spans(const Value& value, std::size_t& next, std::unordered_map<const Value*, std::size_t>& out) {
  out.emplace(&value, next++);
  if (value.is_array()) {
    for (const Value& element : value) index_spans(element, next, out);
  } else if (value.is_object()) {
    for (const auto& member : value.get_ref<const Value::object_t&>()) index_spans(member.second, next, out);
  }
}

// The offset of the first byte that is not part of well-formed UTF-8.
std::size_t first_invalid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const core::Utf8Step step = core::decode_utf8_step(text.substr(at));
    if (!step.valid) return at;
    at += step.length;
  }
  return at;
}

}  // namespace

namespace detail {

core::Result<Tree> parse_carefully(std::string_view text) {
  std::vector<std::size_t> line_starts = find_line_starts(text);
  if (!core::is_valid_utf8(text)) {
    return core::fail(
        error_at(line_starts, "stream did not contain valid UTF-8", first_invalid_utf8(text) + 1));
  }
  // nlohmann skips a byte-order mark; serde_json does not accept one.
  if (text.starts_with(kByteOrderMark)) return core::fail(error_at(line_starts, "expected value", 1));

  const char* cursor = text.data();
  TreeBuilder builder(text, &cursor, line_starts);
  const bool parsed = Value::sax_parse(TrackedIterator(text.data(), &cursor),
                                       TrackedIterator(text.data() + text.size(), &cursor), &builder,
                                       nlohmann::detail::input_format_t::json, /*strict=*/true,
                                       /*ignore_comments=*/false);
  if (!parsed) {
    if (builder.error()) return core::fail(*builder.error());
    return core::fail(error_at(line_starts, "expected value", 1));
  }
  return Tree{builder.take_root(), builder.take_spans(), std::move(line_starts)};
}

}  // namespace detail

struct Document::SpanIndex {
  std::once_flag made;
  std::unordered_map<const Value*, std::size_t> of_value;
};

Document::Document(detail::Tree tree) : tree_(std::move(tree)), index_(std::make_unique<SpanIndex>()) {}
Document::Document(Document&&) noexcept = default;

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    if (tree_.root) detail::take_apart(*tree_.root);
    tree_ = std::move(other.tree_);
    index_ = std::move(other.index_);
  }
  return *this;
}

Document::~Document() {
  if (tree_.root) detail::take_apart(*tree_.root);
}

const Document::SpanIndex& Document::span_index() const {
  std::call_once(index_->made, [this] {
    std::size_t next = 0;
    index_->of_value.reserve(tree_.spans.size());
    index_spans(*tree_.root, next, index_->of_value);
  });
  return *index_;
}

std::optional<Position> Document::position_of(const Value& value, Mark mark) const {
  if (!index_) return std::nullopt;  // moved from: it holds no values
  const SpanIndex& index = span_index();
  const auto found = index.of_value.find(&value);
  if (found == index.of_value.end()) return std::nullopt;
  const detail::Span& span = tree_.spans[found->second];
  switch (mark) {
    case Mark::Begin:
      return position_at(tree_.line_starts, span.begin);
    case Mark::End:
      return position_at(tree_.line_starts, span.end);
    case Mark::Key:
      if (span.key_end == 0) return std::nullopt;
      return position_at(tree_.line_starts, span.key_end);
  }
  return std::nullopt;
}

core::Result<Document> parse(std::string_view text) {
  // Nearly every text the program reads is well formed; the fast reader takes
  // those, and the careful parse is left the rest, to find and word the error.
  if (std::optional<detail::Tree> tree = detail::read_well_formed(text)) return Document(std::move(*tree));
  core::Result<detail::Tree> tree = detail::parse_carefully(text);
  if (!tree) return core::fail(std::move(tree).error());
  return Document(std::move(*tree));
}

}  // namespace json
