#include "app/run.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "analytics/service/panic_hook.hpp"
#include "analytics/service/service.hpp"
#include "app/assembly.hpp"
#include "app/crash_switch.hpp"
#include "app/engine_tick.hpp"
#include "app/handlers/dispatch.hpp"
#include "app/handlers/global.hpp"
#include "app/init.hpp"
#include "app/log_outputs.hpp"
#include "app/input_thread.hpp"
#include "app/intro.hpp"
#include "app/loop_trigger.hpp"
#include "app/loops/session.hpp"
#include "app/main_loop.hpp"
#include "app/midi.hpp"
#include "app/mixer_controls.hpp"
#include "app/modals/bounce.hpp"
#include "app/modals/record.hpp"
#include "app/pads/prefetch.hpp"
#include "app/selection.hpp"
#include "app/shutdown.hpp"
#include "app/auth_events.hpp"
#include "app/signals.hpp"
#include "app/startup_update.hpp"
#include "app/state.hpp"
#include "app/update_events.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/panic.hpp"
#include "core/random.hpp"
#include "feature_flags/user.hpp"
#include "logging/log.hpp"
#include "logging/otel.hpp"
#include "loops/scheduler.hpp"
#include "midi/rtmidi_backend.hpp"
#include "midi/service.hpp"
#include "migration/migrate.hpp"
#include "platform/folders.hpp"
#include "settings/config.hpp"
#include "state/persistence.hpp"
#include "term/fatal_signals.hpp"
#include "term/io.hpp"
#include "term/session.hpp"
#include "term/tty_event_source.hpp"
#include "tui/fd_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/permission_error.hpp"
#include "ui/splash.hpp"
#include "update/app_bundle.hpp"
#include "update/jobs.hpp"
#include "packs/startup.hpp"

namespace app {
namespace {

namespace stdfs = std::filesystem;

// The legacy-folder migration runs before logging exists; its records are
// held and written to the log once the log file is open.
std::shared_ptr<logging::BufferedRecords> migrate_legacy_folders(const init::FolderContext& folders) {
  auto held = std::make_shared<logging::BufferedRecords>();
  if (folders.home) {
    const std::uint64_t sink = logging::add_sink(held, logging::Filter::at_level(logging::Level::Trace));
    migration::migrate_legacy_dirs(*folders.home);
    logging::remove_sink(sink);
  }
  return held;
}

// The first interface state: the settings read once more, the session's
// switches, quantize grid and open project.
AppUiState initial_ui(const state::SessionState& session, std::chrono::steady_clock::time_point now) {
  AppUiState ui = AppUiState::initial(settings::SettingsConfig::load(), now);
  ui.autoplay = session.autoplay;
  ui.pad_jump = session.pad_jump;
  ui.quantize_params = session.quantize_params;
  if (session.current_project_path) ui.project_path = session.current_project_path->string();
  ui.project_name = session.current_project_name;
  return ui;
}

MainLoopHooks program_hooks() {
  MainLoopHooks hooks;
  hooks.global_layer = [](AppState& state, const term::KeyEvent& key) { return handlers::try_global(state, key); };
  hooks.route_layer = [](AppState& state, Route route, const term::KeyEvent& key) {
    return handlers::dispatch_route(state, route, key);
  };
  // The engine tick drives playback, then the quantized loop and scene
  // transport.
  hooks.engine_tick = [](AppState& state) {
    state.handle_playback_events(state.services.playback->tick());
    advance_transport(state);
  };
  hooks.after_key = [](AppState& state) { state.check_onboarding_completion(); };
  hooks.on_tick = [](AppState& state) { state.on_tick(); };
  return hooks;
}

void print_on_console(std::string_view line) {
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", line);
  std::fflush(stderr);
}

// What the interactive part of `run` holds, from the terminal takeover to
// the end. Declared so that an early return releases the later pieces
// first and the terminal guard last; the shutdown releases them in its own
// written order (ShutdownParts).
class InteractiveRun final : public shutdown::ShutdownParts {
 public:
  // Takeover and splash: raw mode, the keyboard query, the alternate
  // screen, the screen object, the first frame.
  [[nodiscard]] core::Result<void> take_over_terminal() {
    auto io = std::make_shared<term::TtyIo>();
    events_ = std::make_shared<term::TtyEventSource>(io);
    auto taken = term::take_over(io, *events_);
    if (!taken) return core::fail(std::move(taken).error());
    takeover_.emplace(std::move(*taken));
    auto terminal = tui::Terminal::create(std::make_unique<tui::FdBackend>());
    if (!terminal) return core::fail(std::move(terminal).error());
    terminal_.emplace(std::move(*terminal));
    return ui::splash::draw(*terminal_);
  }

  // Blocks the termination signals on this thread, so that every thread
  // started afterwards inherits the mask. REQUIRES: no thread of the
  // program has been started yet.
  void block_termination_signals() { blocked_signals_.emplace(); }

