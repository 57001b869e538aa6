#include "app/handlers/global.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "app/handlers/loops.hpp"
#include "app/handlers/midi_learn.hpp"
#include "app/handlers/midi_monitor.hpp"
#include "app/handlers/perform.hpp"
#include "app/handlers/modals/project_load.hpp"
#include "app/handlers/modals/project_save.hpp"
#include "app/handlers/perform_settings.hpp"
#include "app/handlers/util.hpp"
#include "app/key_name.hpp"
#include "app/modals/analyze_all.hpp"
#include "app/modals/bounce.hpp"
#include "app/modals/flatten.hpp"
#include "app/modals/onboarding.hpp"
#include "app/modals/record.hpp"
#include "app/modals/settings.hpp"
#include "app/modals/trim.hpp"
#include "app/modals/search.hpp"
#include "app/project.hpp"
#include "core/random.hpp"
#include "state/project.hpp"
#include "app/selection.hpp"
#include "feature_flags/cache.hpp"
#include "logging/log.hpp"

namespace app::handlers {
namespace {

constexpr logging::Logger kOnboardingLog{"velko_sampler::app::modals::onboarding"};
constexpr logging::Logger kGlobalLog{"velko_sampler::app::handlers::global"};

using term::KeyCodeKind;
using term::KeyModifiers;

// One key press as the rows see it.
struct KeyContext {
  AppState& state;
  const term::KeyEvent& key;
  const GlobalSeams& seams;

