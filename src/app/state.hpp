#pragma once
// The central application state. One AppState lives on the main thread's
// stack in `run` from the end of the service assembly until `run` returns;
// every key handler receives it for writing, every interface tick pumps
// service results into it, and drawing reads it (writing only the pack
// licence dialog's view figures). Nothing else touches it, so nothing in it
// is locked: background threads reach the program only through channels
// whose main-thread ends are members here.
//
// AppState has three members, released in this order when it is destroyed:
//   ui        AppUiState: settings, status line, timed notification, every
//             dialog's state, selections, counters and the quit flags;
//   services  AppServices (app/services.hpp): the service handles and the
//             models built from the saved session;
//   location  the router (app/router.hpp).
// C++ destroys members in reverse, so ~AppState releases them explicitly in
// that order. Beside them it carries the clock seam through which drawing
// and handlers read "now".
//
// Members are declared as their types exist; each later module adds its own
// member at its place in the order and, where releasing it has an effect,
// its release line.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bounce_modal.hpp"
#include "app/celebration.hpp"
#include "app/confirm.hpp"
#include "app/copy_swap_modal.hpp"
#include "app/modals/edit_bindings.hpp"
#include "app/modals/input_device.hpp"
#include "app/modals/recording_view.hpp"
#include "app/modals/profile_picker.hpp"
#include "app/notification.hpp"
#include "app/pack_license_modal.hpp"
#include "app/project_modals.hpp"
#include "app/quantize_modal.hpp"
#include "app/remote_status.hpp"
#include "splice_browse/state.hpp"
#include "app/source_selection_modal.hpp"
#include "app/stars_modal.hpp"
#include "app/router.hpp"
#include "app/services.hpp"
#include "audio/capture/capture.hpp"
#include "audio/decode/decoded_audio.hpp"
#include "audio/player/audio_player.hpp"
#include "auth/state.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/clock.hpp"
#include "flatten/state.hpp"
#include "library/batch.hpp"
#include "loops/quantize.hpp"
#include "packs/jobs.hpp"
#include "packs/state.hpp"
#include "midi/learn.hpp"
#include "midi/mapping.hpp"
#include "midi/monitor.hpp"
#include "mixer/channel_detail.hpp"
#include "perform_fx/command.hpp"
#include "perform_fx/engagement.hpp"
#include "playback/messages.hpp"
#include "search/state.hpp"
#include "settings/config.hpp"
#include "ui/loop_visualizer.hpp"
#include "video/job.hpp"
#include "video/encoder.hpp"

namespace app {

// The top-level tab. PERFORM and MIDI are offered only while their feature
// flags are on; the value itself is whatever the user switched to.
enum class AppTab : std::uint8_t { Create, Perform, Midi };

// "Create", "Perform", "Midi".
std::string_view debug_name(AppTab tab);

// The welcome dialog after a successful sign-in.
struct WelcomeState {
  std::string email;
  friend bool operator==(const WelcomeState&, const WelcomeState&) = default;
};

// The settings dialog's cursor: a section (0 to 8) and a row within it.
struct SettingsModalState {
  std::size_t section = 0;
  std::size_t row = 0;
  friend bool operator==(const SettingsModalState&, const SettingsModalState&) = default;
};

// The scenes screen's editing of one scene setting.
struct SceneEditState {
  std::size_t row = 0;
  std::uint8_t mode = 0;
  friend bool operator==(const SceneEditState&, const SceneEditState&) = default;
};

// What a running bounce exports, in this order.
struct BounceOptions {
  bool export_master = true;
  bool export_channels = false;
  bool export_wav = true;
  bool open_folder_after = true;
  bool generate_video = false;
  friend bool operator==(const BounceOptions&, const BounceOptions&) = default;
};

// The trim view's state, present while the view is open. Positions are
// fractions 0 to 1 of the file.
struct TrimViewState {
  std::filesystem::path path;
  std::uint64_t total_frames = 0;
  float duration_secs = 0.0f;
  std::uint32_t sample_rate = 0;  // the decoded file's rate
  float cursor = 0.0f;  // also the playhead while the view plays
  float zoom = 1.0f;    // 1 to 1024: 1 / zoom of the file is visible
  float scroll = 0.0f;  // left edge of the visible window
  bool playing = false;
  bool looping = false;
  // The frame the current playback started at, overriding the trim start.
  std::optional<std::uint64_t> play_start;

