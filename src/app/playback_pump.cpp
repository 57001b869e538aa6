#include "app/playback_pump.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/modals/splice_browse.hpp"
#include "app/pads.hpp"
#include "app/pads/auto_sync.hpp"
#include "app/pads/stems.hpp"
#include "app/pads/stretch_ratio.hpp"
#include "core/path.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"

namespace app {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::playback_pump"};
constexpr float kAudibleLevel = 0.001f;
constexpr std::string_view kSeparatingPrefix = "Separating";
// Where converted catalogue samples are written (the cache folder's
// "splice" folder, under its names past and present).
constexpr std::string_view kCatalogueFolders[] = {"velko-sampler/splice", "velko-sampler\\splice",
                                                  "Velko Zuzuzir/splice"};

// The follow-up passes a list of events asks for; each runs once at the end.
struct FollowUps {
  bool pre_stretch_requested = false;
  bool stem_prewarm_requested = false;
};

bool is_selected(const AppUiState& ui, const std::filesystem::path& path) {
  return ui.selected_path && core::same_path(*ui.selected_path, path);
}

bool is_catalogue_download(const std::filesystem::path& path) {
  const std::string text = core::path_text(path);
  for (std::string_view folder : kCatalogueFolders) {
    if (text.find(folder) != std::string::npos) return true;
  }
  return false;
}

// Step 1: the detected type, unless the user chose one.
void record_detected_type(sample_type::SampleTypeManager& sample_types, const std::filesystem::path& path,
                          types::SampleType detected) {
  if (sample_type::SampleTypeEntry* entry = sample_types.find(path)) {
    if (!entry->overridden) entry->sample_type = detected;
    return;
  }
  sample_type::SampleTypeEntry entry;
  entry.sample_type = detected;
  sample_types.insert(path, entry);
}

// Step 2's sync of the pads holding a detected loop to the master loop's
// tempo, which the loop manager's master slot decides.
void sync_pads_to_master_loop(AppState& state, const std::filesystem::path& path,
                              const audio::loop_detect::LoopAnalysis& analysis, FollowUps& follow_ups) {
  if (pads::sync_pads_to_master_loop(state.services, path, analysis)) follow_ups.pre_stretch_requested = true;
}

// Step 2: a detected loop sets the file's loop mode once, is reported and
// shown.
void record_detected_loop(AppState& state, const std::filesystem::path& path,
                          const audio::loop_detect::LoopAnalysis& analysis, FollowUps& follow_ups) {
  sample_type::SampleTypeManager& sample_types = state.services.sample_types;
  if (!analysis.is_loop || sample_types.get_loop_mode(path)) return;
  sample_types.entry_for_change(path).loop_mode = true;
  sync_pads_to_master_loop(state, path, analysis, follow_ups);
  analytics::service::track(analytics::event::AnalyticsEvent("loop_auto_detected")
                                .prop("detected_bpm", analysis.bpm.value_or(0.0))
                                .prop("detected_bars", analysis.bars.value_or(0))
                                .prop("confidence", static_cast<double>(analysis.confidence))
                                .with_context());
  if (analysis.bpm) state.ui.status = fmt::format("Auto-loop: {:.0f} BPM", *analysis.bpm);
}

// Step 3: a catalogue download without trim points loses its leading
// silence of 1 ms or more.
void trim_leading_silence(AppState& state, const std::filesystem::path& path, const audio::decode::DecodedAudio& audio) {
  sample_type::SampleTypeManager& sample_types = state.services.sample_types;
  if (!is_catalogue_download(path) || sample_types.get_trim_points(path) || !audio.samples) return;
  const std::uint64_t lead_in = playback_pump::silent_lead_in_frames(*audio.samples, audio.channels);
  if (lead_in == 0 || lead_in < audio.sample_rate / 1000) return;
  const float milliseconds = static_cast<float>(lead_in) * 1000.0f / static_cast<float>(audio.sample_rate);
  kLog.info("Auto-trimming {} samples ({:.1f}ms) of leading silence from {}", lead_in, milliseconds,
            core::quoted(path.filename()));
  sample_types.entry_for_change(path).trim_points = trim::TrimPoints{lead_in, std::nullopt};
}

void on_decode_complete(AppState& state, playback::event::DecodeComplete& event, FollowUps& follow_ups) {
  const std::filesystem::path& path = event.path;
  record_detected_type(state.services.sample_types, path, event.audio.sample_type);
  if (event.audio.loop_analysis) record_detected_loop(state, path, *event.audio.loop_analysis, follow_ups);
  trim_leading_silence(state, path, event.audio);
  if (is_selected(state.ui, path)) {
    state.ui.selected_audio = std::move(event.audio);
    state.ui.selected_decode_error.reset();
    state.ui.status.clear();
  }
  bool on_a_pad = false;
  for (std::size_t i = 0; i < drum_pads::kPadCount; ++i) {
    drum_pads::DrumPad& pad = state.services.drum_pads.pad(i);
    if (!pad.path || !core::same_path(*pad.path, path)) continue;
    pad.missing = false;
    on_a_pad = true;
  }
  if (on_a_pad) {
    follow_ups.pre_stretch_requested = true;
    follow_ups.stem_prewarm_requested = true;
  }
}

// The first pad that holds the file, for naming it in an error.
std::optional<std::size_t> first_pad_holding(const AppServices& services, const std::filesystem::path& path) {
  const auto& pads = services.drum_pads.pads();
  for (std::size_t i = 0; i < pads.size(); ++i) {
    if (pads[i].path && core::same_path(*pads[i].path, path)) return i;
  }
  return std::nullopt;
}

// A failed decode shows where the user waits for the file: the selection's
// reason goes to the details pane and the status line; a pad's names the pad
// and the file, since the pad may not be the one the user looks at. Any
// other failure (a file of the folder analysis) is skipped with a log line.
void on_decode_error(AppState& state, const playback::event::DecodeError& event) {
  if (is_selected(state.ui, event.path)) {
    state.ui.selected_audio.reset();
    state.ui.selected_decode_error = AppUiState::DecodeFailure{event.path, event.message};
    state.ui.status = fmt::format("decode error: {}", event.message);
  } else if (const std::optional<std::size_t> pad = first_pad_holding(state.services, event.path)) {
    const std::string name = core::file_name(event.path).value_or(core::path_text(event.path));
    state.ui.status = fmt::format("decode error: pad {} ({}): {}", labels::slot_label(*pad), name, event.message);
  } else {
    kLog.info("Skipped {}: {}", core::quoted(event.path), core::strip_control_chars(event.message));
  }
}

void on_stem_ready(AppState& state, FollowUps& follow_ups) {
  follow_ups.stem_prewarm_requested = true;
  if (state.ui.status.starts_with(kSeparatingPrefix)) state.ui.status.clear();
}

// After a pad's file was decoded or a stretch arrived: every tempo-synced
// pad whose stretched audio is neither ready nor under way is sent to the
// stretch worker now, so that its next hit does not wait for it. A pad whose
// trim ends before it starts has no ratio and is left out.
void run_pre_stretch_pass(AppState& state) {
  AppServices& services = state.services;
  for (std::size_t pad = 0; pad < drum_pads::kPadCount; ++pad) {
    const std::optional<std::filesystem::path>& path = services.drum_pads.pad(pad).path;
    if (!path) continue;
    const std::optional<trim::TrimPoints> trim = services.sample_types.get_trim_points(*path);
    const std::optional<float> ratio = pads::calculate_stretch_ratio(pad, *path, trim, state);
    if (!ratio) continue;
    services.playback->prewarm_stretch(pad, *path, *ratio, trim);
  }
}

void on_url_load_complete(AppState& state, const playback::event::UrlLoadComplete& event) {
  kLog.info("UrlLoadComplete: assigning '{}' to channel {} from {}", core::strip_control_chars(event.name),
            event.channel, core::quoted(event.path));
  ::app::pads::assign_sample_to_channel(event.channel, event.path, event.name, state);
  state.ui.status = fmt::format("Loaded: {}", core::strip_control_chars(event.name));
}

// The pad keeps its sample; the pad that waited for this one waits no more.
void on_url_load_failed(AppState& state, const playback::event::UrlLoadFailed& event) {
  const std::string message = core::strip_control_chars(event.message);
  kLog.warn("URL load failed for channel {}: {}", event.channel, message);
  analytics::service::capture_error(core::Error(event.message), "SpliceDownloadError", "splice_browse");
  analytics::service::track(analytics::event::AnalyticsEvent("splice_browse_download_failed")
                                .with_context()
                                .prop("channel", static_cast<std::uint64_t>(event.channel))
                                .prop("error", std::string_view(event.message)));
  if (state.ui.remote_load_channel == event.channel) state.ui.remote_load_channel.reset();
  state.ui.status = fmt::format("Download failed: {}", message);
}

// The remote loads and previews of the online catalogue.
void handle_remote_event(AppState& state, playback::PlaybackEvent& event) {
  if (auto* loaded = std::get_if<playback::event::UrlLoadComplete>(&event)) {
    on_url_load_complete(state, *loaded);
  } else if (auto* failed = std::get_if<playback::event::UrlLoadFailed>(&event)) {
    on_url_load_failed(state, *failed);
  } else if (auto* started = std::get_if<playback::event::PreviewStarted>(&event)) {
    modals::splice_browse::on_preview_started(state, *started);
  } else if (auto* preview_failed = std::get_if<playback::event::PreviewFailed>(&event)) {
    modals::splice_browse::on_preview_failed(state, *preview_failed);
  }
}

}  // namespace

