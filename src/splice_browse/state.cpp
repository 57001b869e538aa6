/*
 * Drives the sample browser dialog one key at a time: handle_key chooses a handler by the current
 * phase, and the handler edits the public fields in place and returns an action for the caller to
 * carry out. Nothing here runs a search or enters Loading or Results; the caller sets those phases
 * and fills results. selected_index serves both the category list and the result rows and survives
 * some phase changes, so it is checked against the list's length before it indexes anything.
 */
#include "splice_browse/state.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.hpp"
#include "logging/log.hpp"

namespace splice_browse::state {
namespace {

constexpr logging::Logger kLog{"velko_sampler::splice_browse::state"};

using term::KeyCodeKind;

bool is_up(const term::KeyCode& code) { return code.kind() == KeyCodeKind::Up || code.is_char(U'k'); }
bool is_down(const term::KeyCode& code) { return code.kind() == KeyCodeKind::Down || code.is_char(U'j'); }
bool is(const term::KeyCode& code, KeyCodeKind kind) { return code.kind() == kind; }

// Removes the last character (not byte) of a UTF-8 text.
void pop_character(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Continuation bytes look like 10xxxxxx and keep the loop going; a lead byte or an ASCII byte
    // ends it. For é, A9 is dropped first, then C3 stops the loop.
    if ((byte & 0xC0) != 0x80) return;
  }
}

}  // namespace

std::string_view action_name(const SpliceBrowseAction& action) {
  static constexpr std::string_view kNames[] = {"None",           "Close",   "SelectTag", "SubmitQuery",
                                                "SelectionChanged", "PreviewSample", "DownloadSample",
                                                "OpenUrl",        "Back",    "Refresh",   "Quit"};
  // Names are looked up by variant index, so the table must keep the order of SpliceBrowseAction's
  // alternatives: DownloadSample is 6.
  return kNames[action.index()];
}

std::string_view phase_name(const SpliceBrowsePhase& phase) {
  static constexpr std::string_view kNames[] = {"TagSelection", "SearchQuery", "Results", "Loading", "Error"};
  return kNames[phase.index()];
}

std::uint64_t seed_from(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // A negative count cast to unsigned would wrap to a huge number.
  if (since_epoch.count() < 0) return kPreEpochSeed;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

SpliceBrowseState::SpliceBrowseState(std::optional<std::size_t> channel_index, const core::Clock& clock)
    : channel(channel_index), seed(seed_from(clock.system_now())) {}

std::string SpliceBrowseState::title() const {
  const std::string query_part = query.empty() ? std::string() : fmt::format(": \"{}\"", query);
  return fmt::format(" Browser - {}{} ({}) ", tag_label(tag), query_part, results.size());
}

// The pointer aims into results, so it is good only until that vector changes.
const SpliceSample* SpliceBrowseState::selected_sample() const {
  if (!in<phase::Results>() || selected_index >= results.size()) return nullptr;
  return &results[selected_index];
}

std::optional<SpliceSample> SpliceBrowseState::take_due_preview(std::chrono::steady_clock::time_point now) {
  if (!pending_preview || now < pending_since) return std::nullopt;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - pending_since);
  // The cast rounds down, so 149.9 ms counts as 149 and still waits.
  if (waited < kPreviewDebounce) return std::nullopt;
  // Emptying the field hands each pending row out once.
  return std::exchange(pending_preview, std::nullopt);
}

SpliceBrowseAction SpliceBrowseState::handle_key(const term::KeyEvent& key, const core::Clock& clock) {
  // The global key layer takes Ctrl+C before any dialog; the branch stays
  // for callers without that layer.
  if (key.code.is_char(U'c') && term::has(key.modifiers, term::KeyModifiers::Control)) return action::Quit{};
  kLog.trace("handle_key: phase={}, key={}", phase_name(phase), term::describe(key));
  // The case numbers are the alternatives' positions in SpliceBrowsePhase, with Error, 4, under
  // default; reordering the variant breaks them.
  switch (phase.index()) {
    case 0: return on_tag_selection(key);
    case 1: return on_search_query(key);
    case 2: return on_results(key, clock);
    case 3:
      if (is(key.code, KeyCodeKind::Esc)) {
        phase = phase::SearchQuery{};
        return action::Back{};
      }
      return action::None{};
    default:
      if (is(key.code, KeyCodeKind::Enter) || is(key.code, KeyCodeKind::Esc)) {
        phase = phase::SearchQuery{};
        return action::Back{};
      }
      return action::None{};
  }
}