  KeyCodeKind kind() const { return key.code.kind(); }
  bool is_char(char32_t c) const { return key.code.is_char(c); }
  bool shift() const { return term::has(key.modifiers, KeyModifiers::Shift); }
  bool control() const { return term::has(key.modifiers, KeyModifiers::Control); }
  // Neither Shift nor Control (other modifiers are not looked at).
  bool plain() const { return !shift() && !control(); }
  const Route& route() const { return state.location.current(); }
  bool allows_global() const { return route_allows_global_keys(route()); }
  AppTab tab() const { return state.ui.tab; }
  bool on_tab(AppTab t) const { return state.ui.tab == t && allows_global(); }
};

void track(std::string_view name) { analytics::service::track(analytics::event::AnalyticsEvent(name)); }

KeyDisposition consumed() { return KeyDisposition::consumed(); }
KeyDisposition not_consumed() { return KeyDisposition::not_consumed(); }

// --- Effects whose targets belong to other screens. Each is called where
// its row matches; the screen that owns the target does the work here.

// Backspace, Up, Down, Delete, Enter and Esc on the MIDI tab: the learn
// flow's keys in the mappings view, the monitor's in the monitor view.
void hand_key_to_midi_tab(AppState& state, const term::KeyEvent& key, const GlobalSeams& seams) {
  if (state.ui.midi_show_mappings) {
    midi_learn::handle_key(state, key, *seams.files);
  } else {
    midi_monitor::handle_key(key.code, state);
  }
}
// Left and Right on the MIDI tab: mappings view against monitor view.
void toggle_midi_view(AppState& state) { midi_learn::toggle_view(state); }
// Character keys in the MIDI tab's monitor view.
void hand_key_to_midi_monitor(AppState& state, const term::KeyEvent& key) { midi_monitor::handle_key(key.code, state); }
// The working copy of the mapping table and the learn state around the
// MIDI tab.
void leave_midi_tab(AppState& state) { midi_learn::leave_tab(state); }
void enter_midi_tab(AppState& state) { midi_learn::enter_tab(state); }
// The bank key: the bank opposite to the saved one becomes active in the
// settings and in the tab's copy, and is saved at once.
void toggle_fx_bank(AppState& state, const fs::FileSystem& files) {
  AppUiState& ui = state.ui;
  perform_fx::PerformFxConfig& config = ui.settings.perform_fx;
  // From the settings, not the tab's copy: should the two ever disagree, the
  // key still flips the bank that plays.
  config.active_bank = perform_fx::other_bank(config.active_bank);
  ui.fx_bank_b = config.active_bank == perform_fx::FxBank::B;
  save_perform_fx_settings(ui.settings, files, kGlobalLog, "Failed to save config after bank toggle");
  analytics::service::track(
      analytics::event::AnalyticsEvent("bank_toggled").prop("bank", perform_fx::label(config.active_bank)));
}
// The bindings editor on fresh copies of the active profile's custom presets
// and of the active bindings; it creates no profile.
void open_bindings_editor(AppState& state) {
  const perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  const perform_fx::PerformFxProfile* profile = config.active_profile();
  auto editor = app::modals::edit_bindings::EditBindingsState::new_with_custom(
      profile != nullptr ? profile->custom_presets : std::vector<perform_fx::CustomPreset>{});
  const std::span<const perform_fx::KeyBinding> bindings = config.active_bindings();
  editor.set_active_bindings(std::vector<perform_fx::KeyBinding>(bindings.begin(), bindings.end()));
  state.ui.edit_bindings = std::move(editor);
  state.location.navigate(Route::modal(ModalRoute::EditBindings));
  track("edit_bindings_opened");
}
// The profile picker over a list that is never empty: the default profile is
// made in memory when there is none (saved with the picker's first change).
void open_profile_picker(AppState& state) {
  perform_fx::PerformFxConfig& config = state.ui.settings.perform_fx;
  config.ensure_default_profile();
  state.ui.profile_picker =
      app::modals::profile_picker::ProfilePickerState::create(config.profile_list(), config.active_profile_id);
  state.location.navigate(Route::modal(ModalRoute::ProfilePicker));
}
void advance_fx_quantize(AppState& state) {
  state.ui.fx_quantize = perform_fx::next_quantize(state.ui.fx_quantize);
  analytics::service::track(analytics::event::AnalyticsEvent("perform_quantize_toggled")
                                .prop("mode", perform_fx::label(state.ui.fx_quantize)));
}
// `,`: a running tutorial is dismissed first; otherwise the settings open.
void open_settings_or_dismiss_tutorial(AppState& state, const GlobalSeams& seams) {
  const settings::OnboardingConfig& tutorial = state.ui.settings.onboarding;
  if (tutorial.active && !tutorial.completed && !tutorial.dismissed) {
    app::modals::onboarding::dismiss_onboarding(state, *seams.files);
    return;
  }
  app::modals::settings::open_settings(state, {.files = seams.files});
  state.location.navigate(Route::modal(ModalRoute::Settings));
}
// Shift+A: leaves flatten mode (and its route), or enters it at the
// browser's folder, plays what entering returns (a full decode, as a pad
// would use) and goes to the flatten route.
void toggle_flatten_mode(AppState& state) {
  AppUiState& ui = state.ui;
  if (ui.flatten) {
    ui.flatten.reset();
    // As Esc in the flat list: the browser's entry is the selection again,
    // not auditioned.
    selection::on_browser_selection_changed(ui, state.services, /*allow_autoplay=*/false);
    ui.status = "flatten: off";
    if (state.location.current().is<Route::Flatten>()) state.location.back();
    return;
  }
  // The flat list replaces the trim view: left open, its state would keep
  // being drawn while the keys act on a list nobody sees.
  if (ui.trim_view) app::modals::trim::close_trim_view(state);
  if (const auto to_play = app::modals::flatten::enter_flatten_mode(ui, state.services)) {
    util::play_path_internal(*to_play, ui, state.services, false);
  }
  state.location.navigate(Route::Flatten{});
}
// b: the bounce dialog for the selected scene.
void open_bounce_dialog(AppState& state) {
  app::modals::bounce::open_bounce_modal(state, state.ui.selected_scene);
  state.location.navigate(Route::modal(ModalRoute::Bounce));
}
// Ctrl+F: the search over the browser's folder. Its first result, when it
// is an audio file, plays at once whatever the autoplay setting (as a
// preview). Opening cannot fail: a folder that cannot be read gives an
// empty search.
void open_search(AppState& state) {
  const std::filesystem::path root = state.services.navigator.current_dir();
  if (const auto to_play = app::modals::search::open_search(state, root)) {
    util::play_path_internal(*to_play, state.ui, state.services, true);
  }
  state.location.navigate(Route::modal(ModalRoute::Search));
}
// Ctrl+I: the analyze-all dialog for the browser's folder.
void open_analysis(AppState& state) { app::modals::analyze_all::open_from_key(state); }
// Ctrl+N: asks first when the session has unsaved changes.
void new_project(AppState& state) {
  if (state.ui.unsaved_changes) {
    open_confirm_dialog(state, PendingAction::NewProject{});
    return;
  }
  if (auto made = project::new_project(state); !made) {
    kGlobalLog.warn("Failed to create new project: {}", made.error().full_message());
    state.ui.status = fmt::format("New project failed: {}", made.error().full_message());
    return;
  }
  state.location.navigate(Route::Pads{0, PadView::Root});
}
void open_project(AppState& state) { modals::open_project_load(state); }
// Ctrl+R: the recorder opens on the settings' input, and only then the route.
void open_recorder(AppState& state) {
  if (app::modals::record::open_audio_recording(state)) state.location.navigate(Route::modal(ModalRoute::Record));
}
// The save dialog starts with the open project's name, else a new one.
std::string starting_project_name(const AppState& state) {
  if (state.ui.project_name) return *state.ui.project_name;
  core::SeededRandom random = core::SeededRandom::from_entropy();
  return state::random_project_name(random, state.clock());
}
// Ctrl+S: a project without a file is named first.
void save_project(AppState& state) {
  if (!state.ui.project_path) {
    modals::open_project_save(state, starting_project_name(state), /*save_as=*/false);
    return;
  }
  if (auto saved = project::save_current_project(state); !saved) {
    kGlobalLog.warn("Failed to save project: {}", saved.error().full_message());
    state.ui.status = fmt::format("Save failed: {}", saved.error().full_message());
    return;
  }
  state.ui.set_notification(fmt::format("Saved: {}", state.ui.project_name.value_or("")), state.now(),
                            NotificationDuration::of_seconds(2));
}
void save_project_as(AppState& state) {
  modals::open_project_save(state, starting_project_name(state), /*save_as=*/true);
}
// Ctrl+Z: undo of the last loop edit, as the sequence editor's 'u'.
void undo_loop_edit(AppState& state) { (void)loops::undo_loop_edit(state); }

// Runs a row's effect and reports the key as taken.
template <typename Effect>
KeyDisposition consume(Effect effect, AppState& state) {
  effect(state);
  return consumed();
}

// --- Tabs

std::string_view tab_name(AppTab tab) { return debug_name(tab); }

// The Tab key's cycle, skipping tabs whose flags are off; none when there is
// nowhere to go.
std::optional<AppTab> next_tab(AppTab tab) {
  const bool perform = feature_flags::is_enabled("perform-fx");
  const bool midi = feature_flags::is_enabled("midi");
  switch (tab) {
    case AppTab::Create:
      if (perform) return AppTab::Perform;
      if (midi) return AppTab::Midi;
      return std::nullopt;
    case AppTab::Perform: return midi ? AppTab::Midi : AppTab::Create;
    case AppTab::Midi: return AppTab::Create;
  }
  return std::nullopt;
}

bool in_slot_editor(const Route& route) {
  if (const auto* loops = route.get_if<Route::Loops>()) return loops->view == SlotView::Editor;
  if (const auto* scenes = route.get_if<Route::Scenes>()) return scenes->view == SlotView::Editor;
  return false;
}

// --- Full-screen notices and dialogs

void start_tutorial(KeyContext& c) {
  AppUiState& ui = c.state.ui;
  ui.show_onboarding = false;
  ui.settings.onboarding.active = true;
  ui.settings.onboarding.dismissed = false;
  if (auto saved = ui.settings.save(*c.seams.files); !saved) {
    kOnboardingLog.warn("Failed to save onboarding settings: {}", saved.error().full_message());
  }
  ui.status.clear();
}

void close_welcome(AppUiState& ui) {
  ui.account.reset();
  const settings::OnboardingConfig& onboarding = ui.settings.onboarding;
  if (onboarding.active && !onboarding.completed && !onboarding.dismissed &&
      onboarding.current_step == settings::OnboardingStep::SwitchBetweenPads) {
    ui.show_onboarding = true;
  }
}

KeyDisposition enter_chain(KeyContext& c) {
  AppUiState& ui = c.state.ui;
  // The login dialog, drawn over both, takes its own Enter.
  const bool login_open = c.route().is_modal(ModalRoute::Login);
  if (ui.show_onboarding && !login_open) {
    start_tutorial(c);
    return consumed();
  }
  if (ui.account && !login_open) {
    close_welcome(ui);
    return consumed();
  }
  if (ui.celebration) {
    ui.celebration.reset();
    return consumed();
  }
  if (ui.logo_spin) {
    ui.logo_spin.reset();
    return consumed();
  }
  if (c.on_tab(AppTab::Midi)) {
    hand_key_to_midi_tab(c.state, c.key, c.seams);
    return consumed();
  }
  return not_consumed();
}

void cancel_video_export(AppState& state) {
  AppUiState& ui = state.ui;
  if (ui.video_cancel && *ui.video_cancel) (*ui.video_cancel)->store(true);
  ui.video_result_rx.reset();
  ui.video_progress.reset();
  ui.video_cancel.reset();
  ui.pending_video_folder.reset();
  ui.set_notification("Video generation cancelled", state.now(), NotificationDuration::of_seconds(3));
  track("visualizer_video_cancelled");
}

KeyDisposition esc_chain(KeyContext& c) {
  AppUiState& ui = c.state.ui;
  if (ui.logo_spin) {
    ui.logo_spin.reset();
    return consumed();
  }
  const bool main_view = is_main_view(c.route());
  if (ui.bounce_running && main_view) {
    open_confirm_dialog(c.state, PendingAction::CancelBounce{});
    return consumed();
  }
  if (ui.video_result_rx && main_view) {
    cancel_video_export(c.state);
    return consumed();
  }
  if (c.on_tab(AppTab::Midi)) {
    hand_key_to_midi_tab(c.state, c.key, c.seams);
    return consumed();
  }
  return not_consumed();
}

void toggle_help(AppState& state) {
  if (state.ui.help_open) {
    state.ui.help_open = false;
    state.location.back();
    return;
  }
  track("help_opened");
  state.ui.help_open = true;
  state.location.navigate(Route::modal(ModalRoute::Help));
}

void toggle_logo(AppUiState& ui) {
  if (ui.logo_spin) {
    ui.logo_spin.reset();
  } else {
    ui.logo_spin = ui.tick_count;
  }
}

void toggle_autoplay(AppUiState& ui) {
  ui.autoplay = !ui.autoplay;
  ui.status = fmt::format("autoplay: {}", ui.autoplay ? "on" : "off");
}

// The search dialog is open exactly while its state exists.
bool search_open(const AppState& state) { return state.ui.search.has_value(); }

// --- The table

// A row takes the key when `applies` holds; its `act` then gives the result
// and no later row is tried. Rows stand in the order the keys are examined:
// the non-character codes, the first character table, the tab layer, the
// second character table.
struct Row {
  bool (*applies)(const KeyContext&);
  KeyDisposition (*act)(KeyContext&);
};

bool is_code(const KeyContext& c, std::initializer_list<KeyCodeKind> kinds) {
  for (const KeyCodeKind k : kinds) {
    if (c.kind() == k) return true;
  }
  return false;
}

bool is_function_from(const KeyContext& c, std::uint8_t first) {
  return c.kind() == KeyCodeKind::F && c.key.code.value() >= first;
}

const std::array kRows{
    // Non-character codes.
    Row{[](const KeyContext& c) {
          return is_code(c, {KeyCodeKind::Backspace, KeyCodeKind::Up, KeyCodeKind::Down, KeyCodeKind::Delete}) &&
                 c.on_tab(AppTab::Midi);
        },
        [](KeyContext& c) {
          hand_key_to_midi_tab(c.state, c.key, c.seams);
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.kind() == KeyCodeKind::Enter; }, enter_chain},
    Row{[](const KeyContext& c) { return is_code(c, {KeyCodeKind::Left, KeyCodeKind::Right}) && c.on_tab(AppTab::Midi); },
        [](KeyContext& c) { return consume(toggle_midi_view, c.state); }},
    Row{[](const KeyContext& c) {
          return c.kind() == KeyCodeKind::Tab && c.allows_global() && !in_slot_editor(c.route());
        },
        [](KeyContext& c) {
          if (const auto next = next_tab(c.tab())) switch_tab(c.state, *next, "tab_key");
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.key.code.is_function(1) && c.allows_global(); },
        [](KeyContext& c) {
          switch_tab(c.state, AppTab::Create, "hotkey");
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.key.code.is_function(2) && c.allows_global(); },
        [](KeyContext& c) {
          if (feature_flags::is_enabled("perform-fx")) switch_tab(c.state, AppTab::Perform, "hotkey");
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.key.code.is_function(3) && c.allows_global(); },
        [](KeyContext& c) {
          if (feature_flags::is_enabled("midi")) switch_tab(c.state, AppTab::Midi, "hotkey");
          return consumed();
        }},
    Row{[](const KeyContext& c) { return is_function_from(c, 4) && c.on_tab(AppTab::Perform); },
        [](KeyContext& c) {
          return try_perform_binding_trigger(c.state, function_key_name(static_cast<std::uint8_t>(c.key.code.value())),
                                             c.key.kind);
        }},
    Row{[](const KeyContext& c) { return c.kind() == KeyCodeKind::Esc; }, esc_chain},

    // Characters, first table.
    Row{[](const KeyContext& c) {
          return c.is_char(U'?') && !search_open(c.state) && !c.route().is_modal(ModalRoute::Login);
        },
        [](KeyContext& c) { return consume(toggle_help, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'b') && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) {
          toggle_fx_bank(c.state, *c.seams.files);
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.is_char(U'c') && c.control(); },
        [](KeyContext& c) {
          open_confirm_dialog(c.state, PendingAction::Quit{});
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.is_char(U'e') && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) { return consume(open_bindings_editor, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'k') && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) { return consume(kill_all_fx, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'l') && c.control(); },
        [](KeyContext& c) {
          toggle_logo(c.state.ui);
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.is_char(U'p') && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) { return consume(open_profile_picker, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'q') && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) { return consume(advance_fx_quantize, c.state); }},

    // The tab layer.
    Row{[](const KeyContext& c) { return c.kind() == KeyCodeKind::Char && c.on_tab(AppTab::Perform) && c.plain(); },
        [](KeyContext& c) { return try_perform_binding_trigger(c.state, lower_case_name(c.key.code.value()), c.key.kind);
        }},
    Row{[](const KeyContext& c) { return c.kind() == KeyCodeKind::Char && c.on_tab(AppTab::Midi) && c.plain(); },
        [](KeyContext& c) {
          // The mappings view swallows plain characters.
          if (!c.state.ui.midi_show_mappings) hand_key_to_midi_monitor(c.state, c.key);
          return consumed();
        }},

    // Characters, second table.
    Row{[](const KeyContext& c) { return c.is_char(U',') && c.allows_global(); },
        [](KeyContext& c) {
          open_settings_or_dismiss_tutorial(c.state, c.seams);
          return consumed();
        }},
    Row{[](const KeyContext& c) {
          const bool flatten_key = c.is_char(U'A') || (c.is_char(U'a') && c.shift());
          return flatten_key && (c.allows_global() || c.route().is_modal(ModalRoute::Help));
        },
        [](KeyContext& c) { return consume(toggle_flatten_mode, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'a') && c.plain() && c.allows_global(); },
        [](KeyContext& c) {
          toggle_autoplay(c.state.ui);
          return consumed();
        }},
    Row{[](const KeyContext& c) {
          return c.is_char(U'b') && c.plain() && c.allows_global() && !c.state.ui.bounce_running;
        },
        [](KeyContext& c) { return consume(open_bounce_dialog, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'f') && c.control(); },
        [](KeyContext& c) { return consume(open_search, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'i') && c.control(); },
        [](KeyContext& c) { return consume(open_analysis, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'n') && c.control() && c.allows_global(); },
        [](KeyContext& c) { return consume(new_project, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'o') && c.control() && c.allows_global(); },
        [](KeyContext& c) { return consume(open_project, c.state); }},
    Row{[](const KeyContext& c) {
          return c.is_char(U'o') && !c.control() && c.allows_global() && feature_flags::is_enabled("midi");
        },
        [](KeyContext& c) {
          switch_tab(c.state, AppTab::Midi, "hotkey");
          track("midi_learn_opened");
          return consumed();
        }},
    Row{[](const KeyContext& c) { return c.is_char(U'r') && c.control() && c.allows_global(); },
        [](KeyContext& c) { return consume(open_recorder, c.state); }},
    // Legacy terminals send Ctrl+Shift+S as Ctrl+S: telling save from save-as
    // needs the keyboard enhancement.
    Row{[](const KeyContext& c) { return c.is_char(U's') && c.control() && !c.shift() && c.allows_global(); },
        [](KeyContext& c) { return consume(save_project, c.state); }},
    Row{[](const KeyContext& c) {
          return (c.is_char(U'S') || c.is_char(U's')) && c.control() && c.shift() && c.allows_global();
        },
        [](KeyContext& c) { return consume(save_project_as, c.state); }},
    Row{[](const KeyContext& c) { return c.is_char(U'z') && c.control() && c.allows_global(); },
        [](KeyContext& c) { return consume(undo_loop_edit, c.state); }},
};

}  // namespace

bool route_allows_global_keys(const Route& route) { return !route.is<Route::Modal>() && !route.is<Route::Channel>(); }

bool is_main_view(const Route& route) {
  if (const auto* pads = route.get_if<Route::Pads>()) return pads->view == PadView::Root;
  if (const auto* loops = route.get_if<Route::Loops>()) return loops->view == SlotView::Root;
  if (const auto* scenes = route.get_if<Route::Scenes>()) return scenes->view == SlotView::Root;
  return false;
}

void switch_tab(AppState& state, AppTab tab, std::string_view source) {
  const AppTab previous = state.ui.tab;
  if (tab == previous) return;
  if (previous == AppTab::Midi) leave_midi_tab(state);
  state.ui.tab = tab;
  if (tab == AppTab::Midi) enter_midi_tab(state);
  analytics::service::track(analytics::event::AnalyticsEvent("tab_switched").prop("tab", tab_name(tab)));
  if (tab == AppTab::Perform) {
    analytics::service::track(analytics::event::AnalyticsEvent("perform_mode_entered").prop("source", source));
  } else if (previous == AppTab::Perform) {
    analytics::service::track(
        analytics::event::AnalyticsEvent("perform_mode_exited").prop("destination", tab_name(tab)));
  }
}

KeyDisposition try_global(AppState& state, const term::KeyEvent& key, const GlobalSeams& seams) {
  KeyContext context{state, key, seams};
  for (const Row& row : kRows) {
    if (row.applies(context)) return row.act(context);
  }
  return not_consumed();
}

}  // namespace app::handlers
