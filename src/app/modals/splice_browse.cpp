/*
 * Turns the dialog's key actions, the catalogue worker's replies and the playback pump's preview
 * events into changes of state.ui.splice_browse, which holds a value while the dialog is open. A
 * preview runs through loading_preview: the uuid is written before the address is played, and the
 * mark goes when the answer is a cached preview or no output, when a preview starts, or when a
 * matching failure arrives. Selection changes are merely queued, and the tick starts them once
 * they are due. The catalogue worker lives in the services, so its replies may come in after the
 * dialog has closed.
 */
#include "app/modals/splice_browse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/state.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"
#include "net/http.hpp"

namespace app::modals::splice_browse {
namespace {

namespace browse = ::splice_browse::state;
namespace api = ::splice_browse::api;
using browse::SpliceBrowseState;
using ::splice_browse::SpliceSample;

constexpr logging::Logger kLog{"velko_sampler::app::modals::splice_browse"};
// Lines written from the tick and from the playback pump's callbacks go under the tick's name,
// apart from those caused by a key.
constexpr logging::Logger kTickLog{"velko_sampler::app::tick"};
constexpr std::string_view kNoOutput = "No audio output for previews";

// Sample names and error messages come from outside the program and pass through here on their way
// to the log or the status line, where a control character could upset the terminal.
std::string shown(std::string_view text) { return core::strip_control_chars(text); }

std::string debug_loading(const std::optional<std::string>& loading) { return core::debug_option(loading); }

void track(analytics::event::AnalyticsEvent event) { analytics::service::track(std::move(event)); }

// What a started preview means for the browser: a cached one plays now and
// brings its waveform, a fetched one leaves the loading mark until the
// pump hears of it, and without an output the mark goes at once.
void record_preview_start(AppState& state, playback::RemotePreviewStart start, std::string_view cached_line,
                          std::string_view fetching_line, const logging::Logger& log) {
  if (!state.ui.splice_browse) return;
  SpliceBrowseState& browse = *state.ui.splice_browse;
  if (auto* cached = std::get_if<playback::remote_preview::Cached>(&start)) {
    // Logged before the reset, since the line names the uuid that is about to be cleared. The
    // format text is a parameter and so needs fmt::runtime; fmt then checks it at run time, and a
    // text with more placeholders than the one argument would throw.
    log.debug("{}", fmt::format(fmt::runtime(cached_line), debug_loading(browse.loading_preview)));
    browse.loading_preview.reset();
    browse.preview_cached = true;
    browse.preview_waveform = std::move(cached->waveform_bins);
    return;
  }
  // The waveform still belongs to the sample played before, so it must not stay on screen while
  // another one is fetched.
  browse.preview_cached = false;
  browse.preview_waveform.clear();
  if (std::holds_alternative<playback::remote_preview::NoOutput>(start)) {
    browse.loading_preview.reset();
    state.ui.status = std::string(kNoOutput);
    return;
  }
  log.debug("{}", fmt::format(fmt::runtime(fetching_line), debug_loading(browse.loading_preview)));
}

// The channel a download goes to: the dialog's, else the pad that waits for
// a sample, else the selected pad.
std::size_t target_channel(const AppState& state, std::optional<std::size_t> dialog_channel) {
  // The dialog's channel arrives as an argument because download has already reset the browser
  // state by then. With no dialog channel, a waiting pad 5 and selected pad 2, the answer is 5.
  if (dialog_channel) return *dialog_channel;
  if (state.ui.remote_load_channel) return *state.ui.remote_load_channel;
  return state.services.mixer.selected_channel;
}

// A queued preview vanishes together with the browser state, so the tick cannot start it after the
// dialog has closed. The worker is left running, and results that arrive later are dropped in
// apply_search_event.
void close_dialog(AppState& state) {
  state.ui.splice_browse.reset();
  state.ui.status.clear();
  track(analytics::event::AnalyticsEvent("splice_browse_closed"));
  state.services.playback->stop_preview();
  state.location.back();
}

void preview_now(AppState& state, const SpliceSample& sample) {
  SpliceBrowseState& browse = *state.ui.splice_browse;
  // Drops the queued preview; otherwise the tick would start that one as well once it came due and
  // replace the sample asked for here.
  browse.pending_preview.reset();
  kLog.debug("PreviewSample: setting loading_preview to {} for '{}'", sample.uuid, shown(sample.name));
  // The mark must be set before the play request: a cached answer clears it at once in
  // record_preview_start, and setting it afterwards would leave the row marked as loading.
  browse.loading_preview = sample.uuid;
  track(analytics::event::AnalyticsEvent("splice_browse_sample_previewed").prop("sample_uuid", std::string_view(sample.uuid)));
  state.services.playback->stop_preview();
  record_preview_start(state, play_splice_preview(sample.preview_url, state.services),
                       "Preview from cache: clearing loading_preview (was {})", "Preview fetching: loading_preview={}",
                       kLog);
}

void download(AppState& state, const SpliceSample& sample) {
  // Copied out first, because the reset below destroys the browser state that holds it.
  const std::optional<std::size_t> dialog_channel = state.ui.splice_browse->channel;
  state.ui.splice_browse->pending_preview.reset();
  track(analytics::event::AnalyticsEvent("splice_browse_sample_loaded").prop("sample_uuid", std::string_view(sample.uuid)));
  state.ui.splice_browse.reset();
  const std::size_t channel = target_channel(state, dialog_channel);
  kLog.info("splice_browse: LOADING sample '{}' to channel {} (url: {})", shown(sample.name), channel,
            net::redact_url(sample.preview_url));
  state.services.playback->stop_preview();
  // A pad that already waits keeps its place; the load request below still names the channel
  // worked out above.
  if (!state.ui.remote_load_channel) state.ui.remote_load_channel = channel;
  state.ui.status = fmt::format("Loading {}...", shown(sample.name));
  state.services.playback->load_from_url(sample.preview_url, sample.name, channel);
  // The route holds the pad as one byte and accepts 9 at most here, so channel 12 would show pad 9
  // while the load request keeps 12.
  state.location.replace(Route::Pads{static_cast<std::uint8_t>(std::min<std::size_t>(channel, 9)), PadView::Root});
}

// The address is opened with or without a selected row; the row is needed just for the event. A
// failure leaves the dialog open and shows the reason in the status.
void open_url(AppState& state, const std::string& url) {
  if (const SpliceSample* selected = state.ui.splice_browse->selected_sample()) {
    track(analytics::event::AnalyticsEvent("splice_browse_url_opened").prop("sample_uuid", std::string_view(selected->uuid)));
  }
  if (core::Result<void> opened = state.services.opener->open_url(url); !opened) {
    kLog.warn("Failed to open URL: {}", opened.error().message());
    state.ui.status = fmt::format("Failed to open browser: {}", opened.error().message());
    return;
  }
  state.ui.status = "Opened in browser";
}

// Used for a typed query. Refresh calls submit_search directly and therefore reports no submitted
// search.
void submit(AppState& state) {
  SpliceBrowseState& browse = *state.ui.splice_browse;
  submit_search(browse, state.services);
  track(analytics::event::AnalyticsEvent("splice_browse_search_submitted")
            .prop("tag", browse.tag ? ::splice_browse::tag_label(*browse.tag) : std::string_view("none"))
            .prop("query_length", static_cast<std::uint64_t>(browse.query.size()))
            .prop("has_query", !browse.query.empty()));
}

// One search event, in arrival order; a fresh result list names the
// address to preview automatically.
void apply_search_event(AppState& state, api::SpliceApiEvent& event, std::optional<std::string>& auto_preview) {
  if (auto* results = std::get_if<api::event::Results>(&event)) {
    // Results for a dialog that has since closed have nowhere to go and are dropped.
    if (!state.ui.splice_browse) return;
    SpliceBrowseState& browse = *state.ui.splice_browse;
    browse.results = std::move(results->samples);
    // The old index could lie beyond the end of a shorter new list.
    browse.selected_index = 0;
    browse.phase = browse::phase::Results{};
    // An empty list still counts as a finished search, but it names nothing to preview, so a
    // debounced preview already chosen in this tick stays in place.
    if (browse.results.empty()) return;
    const SpliceSample& first = browse.results.front();
    kLog.debug("SearchResults: auto-preview first result, setting loading_preview to {} for '{}'", first.uuid,
               shown(first.name));
    // Overwrites whatever this tick had chosen before. If two result lists wait, the first row of
    // the later one is played.
    browse.loading_preview = first.uuid;
    auto_preview = first.preview_url;
    return;
  }
  // Whatever is not a result list is read as an error. std::get throws std::bad_variant_access for
  // another kind, so a new event type needs its own branch above this line.
  const std::string& message = std::get<api::event::Error>(event).message;
  analytics::service::capture_error(core::Error(message), "SpliceSearchError", "splice_browse");
  track(analytics::event::AnalyticsEvent("splice_browse_search_failed").with_context().prop("error", std::string_view(message)));
  // Failures are reported even after the dialog has closed; showing the message is the one step
  // that needs it open.
  if (state.ui.splice_browse) state.ui.splice_browse->set_error(shown(message));
}

}  // namespace

void open_splice_browse(AppState& state, std::size_t channel) {
  state.ui.remote_load_channel = channel;
  // Replaces any earlier browser state as a whole, so no results, queued preview or loading mark
  // carry over. No search is sent from here.
  state.ui.splice_browse.emplace(channel, state.clock());
  state.ui.status = fmt::format("Splice Browse for channel {}", labels::slot_label(channel));
  analytics::service::track(analytics::event::AnalyticsEvent("sample_source_selected")
                                .prop("channel", static_cast<std::uint64_t>(channel))
                                .prop("source", "splice_browse"));
  track(analytics::event::AnalyticsEvent("splice_browse_opened").prop("channel", static_cast<std::uint64_t>(channel)));
  state.location.replace(Route::modal(ModalRoute::SpliceBrowse));
}

void submit_search(SpliceBrowseState& browse, AppServices& services) {
  browse.phase = browse::phase::Loading{};
  // Created on the first search and kept in the services, so later searches and later openings of
  // the dialog use the same worker.
  if (!services.splice_api) services.splice_api = std::make_unique<api::SpliceApiService>();
  services.splice_api->submit(api::SearchRequest{browse.query, browse.seed, browse.tag});
}

// Hands back the service's answer unchanged; both callers pass it to record_preview_start, which
// updates the dialog.
playback::RemotePreviewStart play_splice_preview(const std::string& preview_url, AppServices& services) {
  kLog.debug("Splice preview URL: {}", net::redact_url(preview_url));
  return services.playback->play_from_url(preview_url);
}

// Apart from Close, SelectTag and Quit, the actions use the browser state without checking it, so
// the dialog must be open. After Close or DownloadSample that state is gone, and a reference to it
// held by the caller is dangling. An action type without a branch here compiles and does nothing.
void carry_out(AppState& state, SpliceBrowseAction action) {
  namespace act = browse::action;
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Close>) {
          close_dialog(state);
        } else if constexpr (std::is_same_v<A, act::SelectTag>) {
          // Merely reports the choice; neither the tag nor a new search is set here.
          track(analytics::event::AnalyticsEvent("splice_browse_tag_selected").prop("tag", ::splice_browse::tag_label(a.tag)));
        } else if constexpr (std::is_same_v<A, act::SubmitQuery>) {
          submit(state);
        } else if constexpr (std::is_same_v<A, act::Refresh>) {
          submit_search(*state.ui.splice_browse, state.services);
        } else if constexpr (std::is_same_v<A, act::SelectionChanged>) {
          if (!a.sample) return;
          kLog.debug("SelectionChanged: queuing debounced preview for '{}'", shown(a.sample->name));
          // Each new selection overwrites the queued sample and restarts its wait, so running
          // quickly down the list previews the row where the cursor comes to rest.
          state.ui.splice_browse->pending_preview = std::move(*a.sample);
          state.ui.splice_browse->pending_since = state.now();
        } else if constexpr (std::is_same_v<A, act::PreviewSample>) {
          preview_now(state, a.sample);
        } else if constexpr (std::is_same_v<A, act::DownloadSample>) {
          download(state, a.sample);
        } else if constexpr (std::is_same_v<A, act::OpenUrl>) {
          open_url(state, a.url);
        } else if constexpr (std::is_same_v<A, act::Quit>) {
          state.ui.should_quit = true;
        }
      },
      action);
}