  // Starts the watcher of the blocked termination signals.
  void watch_termination_signals() {
    auto [requests_tx, requests_rx] = core::channel<signals::TerminationRequest>();
    termination_requests_.emplace(std::move(requests_rx));
    watcher_.emplace(std::move(requests_tx));
  }

  // Takes a termination request that arrived before the main loop, if any.
  bool termination_requested() {
    return termination_requests_ && termination_requests_->try_recv().has_value();
  }

  // The folder-permission screen for `start_folder`.
  [[nodiscard]] core::Result<ui::permission_error::Answer> ask_for_folder_access(const stdfs::path& start_folder) {
    return ui::permission_error::show(*terminal_, *events_, start_folder, [this] { return termination_requested(); });
  }

  // The application state's clock, which the service assembly also hands
  // to the loop manager.
  const std::shared_ptr<const core::Clock>& clock() const { return clock_; }

  AppState& complete_state(AppServices services, const state::SessionState& session) {
    AppUiState ui = initial_ui(session, clock_->now());
    ui.keyboard_enhanced = takeover_->keyboard_enhancement;
    return state_.emplace(std::move(ui), std::move(services), clock_);
  }

  [[nodiscard]] core::Result<void> play_intro() {
    auto played = intro::play_logo_intro(*terminal_, *events_, *state_);
    if (!played) return core::fail(std::move(played).error());
    return {};
  }

  // Starts the input thread and runs the main loop until the quit flag or
  // an error ends it.
  [[nodiscard]] core::Result<void> run_main_loop() {
    core::Receiver<::loops::LoopTriggerCommand> loop_triggers = loops::take_loop_trigger_receiver(state_->services);
    std::optional<core::Receiver<::midi::MidiEvent>> midi_events = start_midi_input();
    auto [keys_tx, keys_rx] = core::channel<term::KeyEvent>();
    input_.emplace(events_);
    input_->start(std::move(keys_tx));
    MainLoop& loop = loop_.emplace(*state_, *terminal_, std::move(keys_rx), program_hooks(), random_);
    listen_for_loop_triggers(loop, std::move(loop_triggers));
    crash_switch::crash_if_asked();
    // A failed MIDI start has no event stream; one whose senders went leaves
    // the loop's set at its first empty receive.
    if (midi_events) {
      loop.add_source<::midi::MidiEvent>(std::move(*midi_events), [](AppState& state, ::midi::MidiEvent event) {
        midi::handle_midi_event(state, event);
      });
    }
    if (termination_requests_) {
      loop.add_source<signals::TerminationRequest>(
          std::move(*termination_requests_),
          [](AppState& state, signals::TerminationRequest) { state.ui.should_quit = true; });
      termination_requests_.reset();
    }
    return loop.run();
  }

  // Connects every MIDI source present now; the monitor stream goes into
  // the state, the event stream (none after a failed start) to the loop.
  std::optional<core::Receiver<::midi::MidiEvent>> start_midi_input() {
    const ::midi::MidiApi api = ::midi::choose_midi_api(::midi::parse_midi_api(std::getenv(::midi::kMidiApiVariable)));
    const auto backend = ::midi::make_rtmidi_backend(api, clock_);
    ::midi::service::MidiService& service = midi_.emplace(::midi::service::MidiService::start(*backend));
    state_->services.midi_monitor_rx = service.take_monitor_receiver();
    return service.take_event_receiver();
  }

  AppState& state() override { return *state_; }
  void stop_input() override {
    if (input_) input_->stop();
  }
  void stop_signal_watcher() override {
    if (watcher_) watcher_->stop();
  }
  core::Result<void> save_state() override { return state_->save_state(); }
  void release_main_loop() override { loop_.reset(); }
  void release_midi_service() override { midi_.reset(); }
  void release_state() override { state_.reset(); }
  void restore_terminal() override {
    takeover_.reset();
    terminal_.reset();
  }

