#pragma once
// SpliceBrowseState: the online browser dialog's state machine. The user
// picks a category, types an optional search text, waits for the search,
// then moves through the rows, previews them, opens their web page or loads
// one onto a channel. handle_key turns one key into a SpliceBrowseAction,
// changing the state on the way; the dialog's controller carries the action
// out. Pure apart from the clocks. Main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "browser/traits.hpp"
#include "core/clock.hpp"
#include "splice_browse/sample.hpp"
#include "term/key.hpp"

namespace splice_browse::state {

using splice_browse::SpliceSample;
using splice_browse::SpliceTag;

// The category list: "All" then the eleven tags.
inline constexpr std::size_t kCategoryRows = 12;
inline constexpr std::size_t kPageRows = 10;
// The seed when the wall clock reads before the epoch.
inline constexpr std::uint64_t kPreEpochSeed = 42;
// How long the cursor must rest on a row before its preview is fetched.
inline constexpr std::chrono::milliseconds kPreviewDebounce{150};

namespace phase {
struct TagSelection {
  friend bool operator==(const TagSelection&, const TagSelection&) = default;
};
struct SearchQuery {
  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};
struct Results {
  friend bool operator==(const Results&, const Results&) = default;
};
struct Loading {
  friend bool operator==(const Loading&, const Loading&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace phase
using SpliceBrowsePhase = std::variant<phase::TagSelection, phase::SearchQuery, phase::Results, phase::Loading,
                                       phase::Error>;

namespace action {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
struct SelectTag {
  SpliceTag tag;
  friend bool operator==(const SelectTag&, const SelectTag&) = default;
};
struct SubmitQuery {
  friend bool operator==(const SubmitQuery&, const SubmitQuery&) = default;
};
struct SelectionChanged {
  std::optional<SpliceSample> sample;
  friend bool operator==(const SelectionChanged&, const SelectionChanged&) = default;
};
struct PreviewSample {
  SpliceSample sample;
  friend bool operator==(const PreviewSample&, const PreviewSample&) = default;
};
struct DownloadSample {
  SpliceSample sample;
  friend bool operator==(const DownloadSample&, const DownloadSample&) = default;
};
struct OpenUrl {
  std::string url;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
struct Back {
  friend bool operator==(const Back&, const Back&) = default;
};
struct Refresh {
  friend bool operator==(const Refresh&, const Refresh&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace action
using SpliceBrowseAction = std::variant<action::None, action::Close, action::SelectTag, action::SubmitQuery,
                                        action::SelectionChanged, action::PreviewSample, action::DownloadSample,
                                        action::OpenUrl, action::Back, action::Refresh, action::Quit>;

// "None", "SelectTag", ... for debug lines and tests.
std::string_view action_name(const SpliceBrowseAction& action);
std::string_view phase_name(const SpliceBrowsePhase& phase);

// Whole milliseconds since the epoch on the wall clock; 42 before it.
std::uint64_t seed_from(std::chrono::system_clock::time_point now);

class SpliceBrowseState final : public browser::traits::BrowseSource {
 public:
  SpliceBrowseState(std::optional<std::size_t> channel, const core::Clock& clock);

  SpliceBrowseAction handle_key(const term::KeyEvent& key, const core::Clock& clock);
  void set_error(std::string message) { phase = phase::Error{std::move(message)}; }

  // " Browser - {label}[: \"{query}\"] ({n}) ".
  std::string title() const override;

  template <typename P>
  bool in() const {
    return std::holds_alternative<P>(phase);
  }
  // The selected row in Results, if any.
  const SpliceSample* selected_sample() const;
  std::uint8_t tag_index() const { return splice_browse::tag_index(tag); }

  // The debounce has run out: the pending row, now taken; none while the
  // wait lasts, without a pending row or when the clock went back.
  std::optional<SpliceSample> take_due_preview(std::chrono::steady_clock::time_point now);

  std::optional<std::size_t> channel;
  std::string query;
  std::vector<SpliceSample> results;
  std::vector<float> preview_waveform;
  // The uuid of the row whose preview is being fetched.
  std::optional<std::string> loading_preview;
  std::optional<SpliceSample> pending_preview;
  std::chrono::steady_clock::time_point pending_since{};
  SpliceBrowsePhase phase = phase::TagSelection{};
  std::size_t selected_index = 0;
  std::uint64_t seed = 0;
  bool preview_cached = false;
  std::optional<SpliceTag> tag;

 private:
  SpliceBrowseAction on_tag_selection(const term::KeyEvent& key);
  SpliceBrowseAction on_search_query(const term::KeyEvent& key);
  SpliceBrowseAction on_results(const term::KeyEvent& key, const core::Clock& clock);
  SpliceBrowseAction move_to(std::size_t row);
};

}  // namespace splice_browse::state