void tick_online_catalogue(AppState& state) {
  std::optional<std::string> auto_preview;
  if (state.ui.splice_browse) {
    SpliceBrowseState& browse = *state.ui.splice_browse;
    // Handled before the search events, so that a fresh result list arriving in the same tick
    // overrides a preview queued from the old list.
    if (std::optional<SpliceSample> due = browse.take_due_preview(state.now())) {
      kLog.debug("Debounced preview ready: setting loading_preview to {} for '{}'", due->uuid, shown(due->name));
      browse.loading_preview = due->uuid;
      auto_preview = std::move(due->preview_url);
    }
  }
  if (state.services.splice_api) {
    // The queue is emptied before the first event is applied; what arrives during the applying
    // waits for the next tick.
    std::vector<api::SpliceApiEvent> events;
    while (std::optional<api::SpliceApiEvent> event = state.services.splice_api->try_recv()) {
      events.push_back(std::move(*event));
    }
    for (api::SpliceApiEvent& event : events) apply_search_event(state, event, auto_preview);
  }
  // One optional serves both sources, the debounced row and the fresh list, which limits a tick to
  // a single play request.
  if (!auto_preview) return;
  kTickLog.debug("poll_splice_api returned preview_url, auto-previewing first result");
  record_preview_start(state, play_splice_preview(*auto_preview, state.services),
                       "Auto-preview from cache: clearing loading_preview (was {})",
                       "Auto-preview fetching: loading_preview={}", kTickLog);
}