 private:
  // First in, last out: from before the takeover to after the restore, a
  // fatal signal gives the terminal back.
  term::FatalSignalGuard fatal_signals_;
  std::optional<signals::BlockedSignals> blocked_signals_;
  std::optional<term::Takeover> takeover_;
  std::optional<tui::Terminal> terminal_;
  std::shared_ptr<term::TtyEventSource> events_;
  std::shared_ptr<const core::Clock> clock_ = std::make_shared<core::SystemClock>();
  std::optional<core::Receiver<signals::TerminationRequest>> termination_requests_;
  std::optional<signals::TerminationWatcher> watcher_;
  std::optional<AppState> state_;
  std::optional<InputThread> input_;
  std::optional<::midi::service::MidiService> midi_;
  core::SeededRandom random_ = core::SeededRandom::from_entropy();
  std::optional<MainLoop> loop_;
};

// The late start-up on a complete state: the initial selection (never
// auditioned), the background analysis of the shown folder, the pads'
// decodes, and the saved mixer settings sent to the output player.
void warm_up(AppState& state) {
  selection::on_browser_selection_changed(state.ui, state.services, /*allow_autoplay=*/false);
  selection::prefetch_analyze_current_dir(state.ui, state.services);
  pads::prefetch_drum_pads(state);
  mixer_controls::sync_all_controls_to_playback(state.services.mixer, state.services.playback->player());
}

// The flag fetches and update jobs still running, asked to stop and joined.
void stop_background_jobs() {
  feature_flags::stop_fetches();
  update::stop_jobs();
}

}  // namespace

core::Result<void> run(std::optional<std::string> start_path, bool update_check) {
  const init::FolderContext folders = init::FolderContext::of_process();
  const auto migration_records = migrate_legacy_folders(folders);
  const settings::SettingsConfig settings = settings::SettingsConfig::load();
  // The log export is chosen once, from the settings read here: switching
  // analytics off later in the run leaves it running.
  init::LogOutputs log_outputs = init::set_up_log_outputs(
      settings.analytics.enabled, analytics::Environment::process(), init::log_file_path(platform::config_dir()), stderr);
  migration_records->replay();
  init::report_log_export(log_outputs);
  packs::run_start_up_step();

  auto start_folder = init::resolve_start_folder(start_path, folders);
  if (!start_folder) return core::fail(std::move(start_folder).error());
  // The update offer is the first input the program reads, on the plain
  // console; inside the host application's bundle the application updates
  // itself.
  if (update_check && !update::is_running_in_app_bundle()) {
    if (startup_update::offer_update(startup_update::program_seams()) == startup_update::Outcome::Updated) {
      logging::otel::shutdown(log_outputs.export_provider);
      return {};
    }
  }

  InteractiveRun session;
  if (auto taken = session.take_over_terminal(); !taken) return taken;
  session.block_termination_signals();

  // Joined when `run` ends: after the shutdown has released the state (or,
  // on an early return, before it), so no analytics thread outlives `run`.
  const analytics::service::Worker analytics_worker = analytics::service::init(settings.analytics.enabled);
  // Also with analytics off: the flags come from the same service, fetched
  // once a sign-in names the user.
  feature_flags::init();
  analytics::service::install_panic_hook();
  // After the hook, so that a watcher that cannot start is reported like
  // every other fatal error.
  session.watch_termination_signals();
  analytics::service::track_anonymous(init::app_started_event(platform::config_dir()));

  // The loop-scheduler thread runs from the completed state to the end of
  // `run`; dropping its owner stops and joins it.
  std::optional<::loops::SchedulerThread> loop_scheduler;
  // The permission screen's retry starts again here, with the same start
  // folder and without a second start-up event.
  while (true) {
    const state::SessionState saved = state::SessionState::load();
    const stdfs::path browser_folder = init::apply_saved_folder(*start_folder, folders, saved.last_directory);
    init::AssemblyDependencies assembly = init::AssemblyDependencies::production();
    assembly.clock = session.clock();
    auto services = init::create_services_from_saved(saved, browser_folder, assembly);
    if (services) {
      AppState& state = session.complete_state(std::move(*services), saved);
      state.ui.update_starter = update_events::program_update_starter();
      auto scheduler = loops::start_scheduler(state.services);
      if (!scheduler) core::panic("Failed to spawn scheduler thread");
      loop_scheduler.emplace(std::move(*scheduler));
      // Nothing plays by itself: saved loops come back cued or stopped and
      // no scene is active.
      loops::restore_loops_and_scenes(state.services, saved);
      auth_events::check_stored_sign_in(state);
      warm_up(state);
      loops::load_first_loop_milestone(settings);
      modals::bounce::load_first_export_milestone(settings);
      modals::record::load_first_recording_milestone(settings);
      break;
    }
    if (!init::is_permission_error(services.error())) return core::fail(std::move(services).error());
    auto answer = session.ask_for_folder_access(*start_folder);
    if (!answer) return core::fail(std::move(answer).error());
    if (*answer == ui::permission_error::Answer::Quit) return {};
  }

  if (auto played = session.play_intro(); !played) return played;
  // The report of missing pad samples lasts two seconds from now: shown
  // before the intro, it would spend most of them under the logo.
  init::check_missing_samples(session.state().ui, session.state().services, session.state().now());

  const shutdown::ShutdownSeams seams{
      .print_warning = print_on_console,
      .shut_down_log_export = [&log_outputs] { logging::otel::shutdown(log_outputs.export_provider); },
      .stop_background_jobs = stop_background_jobs,
  };
  if (auto ran = session.run_main_loop(); !ran) {
    return core::fail(shutdown::shut_down_after_error(session, std::move(ran).error(), seams));
  }
  shutdown::shut_down(session, seams);
  return {};
}

}  // namespace app