  friend bool operator==(const TrimViewState&, const TrimViewState&) = default;
};

// Flatten mode: every audio file below a folder as one list (its entries
// are the browser's fs::FsEntry rows).
using FlattenState = flatten::FlattenState;

// A channel's colour as the video export draws it.
using ChannelRgb = video::Rgb;

inline constexpr std::size_t kSlotCount = 10;
inline constexpr ChannelRgb kDefaultVideoChannelColor{60, 70, 85};

// The interface state: everything the interface knows that is not a
// service. Default-constructed it holds the initial values of every member
// but the settings and the start instant (see initial()).
struct AppUiState {
  using TimePoint = std::chrono::steady_clock::time_point;

  // The initial state with the settings read at start-up and the start
  // instant.
  static AppUiState initial(settings::SettingsConfig settings, TimePoint start);

  // --- Settings, status and general interface
  // The one copy of the settings that handlers change, each saving
  // config.json after its change.
  settings::SettingsConfig settings;
  std::string status;  // one line, no expiry
  std::optional<Notification> notification;
  bool help_open = false;
  // Present while the logo animation runs: the tick_count it started at.
  std::optional<std::uint64_t> logo_spin;
  std::uint64_t tick_count = 0;  // interface ticks since start; never reset
  std::array<std::optional<float>, kSlotCount> pad_levels{};
  TimePoint levels_refreshed_at{};
  // The terminal reports key releases (it answered the keyboard-enhancement
  // query at start-up).
  bool keyboard_enhanced = false;
  bool should_quit = false;  // the main loop ends before its next event
  bool skip_save = false;    // state.json is not written at shutdown

  // --- Project and session values
  std::optional<std::string> project_path;
  std::optional<std::string> project_name;
  bool unsaved_changes = false;
  bool autoplay = false;
  bool pad_jump = false;
  loops::QuantizeParams quantize_params{};

  // --- Screens, selections and focus
  AppTab tab = AppTab::Create;
  std::optional<std::filesystem::path> selected_path;
  // The selected file's decoded audio for the details pane; shares the
  // sample buffers with the playback cache.
  std::optional<audio::decode::DecodedAudio> selected_audio;
  // Why the last decode of a file that was selected failed, for the details
  // pane; it speaks only while that file is still the selection.
  struct DecodeFailure {
    std::filesystem::path path;
    std::string reason;
  };
  std::optional<DecodeFailure> selected_decode_error;
  std::optional<FlattenState> flatten;
  std::size_t selected_loop = 0;
  std::size_t selected_scene = 0;
  std::optional<std::size_t> playing_chop;
  std::optional<std::size_t> remote_load_channel;
  std::optional<std::size_t> channel_return;
  // The pad whose chop view the trim view returns to on exit.
  std::optional<std::size_t> chop_return_pad;
  std::optional<std::size_t> recording_focus_slot;
  std::array<bool, kSlotCount> chop_mode{};
  bool chop_view = false;
  std::optional<mixer::ChannelDetailState> channel_detail;
  ui::loop_visualizer::SequenceEditorState sequence_editor;  // the loop sequence editor's selection and flags
  std::optional<SceneEditState> scene_edit;
  std::optional<TrimViewState> trim_view;

  // --- Loops and performance effects
  std::array<std::set<std::uint8_t>, kSlotCount> loop_triggered_pads{};
  std::array<std::uint32_t, kSlotCount> loop_cycle_counts{};
  perform_fx::EngagementTracker held_fx_keys;
  // Key name to the preset id that the key started.
  std::map<std::string, std::string, std::less<>> active_fx;
  // The PERFORM tab's copy of the settings' active bank (set: B); the two
  // are kept equal.
  bool fx_bank_b = false;
  // The quantize mode the PERFORM quantize key cycles (not saved).
  perform_fx::FxQuantize fx_quantize = perform_fx::FxQuantize::Off;
  // The last status the master bus reported: pending and sounding effects.
  std::optional<perform_fx::FxStatus> fx_status;