void on_preview_started(AppState& state, playback::event::PreviewStarted& event) {
  kTickLog.debug("PreviewStarted event received, waveform bins: {}", event.waveform_bins.size());
  if (!state.ui.splice_browse) return;
  SpliceBrowseState& browse = *state.ui.splice_browse;
  kTickLog.debug("Clearing loading_preview (was {}), setting waveform", debug_loading(browse.loading_preview));
  browse.loading_preview.reset();
  browse.preview_cached = true;
  // The bins are moved out of the event, hence the non-const reference; their count has to be
  // logged before this.
  browse.preview_waveform = std::move(event.waveform_bins);
}

// The failed preview's row stops spinning; a later row's mark is left
// alone, since its own answer is still to come.
void on_preview_failed(AppState& state, const playback::event::PreviewFailed& event) {
  if (!state.ui.splice_browse) return;
  SpliceBrowseState& browse = *state.ui.splice_browse;
  if (!browse.loading_preview) return;
  // Both the uuid and the address must match. If row A fails after the cursor has moved on and B
  // is loading, A's address does not fit B's row, so B keeps its mark and the status stays as it
  // was.
  const bool names_loading_row = std::ranges::any_of(browse.results, [&](const SpliceSample& sample) {
    return sample.uuid == *browse.loading_preview && sample.preview_url == event.url;
  });
  if (!names_loading_row) return;
  browse.loading_preview.reset();
  state.ui.status = fmt::format("Preview failed: {}", shown(event.message));
}

}  // namespace app::modals::splice_browse
