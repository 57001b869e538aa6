#pragma once
// The open search dialog's state: the query, the candidates collected when
// the dialog opened, the ranked results and the highlighted result. The
// application state holds at most one (AppUiState::search), present exactly
// while the dialog is open; the opener (app::modals::search) creates it,
// the dialog's key handler edits the query and moves the selection, the
// search overlay draws it.
//
// Candidates are a snapshot, fixed for the state's life, in path order
// (component by component, each by its bytes, a folder before everything
// inside it). Every update_results re-parses the query once and matches
// every candidate again from scratch, best first, equal scores in candidate
// order, and selects the first result. Results refer to their candidate by
// index and keep their matched positions in one flat buffer of the state,
// so an update allocates nothing per candidate once the buffers have grown.
//
// Invariant: selected() < results().size(), or 0 with no results.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/listing.hpp"
#include "search/collector.hpp"
#include "search/matcher.hpp"

namespace search {

using matcher::SearchResult;

// One searchable item, as a search is given it.
struct SearchCandidate {
  // The full path in the operating system's form (kept as text: a path
  // object costs a component split per candidate, which dominated the
  // opening of a large search).
  std::filesystem::path::string_type native_path;
  std::string name;  // the file name, lossy UTF-8
  fs::EntryKind kind = fs::EntryKind::Audio;
  // What is matched and shown: the path below the search root, components
  // joined by "/" (no trailing separator), lossy UTF-8; the name when the
  // path does not lie below the root.
  std::string display;

  friend bool operator==(const SearchCandidate&, const SearchCandidate&) = default;
};

// A candidate as the state holds it; valid while the state lives.
struct CandidateView {
  std::string_view native_path;  // the operating system's form (POSIX: bytes)
  std::string_view name;
  fs::EntryKind kind = fs::EntryKind::Audio;
  std::string_view display;

  std::filesystem::path path() const { return std::filesystem::path(native_path); }
};

// A result with its candidate's fields; valid until the next update_results.
struct ResultView {
  CandidateView candidate;
  std::uint32_t score = 0;
  std::span<const std::uint32_t> indices;  // matched positions, atom after atom; empty for an empty query

  std::filesystem::path path() const { return candidate.path(); }
  std::string_view name() const { return candidate.name; }
  fs::EntryKind kind() const { return candidate.kind; }
  std::string_view display() const { return candidate.display; }
};

// The display of `path` below `root` (see SearchCandidate::display); `name`
// when `path` is not below `root`. Roots compare by components, so "/a/b/"
// and "/a/b" are one root.
std::string display_below(const std::filesystem::path& root, const std::filesystem::path& path,
                          const std::string& name);

class SearchState {
 public:
  // The search below `root`: walks it (search::collector), then as
  // from_entries. A root that cannot be listed gives no candidates.
  static SearchState open(const std::filesystem::path& root, const collector::ListingGate& may_list = {});
  // The search over what a walk below `root` found: the entries sorted by
  // path, one candidate each with its display below `root`, then
  // update_results, so every candidate is a result.
  static SearchState from_entries(const std::filesystem::path& root, std::vector<collector::SearchEntry> entries);
  // A search over `candidates` in the order given, with `query` typed;
  // runs update_results.
  static SearchState from_candidates(const std::vector<SearchCandidate>& candidates, std::string query = {});

  // Builds a search candidate by candidate, copying each field once into
  // the state's own text, without a SearchCandidate per item in between.
  class Builder {
   public:
    // Room for `candidates` items of `text_bytes` bytes in all.
    void reserve(std::size_t candidates, std::size_t text_bytes);
    void add(std::string_view native_path, std::string_view name, fs::EntryKind kind, std::string_view display);
    // The search over what was added, with `query` typed; runs
    // update_results.
    SearchState finish(std::string query = {}) &&;

   private:
    friend class SearchState;
    struct Slice {
      std::size_t offset = 0;
      std::size_t length = 0;
    };
    // What a re-match reads of a candidate, apart from the rest so that it
    // walks little memory: where its display lies in `displays_` and the
    // characters it holds.
    struct Matchable {
      std::uint64_t presence = 0;  // matcher::presence_mask of the display
      std::size_t offset = 0;
      std::uint32_t length = 0;
      bool ascii = true;
    };
    struct Details {
      Slice native_path;  // in `text_`, or in `displays_` when it equals the display
      Slice name;         // in `text_`
      fs::EntryKind kind = fs::EntryKind::Audio;
      bool path_is_display = false;
    };
    Slice append(std::string& to, std::string_view bytes);

    std::vector<Matchable> matchable_;
    std::vector<Details> details_;
    std::string displays_;  // every display, one after another
    std::string text_;      // every path and name
  };

  // What the user has typed. The key handler edits it and then calls
  // update_results.
  std::string query;

  // Rebuilds the results from `query` and selects the first one.
  void update_results();

  std::size_t candidate_count() const { return matchable_.size(); }
  // REQUIRES: index < candidate_count()
  CandidateView candidate(std::size_t index) const;

  const std::vector<SearchResult>& results() const { return results_; }
  // REQUIRES: index < results().size()
  ResultView result(std::size_t index) const;

  std::size_t selected() const { return selected_; }
  // Highlights `index`, clamped to the last result (0 with no results).
  void select(std::size_t index);
  // The highlighted result; none with no results.
  std::optional<ResultView> selected_result() const;

 private:
  explicit SearchState(Builder built);
  static std::string_view slice_of(const std::string& text, std::size_t offset, std::size_t length) {
    return std::string_view(text).substr(offset, length);
  }
  std::string_view display_of(std::size_t index) const {
    const Builder::Matchable& m = matchable_[index];
    return slice_of(displays_, m.offset, m.length);
  }

  // The candidates, split as the Builder keeps them. The displays lie one
  // after another, so the re-match walks them in memory order instead of
  // chasing one allocation per candidate; a large search costs a few big
  // blocks instead of three small ones per candidate.
  std::vector<Builder::Matchable> matchable_;
  std::vector<Builder::Details> details_;
  std::string displays_;
  std::string text_;
  std::vector<SearchResult> results_;
  std::vector<std::uint32_t> positions_;  // every result's indices, one after another
  matcher::Matcher matcher_;
  std::size_t selected_ = 0;
};

}  // namespace search
