/*
 * Connects the pack browser's view state to the background jobs that fetch the pack index and
 * download packs. Each job sends through a channel whose receiver sits in the open browser;
 * pump_factory_packs polls those receivers on the tick, merges the index, and turns a finished run
 * into refreshed entries, analytics and a notification. The actions on an installed pack go
 * through highlighted, whose pointer leads into the browser's entries, so they copy what they need
 * before the browser is closed or refreshed. Closing the browser drops its receivers, but a
 * running download goes on in pack_jobs and blocks a second one.
 */
#include "app/modals/pack_browser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/util.hpp"
#include "app/selection.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "drum_pads/state.hpp"
#include "fs/file_system.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"
#include "packs/detect.hpp"

namespace app::modals::pack_browser {
namespace {

namespace stdfs = std::filesystem;
using analytics::event::AnalyticsEvent;
using packs::state::PackBrowserState;
using packs::state::PackEntry;

constexpr logging::Logger kLog{"velko_sampler::app::modals::pack_browser"};
constexpr std::uint64_t kMaxLicenseBytes = std::uint64_t{1} << 20;

std::string_view origin(const PackBrowserState& browser) { return browser.from_settings ? "settings" : "source_selection"; }

void track(AnalyticsEvent event) { analytics::service::track(std::move(event)); }
// The outcome of a run carries the context properties too.
void track_outcome(AnalyticsEvent event) { analytics::service::track(std::move(event).with_context()); }

// The receiver is stored before the job starts and taken back when the start fails, so take_index
// then finds nothing to poll and index_error tells the reason.
void spawn_index_fetch(PackBrowserState& browser, packs::PackJobs& jobs) {
  auto [tx, rx] = core::channel<packs::download::IndexMessage>();
  browser.index_rx = std::move(rx);
  if (auto started = jobs.start_index_fetch(std::move(tx)); !started) {
    browser.index_rx.reset();
    browser.index_error = fmt::format("Failed to start pack index fetch: {}", started.error().full_message());
  }
}

// One fetch delivers one message, an index or a failure text, so the receiver is dropped with the
// first message and later ticks return at once.
void take_index(AppState& state, PackBrowserState& browser) {
  if (!browser.index_rx) return;
  auto message = browser.index_rx->try_recv();
  if (!message) return;
  browser.index_rx.reset();
  if (auto* failure = std::get_if<std::string>(&*message)) {
    analytics::service::capture_error(core::Error(*failure), "PacksIndexFetchError", "pack_browser");
    kLog.warn("Failed to fetch pack index: {}", *failure);
    // The browser shows why nothing more will come (the index is asked for
    // again only when the browser is opened again).
    browser.index_error = *failure;
    return;
  }
  browser.merge_index(std::get<packs::PacksIndex>(*message));
  (void)state;
}

void take_progress(PackBrowserState& browser) {
  if (!browser.progress_rx) return;
  while (auto progress = browser.progress_rx->try_recv()) browser.download_progress = std::move(*progress);
}

// A fresh pack can bring back files that pads had lost. The flag is only cleared here, not set,
// and a pad without a path is left alone.
void recheck_missing_pads(AppState& state) {
  for (std::size_t pad = 0; pad < drum_pads::kPadCount; ++pad) {
    drum_pads::DrumPad& entry = state.services.drum_pads.pad(pad);
    if (entry.missing && entry.path && fs::metadata_readable(*entry.path)) entry.missing = false;
  }
}

// The counts choose the outcome: 3 packs done and 1 failed gives the partial event and "Downloaded
// 3 pack(s), 1 failed" for 4 seconds. Failures alone also capture an error, with the first
// failure's text standing for the run.
void report_result(AppState& state, const PackBrowserState& browser, const packs::download::DownloadResult& result) {
  const std::size_t succeeded = result.succeeded.size();
  const std::size_t failed = result.failed.size();
  if (failed > 0 && succeeded > 0) {
    track_outcome(AnalyticsEvent("factory_packs_download_partial")
              .prop("successful_count", static_cast<std::uint64_t>(succeeded))
              .prop("failed_count", static_cast<std::uint64_t>(failed)));
    state.ui.set_notification(fmt::format("Downloaded {} pack(s), {} failed", succeeded, failed), state.now(),
                              NotificationDuration::of_seconds(4));
  } else if (failed > 0) {
    const std::string& text = result.failed.front().second;
    analytics::service::capture_error(core::Error(text), "FactoryPacksDownloadError", "pack_browser");
    track_outcome(AnalyticsEvent("factory_packs_download_failed").prop("error", std::string(text)));
    state.ui.set_notification(fmt::format("Download failed: {}", text), state.now(), NotificationDuration::of_seconds(4));
  } else {
    track_outcome(AnalyticsEvent("factory_packs_downloaded")
              .prop("pack_count", static_cast<std::uint64_t>(succeeded))
              .prop("origin", std::string(origin(browser))));
    state.ui.set_notification(fmt::format("Downloaded {} {}", succeeded, succeeded == 1 ? "pack" : "packs"), state.now(),
                              NotificationDuration::of_seconds(3));
  }
}

void take_result(AppState& state, PackBrowserState& browser) {
  if (!browser.result_rx) return;
  auto result = browser.result_rx->try_recv();
  if (!result) return;
  // The result is already held in a local, so both receivers can go before it is used; from here
  // on the run is over for this browser, and the shown progress is cleared once the outcome is
  // reported.
  browser.progress_rx.reset();
  browser.result_rx.reset();
  browser.refresh_installed();
  (void)packs::create_factory_packs_marker();
  if (!result->succeeded.empty()) recheck_missing_pads(state);
  report_result(state, browser, *result);
  browser.download_progress.reset();
  refresh_pack_count(state);
}

// Null without a browser or when the cursor is past the end, as in an empty list. The pointer goes
// into the browser's entries and must not be used after the browser is reset or its entries
// change.
const PackEntry* highlighted(const AppState& state) {
  const auto& browser = state.ui.pack_browser;
  if (!browser || browser->cursor >= browser->entries.size()) return nullptr;
  return &browser->entries[browser->cursor];
}

std::optional<std::string> read_license_file(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxLicenseBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with eofbit and failbit, which is normal here;
  // only bad() means a read error. gcount() then gives the bytes really read, so a file of 300
  // bytes leaves a text of 300.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return core::from_utf8_lossy(text);
}

// Lines at line feeds, a carriage return before one dropped; control
// characters never reach the screen.
std::vector<std::string> license_lines(std::string_view text) {
  // Text that ends in a line feed yields an empty last line, and an empty text yields one empty
  // line, so the result has at least one entry.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(core::strip_control_chars(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

void open_pack_browser(AppState& state, bool from_settings) {
  const std::vector<packs::Pack> installed = packs::detect_packs_or_none();
  track(AnalyticsEvent("pack_browser_opened")
            .prop("installed_count", static_cast<std::uint64_t>(installed.size()))
            .prop("origin", from_settings ? "settings" : "source_selection"));
  PackBrowserState browser;
  for (const packs::Pack& pack : installed) browser.entries.push_back(PackEntry{std::nullopt, pack});
  browser.from_settings = from_settings;
  state.ui.pack_browser = std::move(browser);
  state.ui.status = "Factory Packs";
  // Started only after the browser has moved into the state, so the receiver is stored in the
  // browser that the tick polls.
  spawn_index_fetch(*state.ui.pack_browser, state.ui.pack_jobs);
}

void start_download(AppState& state, std::vector<packs::PackInfo> packs) {
  if (!state.ui.pack_browser || packs.empty()) return;
  PackBrowserState& browser = *state.ui.pack_browser;
  if (state.ui.pack_jobs.download_running()) {
    state.ui.status = "A pack download is already running";
    return;
  }
  // Ids and sizes are gathered while packs is intact, since it is moved into the job below;
  // sizes[i] belongs to packs[i].
  std::vector<std::string> ids;
  std::vector<std::optional<std::uint32_t>> sizes;
  for (const packs::PackInfo& pack : packs) {
    ids.push_back(pack.id);
    sizes.push_back(packs::size_in_mib(pack.size));
  }
  track(AnalyticsEvent("factory_packs_download_started")
            .prop("pack_count", static_cast<std::uint64_t>(packs.size()))
            .prop("pack_ids", fmt::format("{}", fmt::join(ids, ",")))
            .prop("origin", std::string(origin(browser))));
  browser.download_progress = packs::download::DownloadProgress{.current_pack = "Connecting...", .pack_count = packs.size()};
  auto [progress_tx, progress_rx] = core::channel<packs::download::DownloadProgress>();
  auto [result_tx, result_rx] = core::channel<packs::download::DownloadResult>();
  browser.progress_rx = std::move(progress_rx);
  browser.result_rx = std::move(result_rx);
  // result_tx is passed as a copy, so one sender stays here. If the thread cannot start, the
  // failure goes through the same channel, and take_result clears the progress and reports it on a
  // later pump like the end of a failed run.
  auto started = state.ui.pack_jobs.start_download(std::move(progress_tx), result_tx, std::move(packs), std::move(sizes));
  if (!started) {
    (void)result_tx.send(packs::download::DownloadResult{
        .succeeded = {},
        .failed = {{"infrastructure", fmt::format("Failed to start download: {}", started.error().full_message())}}});
  }
}

void pump_factory_packs(AppState& state) {
  if (!state.ui.pack_browser) return;
  PackBrowserState& browser = *state.ui.pack_browser;
  take_index(state, browser);
  take_progress(browser);
  take_result(state, browser);
}

void open_in_file_browser(AppState& state) {
  const PackEntry* entry = highlighted(state);
  if (entry == nullptr || !entry->installed) return;
  // Copied because entry points into the browser that the next line destroys.
  const stdfs::path folder = entry->installed->dir;
  state.ui.pack_browser.reset();
  const std::size_t channel = state.ui.remote_load_channel.value_or(0);
  state.ui.status = fmt::format("Select sample for channel {}", labels::slot_label(channel));
  state.services.playback->stop_preview();
  const core::Result<bool> navigated = state.services.navigator.navigate_to_path(folder);
  // An error and a false answer both count as failure. The pack browser is already closed by then,
  // and the pad's pending request is withdrawn with remote_load_channel.
  if (!navigated || !*navigated) {
    state.ui.status = fmt::format("Could not open pack: {}", core::path_text(folder));
    state.ui.remote_load_channel.reset();
    return;
  }
  if (const auto to_play = selection::on_browser_selection_changed(state.ui, state.services, true)) {
    handlers::util::play_path_internal(*to_play, state.ui, state.services, true);
  }
  selection::prefetch_analyze_current_dir(state.ui, state.services);
  const std::size_t pad = state.ui.remote_load_channel.value_or(state.services.mixer.selected_channel);
  // Capped at 9 before the narrowing to eight bits, so a large value cannot wrap round to a low
  // pad: 256 would otherwise become 0.
  state.location.replace(Route::Pads{static_cast<std::uint8_t>(std::min<std::size_t>(pad, 9)), PadView::Browser});
}

void uninstall_highlighted(AppState& state) {
  const PackEntry* entry = highlighted(state);
  if (entry == nullptr || !entry->installed) return;
  const std::string pack_id = entry->info ? entry->info->id : "unknown";
  const std::string pack_name = entry->display_name();
  // Confined to the packs folder: only a plain last component is joined.
  const std::string folder = packs::state::folder_name_text(entry->installed->dir);
  const std::optional<stdfs::path> packs_folder = packs::packs_dir();
  if (folder.empty() || !packs_folder) return;
  const stdfs::path target = *packs_folder / folder;
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and is removed. A folder that is already gone skips the removal, and the entries and
  // the count are still refreshed.
  if (stdfs::exists(stdfs::symlink_status(target, error))) {
    // A linked pack folder loses its link only.
    if (const std::error_code removed = fs::os_file_system().remove_all(target)) {
      kLog.warn("Failed to uninstall pack {}: {}", pack_name, core::os_error_text(removed));
      return;
    }
  }
  track(AnalyticsEvent("factory_pack_uninstalled").prop("pack_id", std::string(pack_id)).prop("pack_name", std::string(pack_name)));
  state.ui.pack_browser->refresh_installed();
  refresh_pack_count(state);
}

void open_license(AppState& state) {
  const PackEntry* entry = highlighted(state);
  if (entry == nullptr || !entry->installed) return;
  const stdfs::path folder = entry->installed->dir;
  const std::vector<packs::Pack> scanned = packs::detect_packs_or_none();
  const auto pack = std::ranges::find_if(scanned, [&](const packs::Pack& p) { return core::same_path(p.dir, folder); });
  std::optional<std::string> text;
  if (pack != scanned.end()) {
    if (pack->license_file) text = read_license_file(*pack->license_file);
    if (!text) text = pack->manifest.license;
  }
  if (!text) {
    state.ui.status = "No license information available for this pack";
    return;
  }
  // pack is a valid position here, since text is set only when the scan found the folder.
  track(AnalyticsEvent("pack_license_viewed").prop("pack_name", std::string(pack->manifest.name)));
  std::vector<std::string> lines = license_lines(*text);
  // Counted first: the initializers below run in order, so lines is already moved from when
  // line_count is set.
  const std::size_t count = lines.size();
  state.ui.pack_license = PackLicenseState{.pack_name = core::strip_control_chars(pack->manifest.name),
                                           .lines = std::move(lines),
                                           .scroll = 0,
                                           .view_height = 19,
                                           .line_count = count};
  state.location.navigate(Route::modal(ModalRoute::PackLicense));
}

void refresh_pack_count(AppState& state) {
  auto found = packs::detect_packs();
  // A failed scan gives no figure, which keeps it apart from a successful scan that found 0 packs.
  state.ui.factory_pack_count = found ? std::optional<std::size_t>(found->size()) : std::nullopt;
}

}  // namespace app::modals::pack_browser