SpliceBrowseAction SpliceBrowseState::on_tag_selection(const term::KeyEvent& key) {
  const term::KeyCode& code = key.code;
  if (is_up(code)) {
    selected_index = selected_index == 0 ? kCategoryRows - 1 : selected_index - 1;
  } else if (is_down(code)) {
    // Both ends wrap, 0 to 11 and 11 to 0; the >= also brings a leftover cursor such as 15 back to
    // the top.
    selected_index = selected_index >= kCategoryRows - 1 ? 0 : selected_index + 1;
  } else if (is(code, KeyCodeKind::Enter)) {
    // A cursor left at 12 or more (from the results) chooses nothing.
    if (selected_index == 0) {
      tag.reset();
      phase = phase::SearchQuery{};
    } else if (selected_index < kCategoryRows) {
      // Row 0 is "All", so row 3 means kAllTags[2].
      const SpliceTag chosen = kAllTags[selected_index - 1];
      tag = chosen;
      phase = phase::SearchQuery{};
      selected_index = 0;
      return action::SelectTag{chosen};
    }
  } else if (is(code, KeyCodeKind::Esc)) {
    return action::Close{};
  }
  return action::None{};
}

SpliceBrowseAction SpliceBrowseState::on_search_query(const term::KeyEvent& key) {
  const term::KeyCode& code = key.code;
  // Modifiers are not looked at, and j, k and r are text here, not commands.
  if (code.kind() == KeyCodeKind::Char) {
    core::append_utf8(query, code.value());
  } else if (is(code, KeyCodeKind::Backspace)) {
    pop_character(query);
  } else if (is(code, KeyCodeKind::Enter)) {
    return action::SubmitQuery{};
  } else if (is(code, KeyCodeKind::Esc)) {
    query.clear();
    phase = phase::TagSelection{};
    return action::Back{};
  }
  return action::None{};
}

// row must be below results.size(). Staying put, as in a one-row list, gives None, so no change is
// reported.
SpliceBrowseAction SpliceBrowseState::move_to(std::size_t row) {
  if (row == selected_index) return action::None{};
  selected_index = row;
  return action::SelectionChanged{results[row]};
}

SpliceBrowseAction SpliceBrowseState::on_results(const term::KeyEvent& key, const core::Clock& clock) {
  const term::KeyCode& code = key.code;
  const std::size_t n = results.size();
  const bool has_row = selected_index < n;
  if (is(code, KeyCodeKind::Esc)) {
    results.clear();
    phase = phase::SearchQuery{};
    return action::Back{};
  }
  if (code.is_char(U'r') || code.is_char(U'R')) {
    seed = seed_from(clock.system_now());
    return action::Refresh{};
  }
  if (is(code, KeyCodeKind::Enter)) {
    if (!has_row) {
      kLog.warn("ENTER: NO sample found! phase={}, results_len={}, index={}", phase_name(phase), n, selected_index);
      return action::None{};
    }
    kLog.debug("ENTER: sample found - '{}'", core::strip_control_chars(results[selected_index].name));
    return action::DownloadSample{results[selected_index]};
  }
  // Returning here keeps n - 1 below from wrapping round on an empty list.
  if (n == 0) return action::None{};
  // A cursor past the end counts as the last row: 14 with 5 rows becomes 4, and Up then goes to 3.
  const std::size_t current = std::min(selected_index, n - 1);
  if (is_up(code)) return move_to(current == 0 ? n - 1 : current - 1);
  if (is_down(code)) return move_to(current + 1 >= n ? 0 : current + 1);
  if (is(code, KeyCodeKind::PageUp)) return move_to(current >= kPageRows ? current - kPageRows : 0);
  // Pages stop at the ends instead of wrapping: with 25 rows, 18 goes to 24.
  if (is(code, KeyCodeKind::PageDown)) return move_to(std::min(current + kPageRows, n - 1));
  // Space and o act on the stored cursor, not the clamped one, so they need it in range.
  if (!has_row) return action::None{};
  if (code.is_char(U' ')) return action::PreviewSample{results[selected_index]};
  if (code.is_char(U'o') || code.is_char(U'O')) return action::OpenUrl{results[selected_index].pack_url};
  return action::None{};
}

}  // namespace splice_browse::state