  // --- Dialogs and panels
  std::optional<ConfirmModal> confirm_modal;
  std::optional<PendingAction> pending_action;
  std::optional<WelcomeState> account;
  std::optional<search::SearchState> search;  // the search dialog ("/search")
  std::optional<SettingsModalState> settings_modal;
  std::optional<QuantizeModalState> quantize_modal;  // the quantize dialog ("/quantize")
  std::optional<SourceSelectionState> source_selection;  // the sample-source list ("/source-selection")
  std::optional<StarsModalState> stars_modal;            // the stars dialog ("/stars")
  std::optional<SwapModalState> swap_modal;              // the channel swap picker ("/swap")
  std::optional<CopyLoopModalState> copy_loop_modal;     // the loop copy picker ("/copy-loop")
  std::optional<CopySceneModalState> copy_scene_modal;   // the scene copy picker ("/copy-scene")
  std::optional<modals::edit_bindings::EditBindingsState> edit_bindings;   // the bindings editor ("/edit-bindings")
  std::optional<modals::profile_picker::ProfilePickerState> profile_picker;  // the profile picker ("/profile-picker")
  std::optional<ProjectSaveModalState> project_save_modal;  // the project name editor ("/project-save")
  std::optional<ProjectLoadModalState> project_load_modal;  // the saved projects ("/project-load")
  bool demucs_install_open = false;
  bool demucs_install_from_settings = false;
  // The analyze-all dialog ("/analyze-all"): its folder analysis and the
  // newest event; released (its thread stopped and joined) when it closes.
  std::optional<library::batch::BatchAnalyzer> batch_analyzer;
  std::optional<BounceModalState> bounce_modal;
  // The full-screen recorder ("/record") and its input-device picker.
  std::optional<modals::record::RecordingViewState> recording_view;
  std::optional<modals::input_device::InputDeviceModalState> input_device_modal;
  bool show_onboarding = false;  // the tutorial offer
  std::optional<Celebration> celebration;  // the tutorial-completion fireworks
  std::optional<midi::MappableAction> last_learned_action;
  bool midi_show_mappings = true;
  // The MIDI tab's learn flow; present exactly while the MIDI tab is shown.
  std::optional<midi::MidiLearnState> midi_learn;
  // The MIDI monitor, filled by the interface tick from the first message on.
  midi::monitor::MidiMonitorState midi_monitor;

  // --- Bounce and video export
  // The running bounce (app/modals/bounce.hpp): set when it starts,
  // advanced by the interface tick, back to these values when it ends or is
  // cancelled (reset_running_bounce).
  bool bounce_running = false;
  std::optional<audio::capture::CaptureState> bounce_capture;
  std::optional<audio::capture::CaptureReceiver> bounce_chunk_rx;
  // The chunks drained so far: the capture's pool of blocks refills only
  // when its receiver drains, so every tick drains into this list.
  std::vector<audio::capture::CapturedChunk> bounce_chunks;
  std::optional<TimePoint> bounce_started_at;
  std::filesystem::path bounce_output_path;  // the master file
  std::vector<BouncePlanEntry> bounce_playlist;
  std::size_t bounce_playlist_index = 0;
  std::uint64_t bounce_total_samples = 0;
  std::uint32_t bounce_sample_rate = kFallbackSampleRate;
  BounceOptions bounce_options{};
  std::array<ChannelRgb, kSlotCount> bounce_channel_colors = filled_video_colors();
  std::array<std::optional<std::uint8_t>, kSlotCount> bounce_duck_sources{};
  std::optional<core::Receiver<std::string>> video_result_rx;
  std::optional<std::shared_ptr<std::atomic<std::uint32_t>>> video_progress;
  std::optional<std::shared_ptr<std::atomic<bool>>> video_cancel;
  std::optional<std::filesystem::path> pending_video_folder;  // opened when the video ends

