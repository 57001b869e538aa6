/*
 * Collects the files below a folder, or takes a ready list, and ranks them against the query. Both
 * ways in feed a Builder, which packs the displays into one string, the names and most paths into
 * another, and remembers each by offset; finish moves those buffers into the state and runs the
 * first update. Later updates leave the candidates alone and rewrite only the results and
 * positions. Editing query has no effect on the results until update_results runs.
 */
#include "search/state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/path.hpp"
#include "core/utf8.hpp"
#include "search/pattern.hpp"
#include "search/text.hpp"

namespace search {
namespace {

// The reduced text of `key` below `root`'s reduced text, or none.
std::optional<std::string_view> below(const std::string& root, const std::string& key) {
  // The root "/" already ends in its separator, so the test further down would look for a second
  // one: in "/usr" it would find "u" at index 1 and give none.
  if (root == "/") {
    if (key.size() > 1 && key.front() == '/') return std::string_view(key).substr(1);
    return std::nullopt;
  }
  // Asking for at least one byte after the separator gives none for the root itself and keeps the
  // index in range. The separator test refuses siblings: below "/a/b", "/a/bc" has "c" at index 4,
  // while "/a/b/c" gives "c".
  if (key.size() > root.size() + 1 && key.starts_with(root) && key[root.size()] == '/') {
    return std::string_view(key).substr(root.size() + 1);
  }
  return std::nullopt;
}

std::string lossy_text(std::string_view bytes) {
  return text::is_ascii(bytes) ? std::string(bytes) : core::from_utf8_lossy(bytes);
}

std::string display_from_keys(const core::PathKey& root, const core::PathKey& path, const std::string& name) {
  const std::optional<std::string_view> relative = below(root.normal_text(), path.normal_text());
  return relative ? lossy_text(*relative) : name;
}

}  // namespace

std::string display_below(const std::filesystem::path& root, const std::filesystem::path& path,
                          const std::string& name) {
  return display_from_keys(core::PathKey(root), core::PathKey(path), name);
}

// The state keeps paths in its one text buffer as bytes.
static_assert(std::is_same_v<std::filesystem::path::value_type, char>);

// Splits the total evenly between the two strings, as an estimate only: from_entries counts a path
// of 40 bytes and a name of 10 as 90, so each string gets 45 and grows if it needs more.
void SearchState::Builder::reserve(std::size_t candidates, std::size_t text_bytes) {
  matchable_.reserve(candidates);
  details_.reserve(candidates);
  displays_.reserve(text_bytes / 2);
  text_.reserve(text_bytes / 2);
}

// A slice holds an offset, not a pointer, so it stays right when the string reallocates or is
// moved into the state.
SearchState::Builder::Slice SearchState::Builder::append(std::string& to, std::string_view bytes) {
  const Slice slice{to.size(), bytes.size()};
  to.append(bytes);
  return slice;
}

void SearchState::Builder::add(std::string_view native_path, std::string_view name, fs::EntryKind kind,
                               std::string_view display) {
  const Slice shown = append(displays_, display);
  const bool ascii = text::is_ascii(display);
  // A call adds one element to matchable_ and one to details_, so the same index names the
  // candidate in both.
  matchable_.push_back(Matchable{matcher::presence_mask(display, ascii), shown.offset,
                                 static_cast<std::uint32_t>(shown.length), ascii});
  // The filter tool's displays are its paths: one copy serves both.
  const bool path_is_display = native_path == display;
  // The flag is stored because an offset alone does not tell which string it belongs to;
  // candidate() reads it to choose.
  details_.push_back(Details{path_is_display ? shown : append(text_, native_path), append(text_, name), kind,
                             path_is_display});
}

SearchState SearchState::Builder::finish(std::string query) && {
  SearchState state(std::move(*this));
  state.query = std::move(query);
  state.update_results();
  return state;
}

SearchState::SearchState(Builder built)
    : matchable_(std::move(built.matchable_)),
      details_(std::move(built.details_)),
      displays_(std::move(built.displays_)),
      text_(std::move(built.text_)) {}

SearchState SearchState::open(const std::filesystem::path& root, const collector::ListingGate& may_list) {
  std::vector<collector::SearchEntry> entries;
  collector::collect_all_recursive_inner(root, entries, may_list);
  return from_entries(root, std::move(entries));
}

SearchState SearchState::from_entries(const std::filesystem::path& root, std::vector<collector::SearchEntry> entries) {
  // The browser's flattened list sorts by the same key (core::PathKey's
  // order), made once per entry rather than once per comparison.
  std::vector<std::pair<core::PathKey, collector::SearchEntry>> keyed;
  keyed.reserve(entries.size());
  // The key is a finished temporary before emplace_back moves the entry, so the path is still
  // whole when it is read.
  for (collector::SearchEntry& entry : entries) keyed.emplace_back(core::PathKey(entry.path), std::move(entry));
  std::ranges::stable_sort(keyed, {}, &std::pair<core::PathKey, collector::SearchEntry>::first);

  const core::PathKey root_key(root);
  Builder builder;
  std::size_t bytes = 0;
  for (const auto& [key, entry] : keyed) bytes += 2 * entry.path.native().size() + entry.name.size();
  builder.reserve(keyed.size(), bytes);
  for (const auto& [key, entry] : keyed) {
    builder.add(entry.path.native(), entry.name, entry.kind, display_from_keys(root_key, key, entry.name));
  }
  return std::move(builder).finish();
}

// Unlike from_entries, this neither sorts nor works out displays, so the caller's order decides
// between equal scores.
SearchState SearchState::from_candidates(const std::vector<SearchCandidate>& candidates, std::string query) {
  Builder builder;
  for (const SearchCandidate& candidate : candidates) {
    builder.add(candidate.native_path, candidate.name, candidate.kind, candidate.display);
  }
  return std::move(builder).finish(std::move(query));
}

void SearchState::update_results() {
  results_.clear();
  positions_.clear();
  selected_ = 0;
  if (query.empty()) {
    results_.reserve(matchable_.size());
    for (std::size_t i = 0; i < matchable_.size(); ++i) {
      results_.push_back(SearchResult{.candidate = static_cast<std::uint32_t>(i)});
    }
    return;
  }

  const std::vector<pattern::Atom> atoms = pattern::parse(query);
  const std::uint64_t required = matcher::required_mask(atoms);
  for (std::size_t i = 0; i < matchable_.size(); ++i) {
    const Builder::Matchable& candidate = matchable_[i];
    // Cheap rejection before the real match: all required bits must be present. With required 101,
    // presence 001 is skipped, while 111 goes on to the matcher, which may still refuse it.
    if ((candidate.presence & required) != required) continue;
    // A match appends to positions_, so the growth is this result's share: from 5 to 8 gives
    // offset 5 and count 3. The size is read anew per candidate, so leftovers of a failed match
    // cannot shift a later slice.
    const std::size_t offset = positions_.size();
    const std::optional<std::uint32_t> score =
        matcher_.match(slice_of(displays_, candidate.offset, candidate.length), candidate.ascii, atoms, positions_);
    if (!score) continue;
    results_.push_back(SearchResult{.candidate = static_cast<std::uint32_t>(i),
                                    .score = *score,
                                    .indices_offset = static_cast<std::uint32_t>(offset),
                                    .indices_count = static_cast<std::uint32_t>(positions_.size() - offset)});
  }
  // Only the results move; positions_ can stay in candidate order because a result carries its own
  // offset.
  std::ranges::stable_sort(results_, std::ranges::greater{}, &SearchResult::score);
}

CandidateView SearchState::candidate(std::size_t index) const {
  const Builder::Details& details = details_[index];
  const std::string& path_text = details.path_is_display ? displays_ : text_;
  return CandidateView{slice_of(path_text, details.native_path.offset, details.native_path.length),
                       slice_of(text_, details.name.offset, details.name.length), details.kind, display_of(index)};
}

ResultView SearchState::result(std::size_t index) const {
  const SearchResult& result = results_[index];
  return ResultView{candidate(result.candidate), result.score,
                    std::span(positions_).subspan(result.indices_offset, result.indices_count)};
}

void SearchState::select(std::size_t index) {
  // The empty case comes first because size() - 1 would wrap to a huge number. With 3 results,
  // index 9 becomes 2.
  selected_ = results_.empty() ? 0 : std::min(index, results_.size() - 1);
}

std::optional<ResultView> SearchState::selected_result() const {
  if (selected_ >= results_.size()) return std::nullopt;
  return result(selected_);
}

}  // namespace search
