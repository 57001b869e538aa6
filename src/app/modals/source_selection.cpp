/*
 * Builds the list of places a pad's sample can come from and carries out the choice made in it.
 * open_source_selection_modal stores the entries and the channel in ui.source_selection;
 * choose_source takes that state away again and passes the channel to the step for the chosen
 * source. Several of these steps put the channel into ui.remote_load_channel, which marks the pad
 * waiting for a sample, set a status and replace the route with the next view. Sample libraries of
 * other programs share one path, which lists their folder in flatten mode.
 */
#include "app/modals/source_selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/util.hpp"
#include "app/modals/flatten.hpp"
#include "app/modals/pack_browser.hpp"
#include "app/modals/record.hpp"
#include "app/modals/splice_browse.hpp"
#include "app/modals/stars.hpp"
#include "feature_flags/cache.hpp"
#include "labels/labels.hpp"
#include "packs/detect.hpp"

namespace app::modals::source_selection {
namespace {

namespace stdfs = std::filesystem;
namespace detect = ::source_selection::state;

constexpr std::string_view kSpliceBrowseFlag = "splice-browse";
// Channels count from 0, so this is the tenth.
constexpr std::uint8_t kLastChannel = 9;

// The error code form does not throw: a path that is missing or cannot be examined simply counts
// as no folder. A link to a folder counts as one.
bool is_folder(const stdfs::path& path) {
  std::error_code error;
  return stdfs::is_directory(path, error) && !error;
}

SourceAvailability found(bool present) { return present ? SourceAvailability::Available : SourceAvailability::NotFound; }

void track_selected(std::uint8_t channel, std::string_view source) {
  analytics::service::track(analytics::event::AnalyticsEvent("sample_source_selected")
                                .prop("channel", static_cast<std::uint64_t>(channel))
                                .prop("source", source));
}


// The browser opens in the folder it already shows; only the waiting pad, the status and the route
// change.
void choose_filesystem(AppState& state, std::uint8_t channel) {
  state.ui.remote_load_channel = channel;
  state.ui.status = fmt::format("Select sample for channel {}", labels::slot_label(channel));
  track_selected(channel, "filesystem");
  state.location.replace(Route::Pads{channel, PadView::Browser});
}

void choose_starred(AppState& state, std::uint8_t channel) {
  state.ui.remote_load_channel = channel;
  // The entries are built before the route changes, so the stars dialog has its list when it
  // appears.
  state.ui.stars_modal = StarsModalState{std::nullopt, stars::starred_entries(state.services.stars.stars())};
  state.ui.status = fmt::format("Select star for channel {}", labels::slot_label(channel));
  track_selected(channel, "stars");
  state.location.replace(Route::modal(ModalRoute::Stars));
}

// A navigation that fails leaves the list-less source route in place, so
// the next key goes back.
void choose_recordings(AppState& state, std::uint8_t channel) {
  const stdfs::path folder = detect::recordings_dir();
  // Checked before the pad is marked as waiting, so going back leaves no channel behind.
  if (!is_folder(folder)) {
    state.ui.status = "No recordings yet";
    state.location.back();
    return;
  }
  state.ui.remote_load_channel = channel;
  state.ui.status = fmt::format("Select recording for channel {}", labels::slot_label(channel));
  const core::Result<bool> navigated = state.services.navigator.navigate_to_path(folder);
  // Two kinds of failure: an error, or a navigation that ran and answered false. The result must
  // be tested first, since its value may only be read on success. The waiting channel is cleared,
  // as no browser opens to fill it.
  if (!navigated || !*navigated) {
    state.ui.remote_load_channel.reset();
    return;
  }
  state.location.replace(Route::Pads{channel, PadView::Browser});
}

// The recorder for the channel, which stays the waiting pad: the trim
// view's Enter of a kept take fills it. When no input opens, the pad waits
// no more and the list-less route stays, so the next key goes back.
void choose_recorder(AppState& state, std::uint8_t channel) {
  state.ui.remote_load_channel = channel;
  // Written before the recorder opens, so that it does not replace a status text set while
  // opening.
  state.ui.status = fmt::format("Recording for channel {}", labels::slot_label(channel));
  if (!record::open_audio_recording(state)) {
    state.ui.remote_load_channel.reset();
    return;
  }
  state.location.replace(Route::modal(ModalRoute::Record));
}

// The pack browser for the channel, once the packs folder exists; a
// failure leaves the list-less source route in place (the next key goes
// back).
void choose_factory_packs(AppState& state, std::uint8_t channel) {
  auto folder = ::packs::ensure_packs_dir();
  // On failure the error is reported, the status says why and the route goes back. The channel has
  // not been marked as waiting yet, so there is nothing to undo.
  if (!folder) {
    analytics::service::capture_error(folder.error(), "PacksDirError", "source_selection");
    state.ui.status = fmt::format("Failed to create packs directory: {}", folder.error().message());
    state.location.back();
    return;
  }
  state.ui.remote_load_channel = channel;
  pack_browser::open_pack_browser(state, /*from_settings=*/false);
  track_selected(channel, "factory_packs");
  state.location.replace(Route::modal(ModalRoute::Packs));
}

// What differs between the libraries: how the folder is found, the name shown to the user and the
// name reported to analytics. `detect` is a plain function pointer, and the views point at
// literals.
struct ExternalLibrary {
  std::optional<stdfs::path> (*detect)(const SourceFolderEnv&);
  std::string_view display_name;
  std::string_view analytics_source;
};

// An empty result means that the source is not a library folder; choose_source then goes on to its
// own switch.
std::optional<ExternalLibrary> external_library(SampleSource source) {
  switch (source) {
    case SampleSource::Splice: return ExternalLibrary{detect::detect_splice, "Splice", "splice"};
    case SampleSource::AbletonLibrary: return ExternalLibrary{detect::detect_ableton, "Ableton", "ableton_library"};
    case SampleSource::LogicLibrary: return ExternalLibrary{detect::detect_logic, "Logic", "logic_library"};
    case SampleSource::NativeInstruments:
      return ExternalLibrary{detect::detect_native_instruments, "Native Instruments", "native_instruments"};
    default: return std::nullopt;
  }
}

}  // namespace

// The entries are a snapshot: folders are looked up on disk during this call, and the list does
// not follow later changes.
std::vector<SourceEntry> build_source_entries(std::size_t starred_count, bool splice_browse,
                                              const SourceFolderEnv& env) {
  using enum SampleSource;
  std::vector<SourceEntry> entries{
      {Filesystem, SourceAvailability::Available},
      {StarredSounds, starred_count > 0 ? SourceAvailability::Available : SourceAvailability::NoneFound},
      {AudioRecordIn, SourceAvailability::Available},
      {Recordings, is_folder(detect::recordings_dir()) ? SourceAvailability::Available : SourceAvailability::NoneFound},
      {FactoryPacks, SourceAvailability::Available},
      {CommunityLibrary, SourceAvailability::ComingSoon},
      {Splice, found(detect::detect_splice(env).has_value())},
  };
  // With the flag off this entry is left out altogether, not listed as unavailable.
  if (splice_browse) entries.push_back({SpliceBrowse, SourceAvailability::Available});
  entries.push_back({AbletonLibrary, found(detect::detect_ableton(env).has_value())});
  entries.push_back({NativeInstruments, found(detect::detect_native_instruments(env).has_value())});
  entries.push_back({LogicLibrary, found(detect::detect_logic(env).has_value())});
  entries.push_back({GenerateWithAi, SourceAvailability::ComingSoon});
  // Moves the available entries to the front and keeps the order within both groups. With no
  // stars, recordings or libraries and the flag off, the list starts with Filesystem,
  // AudioRecordIn and FactoryPacks, followed by StarredSounds, Recordings and the rest.
  std::ranges::stable_partition(entries,
                                [](const SourceEntry& e) { return e.availability == SourceAvailability::Available; });
  return entries;
}

void open_source_selection_modal(AppState& state, std::size_t starred_count, std::uint8_t channel,
                                 const SourceFolderEnv& env) {
  // A channel above 9 becomes 9, and the same value goes into the state and the status text, so
  // both name the same pad.
  const std::uint8_t clamped = std::min(channel, kLastChannel);
  state.ui.source_selection = SourceSelectionState{
      build_source_entries(starred_count, feature_flags::is_enabled(kSpliceBrowseFlag), env), clamped, 0};
  state.ui.status = fmt::format("Select source for channel {}", labels::slot_label(clamped));
}

void choose_source(AppState& state, SampleSource source, const SourceFolderEnv& env) {
  // Without an open list there is no channel to load for, so the call does nothing.
  if (!state.ui.source_selection) return;
  // Copied before the reset on the next line, which destroys the state it is read from.
  const std::uint8_t channel = state.ui.source_selection->channel;
  state.ui.source_selection.reset();
  if (const std::optional<ExternalLibrary> library = external_library(source)) {
    // The folder is looked up again now and not taken from the list, so a library removed since
    // the list was built ends in the not-found branch.
    handle_external_library_source(library->detect(env), library->display_name, library->analytics_source, state,
                                   channel);
    return;
  }
  switch (source) {
    case SampleSource::Filesystem: choose_filesystem(state, channel); return;
    case SampleSource::StarredSounds: choose_starred(state, channel); return;
    case SampleSource::Recordings: choose_recordings(state, channel); return;
    case SampleSource::AudioRecordIn: choose_recorder(state, channel); return;
    case SampleSource::SpliceBrowse: splice_browse::open_splice_browse(state, channel); return;
    case SampleSource::FactoryPacks: choose_factory_packs(state, channel); return;
    // Community Library and Generate with AI are never available.
    default: return;
  }
}

// Entering flatten mode cannot fail (folders that cannot be read are just
// missing from the list), so there is no failure branch here.
void handle_external_library_source(const std::optional<stdfs::path>& folder, std::string_view display_name,
                                    std::string_view analytics_source, AppState& state, std::uint8_t channel) {
  // Goes back without marking a pad as waiting or reporting a selection.
  if (!folder) {
    state.ui.status = fmt::format("{} not found", display_name);
    state.location.back();
    return;
  }
  state.ui.remote_load_channel = channel;
  // Entering flatten mode may return a file to play at once; an empty result plays nothing.
  if (const std::optional<stdfs::path> autoplay =
          app::modals::flatten::enter_flatten_mode_at(state.ui, state.services, *folder)) {
    handlers::util::play_path_internal(*autoplay, state.ui, state.services, false);
  }
  // Read only after flatten mode has been entered, because that call fills the entries. The count
  // is 0 if there is no flatten state.
  const std::size_t files = state.ui.flatten ? state.ui.flatten->entries.size() : 0;
  // Set after entering and playing, so that this text is the one that remains.
  state.ui.status =
      fmt::format("Select sample for channel {} ({}: {} files)", labels::slot_label(channel), display_name, files);
  state.location.replace(Route::Flatten{});
  track_selected(channel, analytics_source);
}

}  // namespace app::modals::source_selection
