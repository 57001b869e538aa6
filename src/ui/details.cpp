/*
 * Draws the entry selected in the browser as two stacked boxes, text above and waveform below.
 * draw_details builds one BrowserList from the state and hands it to both, so they describe the
 * same entry. The text comes line by line from detail_lines; the waveform box shows a trimmed or a
 * plain waveform once decoded audio is there, and until then a decode failure or a one-line
 * placeholder. Two paths are in play, the entry's own and the state's selected_path, and each
 * lookup must keep to the one it uses now. The details namespace holds the parts that compute
 * without drawing.
 */
#include "ui/details.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "core/path.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/browser_entries.hpp"
#include "ui/modal.hpp"
#include "ui/sample_type_tag.hpp"
#include "ui/spinner.hpp"
#include "ui/text.hpp"
#include "ui/widgets/waveform.hpp"

namespace ui {
namespace {

using browser_entries::BrowserList;
using browser_entries::EntryView;

constexpr tui::Color kBackground = modal::kBackground;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Style kLabel{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kValue{.fg = tui::rgb(235, 238, 255)};
constexpr tui::Style kEmphasis{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kEditHint{.fg = tui::rgb(120, 130, 150)};
constexpr tui::Color kPlaceholder = tui::rgb(80, 85, 95);
constexpr tui::Color kDecodeFailure = tui::rgb(255, 120, 120);

// The label's style is fixed and the value's is the caller's. Callers may append further spans to
// the returned line, as the key hints do.
tui::Line labelled(std::string_view label, std::string value, const tui::Style& style) {
  return tui::Line{{tui::Span::styled(std::string(label), kLabel), tui::Span::styled(std::move(value), style)}};
}

tui::Block rounded_box(std::string_view title, tui::Color border) {
  return tui::Block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Rounded,
      .border_style = {.fg = border, .bg = kBackground},
      .style = {.bg = kBackground},
      .title = tui::Line::raw(std::string(title)),
  };
}

double seconds_of(std::chrono::nanoseconds duration) { return std::chrono::duration<double>(duration).count(); }

std::string empty_list_text(const BrowserList& list) {
  return list.flatten() ? "No audio files found." : "No entries in this folder.";
}

// The selection path as the selection logic keeps it; the lines that read
// the selection use this, the others the entry's own path.
const std::filesystem::path* selection_path(const app::AppState& state) {
  // Null when nothing is selected. The pointer leads into the state, so it must not be kept beyond
  // a change of selected_path.
  return state.ui.selected_path ? &*state.ui.selected_path : nullptr;
}

// A decoded audio file gives eight lines, the most there can be: Name, Type, Kind, Loop End,
// Format, Loop, Trim and Path. Path comes last, so an extra line needs a larger kDetailsBoxRows or
// Path drops out of the box.
std::vector<tui::Line> detail_lines(const EntryView& entry, const app::AppState& state, bool focused) {
  const sample_type::SampleTypeManager& types = state.services.sample_types;
  const std::filesystem::path* selection = selection_path(state);
  const audio::decode::DecodedAudio* audio = state.ui.selected_audio ? &*state.ui.selected_audio : nullptr;
  const bool is_audio = entry.kind == fs::EntryKind::Audio;

  std::vector<tui::Line> lines;
  // File names can hold control characters such as newlines or escapes, which are removed before
  // the name becomes text of a cell row.
  lines.push_back(labelled("Name: ", core::strip_control_chars(entry.name), kValue));
  lines.push_back(labelled("Type: ", is_audio ? "audio" : "dir", kValue));
  if (is_audio) {
    lines.push_back(labelled("Kind: ", std::string(sample_type_display_name(types.get(*entry.path))), kEmphasis));
    // The null test comes first because the lookup dereferences the selection; with nothing
    // selected the line reads "Stop".
    const bool keeps_playing = selection != nullptr && types.get_when_loop_ends_or_default(*selection) ==
                                                           types::WhenLoopEnds::KeepPlaying;
    lines.push_back(labelled("Loop End: ", keeps_playing ? "Keep Playing" : "Stop", kEmphasis));
  }
  // Depends on decoded audio alone, not on the entry's kind. One and a half seconds of stereo read
  // "44100 Hz / 2 ch / 1.50s".
  if (audio != nullptr) {
    lines.push_back(labelled("Format: ",
                             fmt::format("{} Hz / {} ch / {:.2f}s", audio->sample_rate, audio->channels,
                                         seconds_of(audio->duration)),
                             kValue));
  }
  // A file with no stored loop mode counts as not looping, and so does an empty selection.
  const bool looping = selection != nullptr && types.get_loop_mode(*selection).value_or(false);
  tui::Line loop = looping ? labelled("Loop: ", "ON", kEmphasis)
                           : labelled("Loop: ", "OFF", {.fg = tui::rgb(150, 160, 180), .add_modifier = tui::Modifier::Bold});
  // The key hints are shown only while the details panel has the focus.
  if (focused) loop.spans.push_back(tui::Span::styled(" (l)", kEditHint));
  lines.push_back(std::move(loop));
  if (is_audio) {
    // Trim points are sample positions, so showing seconds needs a rate, and before a decode the
    // fallback stands in. A point at 48000 reads 1.09s at the fallback rate and 1.00s once a 48000
    // Hz decode is present.
    const std::uint32_t rate = audio != nullptr ? audio->sample_rate : details::kFallbackSampleRate;
    tui::Line trim = labelled("Trim: ", details::trim_range_text(types.get_trim_points(*entry.path), rate), kValue);
    if (focused) trim.spans.push_back(tui::Span::styled(" (Enter to edit)", kEditHint));
    lines.push_back(std::move(trim));
  }
  lines.push_back(labelled("Path: ", core::strip_control_chars(core::path_text(*entry.path)), kValue));
  return lines;
}

void draw_details_box(tui::Buffer& buffer, tui::Rect area, const BrowserList& list, const app::AppState& state,
                      bool focused) {
  const std::optional<EntryView> entry = list.selected();
  const tui::Paragraph box{
      .text = entry ? tui::Text{detail_lines(*entry, state, focused)}
                    : tui::Text{{tui::Line::styled(empty_list_text(list), kValue)}},
      .block = rounded_box(" Details ", focused ? tui::rgb(255, 0, 200) : tui::rgb(90, 60, 90)),
  };
  box.render(area, buffer);
}

// False without a playback service, so the waveform box can still be drawn when there is none.
bool selection_is_decoding(const app::AppState& state) {
  const std::filesystem::path* selection = selection_path(state);
  const playback::PlaybackService* playback = state.services.playback.get();
  return selection != nullptr && playback != nullptr && playback->is_decoding(*selection);
}

void draw_placeholder(tui::Buffer& buffer, tui::Rect inner, tui::Line line) {
  if (inner.is_empty()) return;
  // The middle row of the box: y 5 and height 9 give row 5 + 4 = 9. The empty case has returned
  // before, since a box without height has no row to place the text on.
  const tui::Rect row{inner.x, static_cast<std::uint16_t>(inner.y + inner.height / 2), inner.width, 1};
  const tui::Paragraph text{.text = tui::Text{{std::move(line)}}, .alignment = tui::Alignment::Center};
  text.render(row, buffer);
}

// Why the selection has no waveform, when its decode failed: from the centre
// row down, wrapped, since the reason often names a long path.
const std::string* decode_failure_of_selection(const app::AppState& state) {
  const auto& failure = state.ui.selected_decode_error;
  const std::filesystem::path* selection = selection_path(state);
  // The stored failure carries the path it belongs to. It counts only if that is the current
  // selection, so the failure of a file selected earlier is not shown for another one.
  if (!failure || selection == nullptr || !core::same_path(failure->path, *selection)) return nullptr;
  return &failure->reason;
}

void draw_decode_failure(tui::Buffer& buffer, tui::Rect inner, const std::string& reason) {
  if (inner.is_empty()) return;
  const auto top = static_cast<std::uint16_t>(inner.y + inner.height / 2);
  // Takes the rows from the centre to the bottom edge: y 5 and height 9 give top 9 and 5 + 9 - 9 =
  // 5 rows. The sums are computed as int, hence the casts back.
  const tui::Rect rows{inner.x, top, inner.width, static_cast<std::uint16_t>(inner.y + inner.height - top)};
  const tui::Paragraph text{
      .text = tui::Text{{tui::Line::styled(fmt::format("Cannot decode: {}", core::strip_control_chars(reason)),
                                           {.fg = kDecodeFailure})}},
      .alignment = tui::Alignment::Center,
      .wrap = tui::Wrap{},
  };
  text.render(rows, buffer);
}

// The order of the tests decides the text. A folder asks for a sample first, then a running decode
// shows the spinner, then an empty list explains itself, and what remains is an audio entry whose
// decode has not delivered yet.
tui::Line placeholder_line(const std::optional<EntryView>& entry, const BrowserList& list,
                           const app::AppState& state) {
  const tui::Style style{.fg = kPlaceholder};
  if (entry && entry->kind != fs::EntryKind::Audio) {
    return text::highlight_keys("Select a sample to see waveform + playback progress.", style);
  }
  if (selection_is_decoding(state)) {
    return tui::Line::styled(fmt::format("{} Decoding", spinner_frame(state.ui.tick_count)), style);
  }
  if (!entry) return tui::Line::styled(empty_list_text(list), style);
  return tui::Line::styled("Waveform pending decode…", style);
}

void draw_waveform_box(tui::Buffer& buffer, tui::Rect area, const BrowserList& list, const app::AppState& state,
                       bool focused) {
  const tui::Block box = rounded_box(" Waveform ", focused ? kAccent : tui::rgb(60, 80, 95));
  const audio::decode::DecodedAudio* audio = state.ui.selected_audio ? &*state.ui.selected_audio : nullptr;
  if (audio == nullptr) {
    box.render(area, buffer);
    const std::optional<EntryView> entry = list.selected();
    const std::string* failure = decode_failure_of_selection(state);
    // A running decode outranks a stored failure, so a new attempt at the same file shows the
    // spinner and not the old reason. A folder gets its placeholder even if a failure is stored.
    if (failure != nullptr && entry && entry->kind == fs::EntryKind::Audio && !selection_is_decoding(state)) {
      draw_decode_failure(buffer, box.inner(area), *failure);
    } else {
      draw_placeholder(buffer, box.inner(area), placeholder_line(entry, list, state));
    }
    return;
  }

  // Trim points and progress are looked up under the selection path; the decoded audio's own path
  // is used when no selection is set.
  const std::filesystem::path& path = state.ui.selected_path ? *state.ui.selected_path : audio->path;
  const std::optional<trim::TrimPoints> trim = state.services.sample_types.get_trim_points(path);
  const playback::PlaybackService* playback = state.services.playback.get();
  const std::optional<float> progress = playback != nullptr ? playback->playback_progress(path, trim) : std::nullopt;
  // Audio without peaks becomes an empty span, so the widgets are built the same way in both
  // cases.
  const std::span<const float> peaks = audio->peaks ? std::span<const float>(*audio->peaks) : std::span<const float>();

  // The same condition as in trim_range_text, negated: a trim with neither point set draws the
  // plain waveform here and reads "Full sample" there. Change both together.
  if (trim && (trim->start_sample || trim->end_sample)) {
    // The box is drawn separately and the waveform goes into its inner area. The plain waveform
    // further down is given the block and the full area instead.
    box.render(area, buffer);
    const auto duration = static_cast<float>(seconds_of(audio->duration));
    const details::TrimFraming framing = details::trim_framing(audio->sample_rate, duration, *trim);
    // Start, end and cursor are fractions of the whole sample, not of the visible window. With no
    // playback progress the cursor rests on the trim start.
    const widgets::TrimWaveform waveform{
        .trim_start = framing.start,
        .trim_end = framing.end,
        .waveform_style = {.fg = kAccent},
        .outside_trim_style = {.fg = tui::rgb(60, 70, 80)},
        .cursor_style = {.fg = tui::rgb(255, 255, 0)},
        .trim_bracket_style = {.fg = tui::rgb(255, 0, 255)},
        .chop_marker_style = {.fg = tui::rgb(100, 200, 255)},
        .peaks = peaks,
        .zoom = framing.zoom,
        .view_offset = framing.view_offset,
        .cursor = progress.value_or(framing.start),
    };
    waveform.render(box.inner(area), buffer);
    return;
  }
  const widgets::Waveform waveform{
      .block = box,
      .peaks = peaks,
      .progress = progress,
      .played_style = {.fg = kAccent, .bg = kBackground},
      .unplayed_style = {.fg = tui::rgb(50, 90, 110), .bg = kBackground},
  };
  waveform.render(area, buffer);
}

}  // namespace

namespace details {

// Routes without a details panel, such as trim or dialogs, fall through to false.
bool is_focused(const app::Route& route) {
  if (const auto* pads = route.get_if<app::Route::Pads>()) return pads->view == app::PadView::Details;
  if (const auto* loops = route.get_if<app::Route::Loops>()) return loops->view == app::SlotView::Details;
  if (const auto* scenes = route.get_if<app::Route::Scenes>()) return scenes->view == app::SlotView::Details;
  return false;
}

// At 44100 Hz a start of 22050 with no end gives "0.50s → end". The division is done in double
// precision, so large sample positions keep their hundredths.
std::string trim_range_text(const std::optional<trim::TrimPoints>& trim, std::uint32_t sample_rate) {
  if (!trim || (!trim->start_sample && !trim->end_sample)) return "Full sample";
  const double rate = sample_rate == 0 ? kFallbackSampleRate : sample_rate;
  const std::string start =
      trim->start_sample ? fmt::format("{:.2f}s", static_cast<double>(*trim->start_sample) / rate) : "0.00s";
  const std::string end =
      trim->end_sample ? fmt::format("{:.2f}s", static_cast<double>(*trim->end_sample) / rate) : "end";
  return fmt::format("{} → {}", start, end);
}

// Example: 44100 Hz and 2 s give a total of 88200. Points 22050 and 66150 become 0.25 and 0.75,
// the margin is 0.05, the view starts at 0.20, and the zoom is 1 / (0.80 - 0.20), about 1.67.
TrimFraming trim_framing(std::uint32_t sample_rate, float duration_secs, const trim::TrimPoints& trim) {
  const auto total =
      static_cast<float>(core::saturating_cast<std::uint64_t>(static_cast<float>(sample_rate) * duration_secs));
  // A decode of zero length has no frames to divide by: its points sit at 0.
  auto fraction = [total](std::uint64_t position) { return total == 0.0f ? 0.0f : static_cast<float>(position) / total; };
  TrimFraming framing;
  framing.start = trim.start_sample ? fraction(*trim.start_sample) : 0.0f;
  framing.end = trim.end_sample ? fraction(*trim.end_sample) : 1.0f;
  // The floor of 0.01 keeps a window open when both points coincide. With both at 0.5 the margin
  // is 0.001, the window is 0.002 wide, and the resulting zoom of 500 is cut to 64.
  const float margin = std::max(framing.end - framing.start, 0.01f) * 0.1f;
  framing.view_offset = std::max(framing.start - margin, 0.0f);
  // The right edge is held at 1 and the left at 0, so the view does not run past the sample. An
  // untrimmed range gives a width of 1 and therefore zoom 1.
  framing.zoom = std::clamp(1.0f / (std::min(framing.end + margin, 1.0f) - framing.view_offset), 1.0f, 64.0f);
  return framing;
}

}  // namespace details

void draw_details(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const BrowserList list = BrowserList::of(state);
  const app::Route& route = state.location.current();
  using tui::Constraint;
  // The text box has a fixed height and the waveform takes what is left: an area of 24 rows gives
  // 10 and 14.
  const auto rows = tui::split(area, tui::Direction::Vertical,
                               {Constraint::length(details::kDetailsBoxRows), Constraint::min(1)});
  const bool focused = details::is_focused(route);
  draw_details_box(buffer, rows[0], list, state, focused);
  draw_waveform_box(buffer, rows[1], list, state, focused);
}

}  // namespace ui
