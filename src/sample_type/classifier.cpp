#include "sample_type/classifier.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/utf8.hpp"

namespace sample_type {
namespace {

// The guess runs on the main thread for every file whose type is first
// needed (the browser's rows, the pads), so it reads the path's text in
// place, without copies or word lists: a word (a run of ASCII letters and
// digits, lowered) is packed into two integers, which makes comparing it with
// a keyword two integer compares, and the keywords found are bits of one
// integer.

constexpr int kMinimumScore = 4;
constexpr std::size_t kNamesTaken = 3;  // the file name, its folder and the folder above

// The keywords the scores look for.
enum class Keyword : std::uint8_t {
  Kick, Bd, Bassdrum, Bass, Drum,
  Snare, Sd, Rim, Clap,
  Hihat, Hi, Hat, Hh, Openhat, Openhihat, Ohh, Closedhat, Chh,
  Count,
};

constexpr std::size_t kPackedCapacity = 16;

// Up to 16 lowered characters, the first in the lowest byte of `low`.
struct PackedWord {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::size_t length = 0;  // may exceed the capacity: such a word is no keyword

  constexpr void append(char c) {
    if (length < kPackedCapacity) {
      (length < 8 ? low : high) |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (length % 8));
    }
    ++length;
  }

  friend bool operator==(const PackedWord&, const PackedWord&) = default;
};

constexpr PackedWord packed(std::string_view text) {
  PackedWord word;
  for (const char c : text) word.append(c);
  return word;
}

struct KeywordText {
  Keyword keyword;
  PackedWord word;
};

constexpr std::array<KeywordText, static_cast<std::size_t>(Keyword::Count)> kKeywordTexts = {{
    {Keyword::Kick, packed("kick")},         {Keyword::Bd, packed("bd")},
    {Keyword::Bassdrum, packed("bassdrum")}, {Keyword::Bass, packed("bass")},
    {Keyword::Drum, packed("drum")},         {Keyword::Snare, packed("snare")},
    {Keyword::Sd, packed("sd")},             {Keyword::Rim, packed("rim")},
    {Keyword::Clap, packed("clap")},         {Keyword::Hihat, packed("hihat")},
    {Keyword::Hi, packed("hi")},             {Keyword::Hat, packed("hat")},
    {Keyword::Hh, packed("hh")},             {Keyword::Openhat, packed("openhat")},
    {Keyword::Openhihat, packed("openhihat")}, {Keyword::Ohh, packed("ohh")},
    {Keyword::Closedhat, packed("closedhat")}, {Keyword::Chh, packed("chh")},
}};

constexpr std::size_t kLongestKeyword =
    std::ranges::max(kKeywordTexts, {}, [](const KeywordText& k) { return k.word.length; }).word.length;
static_assert(kLongestKeyword <= kPackedCapacity);

// The keywords grouped by length, so that a word meets only those of its own.
struct LengthGroup {
  std::array<KeywordText, 4> keywords{};  // a fifth keyword of one length fails to compile
  std::size_t count = 0;
};

constexpr std::array<LengthGroup, kLongestKeyword + 1> kKeywordsByLength = [] {
  std::array<LengthGroup, kLongestKeyword + 1> groups{};
  for (const KeywordText& keyword : kKeywordTexts) {
    LengthGroup& group = groups[keyword.word.length];
    group.keywords[group.count++] = keyword;
  }
  return groups;
}();

// Per byte: the lowered ASCII letter or the digit, 0 for a byte that ends a word.
constexpr std::array<char, 256> kWordChars = [] {
  std::array<char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c - 'A' + 'a');
  return table;
}();

class KeywordSet {
 public:
  void add(const PackedWord& word) {
    if (word.length > kLongestKeyword) return;
    const LengthGroup& group = kKeywordsByLength[word.length];
    for (std::size_t i = 0; i < group.count; ++i) {
      if (group.keywords[i].word == word) bits_ |= bit(group.keywords[i].keyword);
    }
  }
  void add(const KeywordSet& other) { bits_ |= other.bits_; }

  bool has(Keyword keyword) const { return (bits_ & bit(keyword)) != 0; }
  bool has_any(std::initializer_list<Keyword> keywords) const {
    return std::ranges::any_of(keywords, [this](Keyword k) { return has(k); });
  }

 private:
  static constexpr std::uint32_t bit(Keyword keyword) { return std::uint32_t{1} << static_cast<unsigned>(keyword); }

  std::uint32_t bits_ = 0;
};

bool is_utf8(std::string_view text) {
  const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || core::is_valid_utf8(text);
}

// The keywords among the words of one path component; none for ".." and for
// a name that is not valid UTF-8.
KeywordSet keywords_of_name(std::string_view name) {
  KeywordSet keywords;
  if (name == ".." || !is_utf8(name)) return keywords;
  PackedWord word;
  for (const char c : name) {
    if (const char lowered = kWordChars[static_cast<unsigned char>(c)]) {
      word.append(lowered);
    } else {
      keywords.add(word);
      word = {};
    }
  }
  keywords.add(word);
  return keywords;
}

// The keywords of the last three components of `text` (empty ones and "."
// are no components).
KeywordSet keywords_of(std::string_view text) {
  KeywordSet keywords;
  std::size_t taken = 0;
  for (std::size_t end = text.size(); taken < kNamesTaken && end > 0;) {
    const std::size_t slash = text.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      ++taken;
      keywords.add(keywords_of_name(part));
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return keywords;
}

int kick_score(const KeywordSet& w) {
  using enum Keyword;
  return (w.has(Kick) ? 5 : 0) + (w.has_any({Bd, Bassdrum}) || (w.has(Bass) && w.has(Drum)) ? 3 : 0);
}

int snare_score(const KeywordSet& w) {
  using enum Keyword;
  return (w.has(Snare) ? 5 : 0) + (w.has(Sd) ? 2 : 0) + (w.has_any({Rim, Clap}) ? 1 : 0);
}

int hihat_score(const KeywordSet& w) {
  using enum Keyword;
  return (w.has(Hihat) || (w.has(Hi) && w.has(Hat)) ? 5 : 0) + (w.has(Hat) ? 2 : 0) + (w.has(Hh) ? 1 : 0) +
         (w.has_any({Openhat, Openhihat, Ohh}) ? 1 : 0) + (w.has_any({Closedhat, Chh}) ? 1 : 0);
}

types::SampleType type_of(const KeywordSet& words) {
  const int kick = kick_score(words);
  const int snare = snare_score(words);
  const int hihat = hihat_score(words);
  if (std::max({kick, snare, hihat}) < kMinimumScore) return types::SampleType::OneShot;
  if (hihat >= std::max(kick, snare)) return types::SampleType::Hihat;
  if (snare >= kick) return types::SampleType::Snare;
  return types::SampleType::Kick;
}

}  // namespace

types::SampleType guess_type_from_path(const std::filesystem::path& path) {
  return type_of(keywords_of(path.native()));
}

}  // namespace sample_type
