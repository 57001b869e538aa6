#pragma once
// Strict parsing of JSON text into a value tree, for the readers of every
// file the program keeps (settings, session, projects, library records,
// stars, sign-in). The rules are those of serde_json, which the file formats
// were designed with:
//
//   - the text must be UTF-8 without a byte-order mark, hold exactly one JSON
//     value and nothing after it but white space;
//   - RFC 8259 syntax only: no comments, no trailing commas, no NaN;
//   - a number that overflows a double is "number out of range";
//   - nesting deeper than 127 arrays or objects is "recursion limit exceeded";
//   - errors read like serde_json's ("EOF while parsing an object at line 3
//     column 1", "trailing characters at line 1 column 4", "expected value
//     at line 1 column 1").
//
// Objects keep their members in text order, and a key that occurs twice is
// kept twice: whether that is an error depends on what the object is. A
// record (json::Record) rejects a repeated field with "duplicate field `x`";
// a map keeps the later value. Read documents through json::Node and
// json::Record rather than through nlohmann's own lookups, which see only the
// first of two equal keys.
//
// The document remembers where each value stood in the text, so the readers'
// errors can name a line and column.
//
// Pure; a Document is an immutable value that any one thread may read.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace json {

// Objects keep insertion (text) order.
using Value = nlohmann::ordered_json;

// A place in the text as serde_json reports it: the 1-based line, and the
// number of bytes from the line's start up to and including the character
// meant (0 at the very start of a line).
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// Which end of a value a position is asked for.
enum class Mark {
  Begin,  // its first character ('{', '[', '"', the first digit, ...)
  End,    // its last character ('}', ']', the closing quote, the last digit)
  Key,    // the closing quote of its key, when it is an object member
};

namespace detail {

// serde_json's limit: the 128th nested array or object is refused.
inline constexpr std::size_t kMaxDepth = 127;

// Where a value stood, as byte counts into the text, each one past the
// character meant.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t key_end = 0;  // 0: not an object member
};

// A parsed text before it becomes a Document.
struct Tree {
  std::unique_ptr<Value> root;  // on the heap so moving keeps the addresses
  std::vector<Span> spans;      // one per value, in the order the values start
  std::vector<std::size_t> line_starts;  // offsets just after each line feed
};

// The careful parse: nlohmann's parser with every character counted, which
// finds the first error and words it as serde_json would. json::parse tries
// the fast reader (json/fast_read.hpp) first and leaves this one the texts
// that it gives up on.
[[nodiscard]] core::Result<Tree> parse_carefully(std::string_view text);

}  // namespace detail

class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  // Positions are keyed by the addresses of the tree's values.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  const Value& value() const { return *tree_.root; }

  // Where `value`, which must belong to this document, stood in the text.
  // None for a value of another tree and for Mark::Key of a value that is not
  // an object member.
  std::optional<Position> position_of(const Value& value, Mark mark) const;

 private:
  friend core::Result<Document> parse(std::string_view text);

  // Which span belongs to which value. Only errors ask for positions, so the
  // index is made on the first question rather than with every document.
  struct SpanIndex;

  explicit Document(detail::Tree tree);
  const SpanIndex& span_index() const;

  detail::Tree tree_;
  std::unique_ptr<SpanIndex> index_;
};

// Parses a whole document. The error message ends in " at line L column C".
[[nodiscard]] core::Result<Document> parse(std::string_view text);

}  // namespace json