  // --- Account, updates and other results
  // What the output player's health poll reported on the previous tick
  // (zeros without a player).
  audio::player::AudioHealth audio_health{};
  AccountStatus account_status{};
  UpdateStatus update_status{};
  // Starts update checks and self-updates; none until the update module
  // provides one, and then the settings dialog starts no update job.
  std::shared_ptr<UpdateStarter> update_starter;
  std::optional<std::string> last_recording;
  // The video encoder's detection, started by the first opening of the
  // settings dialog and kept for the rest of the run.
  std::unique_ptr<video::EncoderDetection> encoder_detection;
  // The installed factory packs, counted when the settings dialog opens;
  // none while they cannot be counted.
  std::optional<std::size_t> factory_pack_count;
  // The online catalogue browser; present while its dialog is open.
  std::optional<splice_browse::state::SpliceBrowseState> splice_browse;
  // The login dialog ("/login"), present while it is open.
  std::optional<auth::LoginModalState> login_modal;

  // --- Factory packs
  std::optional<packs::state::PackBrowserState> pack_browser;  // the pack browser ("/packs")
  std::optional<PackLicenseState> pack_license;                // a pack's licence ("/pack-license")
  // The index fetches and the download run; they outlive the browser.
  packs::PackJobs pack_jobs;

  // Releases the bounce dialog's state; neither navigates nor touches a
  // running bounce.
  void close_bounce_modal() { bounce_modal.reset(); }
  // Puts every member of the running bounce back to its initial value,
  // dropping the capture with every chunk it still holds; the video export
  // members stay.
  void reset_running_bounce();
  // Stores the action that confirming runs, replacing (and releasing) the
  // one stored before.
  void set_pending_action(PendingAction action) { pending_action = std::move(action); }
  // Stores the confirm dialog's texts, replacing the ones shown before; does
  // not navigate.
  void show_confirm_modal(ConfirmModal modal) { confirm_modal = std::move(modal); }
  // Replaces the timed notification: its text, shown now, for `duration`.
  void set_notification(std::string text, TimePoint now, NotificationDuration duration);

  // Releases every member in declared order, each taking its initial value
  // (receivers close, so the threads at their other ends see them go).
  void release();

 private:
  static constexpr std::array<ChannelRgb, kSlotCount> filled_video_colors() {
    std::array<ChannelRgb, kSlotCount> colors{};
    colors.fill(kDefaultVideoChannelColor);
    return colors;
  }
};

class AppState {
 public:
  // The state with an empty route history on "/pads/0".
  AppState(AppUiState ui, AppServices services, std::shared_ptr<const core::Clock> clock);
  // Releases ui, then services, then location.
  ~AppState();

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  AppState(AppState&&) = delete;
  AppState& operator=(AppState&&) = delete;

  // The interface tick's state pump, run after each frame (app/tick.cpp).
  // Never fails and never waits.
  void on_tick();
  // The dialogs' background work, step 9 of on_tick (app/tick.cpp).
  void tick_modals();
  // Drains the playback service's result channels and applies them
  // (app/playback_pump.cpp).
  void tick_playback();
  // Applies one list of playback events, in order, then runs the follow-up
  // passes they asked for, each at most once (app/playback_pump.cpp).
  void handle_playback_events(std::vector<playback::PlaybackEvent> events);
  // Writes the session snapshot as state.json (app/project.cpp). Fails with
  // "Could not determine config path" without a home folder, else with the
  // write's error; the old file then stays as it was.
  [[nodiscard]] core::Result<void> save_state() const;
  // Brings the tutorial's progress up to date with the route and the
  // onboarding counters (app/input.cpp); runs after every handled key, a
  // finished bounce and the milestone flags.
  void check_onboarding_completion();

  // The clock seam: every "now" of handlers and drawing comes from here.
  const core::Clock& clock() const { return *clock_; }
  // The same clock, for parts that keep it (the bounce's capture).
  const std::shared_ptr<const core::Clock>& shared_clock() const { return clock_; }
  std::chrono::steady_clock::time_point now() const { return clock_->now(); }

  AppUiState ui;
  AppServices services;
  Location location;

 private:
  std::shared_ptr<const core::Clock> clock_;
};

// Opens a confirm dialog as every opener does: stores the action, stores its
// texts (from confirm_texts, with the open project's name and the cancel
// button selected), and navigates to "/confirm".
void open_confirm_dialog(AppState& state, PendingAction action,
                         ConfirmOpener::Screen screen = ConfirmOpener::Screen::Other);

}  // namespace app