void AppState::tick_playback() {
  for (playback::PlaybackEvent& event : services.playback->tick_url_loads()) handle_remote_event(*this, event);
  for (playback::PlaybackEvent& event : services.playback->tick_url_fetches()) handle_remote_event(*this, event);
  handle_playback_events(services.playback->tick());
}

void AppState::handle_playback_events(std::vector<playback::PlaybackEvent> events) {
  FollowUps follow_ups;
  for (playback::PlaybackEvent& event : events) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, playback::event::DecodeComplete>) {
            on_decode_complete(*this, e, follow_ups);
          } else if constexpr (std::is_same_v<E, playback::event::DecodeError>) {
            on_decode_error(*this, e);
          } else if constexpr (std::is_same_v<E, playback::event::StretchComplete>) {
            follow_ups.pre_stretch_requested = true;
          } else if constexpr (std::is_same_v<E, playback::event::StemReady>) {
            on_stem_ready(*this, follow_ups);
          } else if constexpr (std::is_same_v<E, playback::event::StemFailed>) {
            // The tool's own error output: drawn without its control characters.
            ui.status = fmt::format("Stem separation failed: {}", core::strip_control_chars(e.message));
          }
          // Remote-load and preview events never come from this list.
        },
        event);
  }
  if (follow_ups.pre_stretch_requested) run_pre_stretch_pass(*this);
  if (follow_ups.stem_prewarm_requested) ::app::pads::prewarm_stems_for_pads(*this);
}

namespace playback_pump {

std::uint64_t silent_lead_in_frames(std::span<const float> samples, std::uint16_t channels) {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t frames = samples.size() / c;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t ch = 0; ch < c; ++ch) {
      // NaN compares false: it counts as silent.
      if (std::fabs(samples[frame * c + ch]) >= kAudibleLevel) return frame;
    }
  }
  return 0;
}

}  // namespace playback_pump
}  // namespace app
