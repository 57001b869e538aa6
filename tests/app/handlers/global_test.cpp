/*
 * Presses single keys against the application's global key layer and checks what comes of them:
 * whether the layer took the key, and the route, tab, status text and analytics events afterwards.
 * A large table covers the plain cases, one key per row, each on a fresh state with its own
 * feature flags. The separate tests cover what a row cannot express, such as two presses in a row,
 * dialog contents, settings written to disk and failing saves. Events go through one recorder per
 * test, so it has to be emptied just before the key press whose events are compared.
 */
#include "app/handlers/global.hpp"
#include "app/handlers/midi_learn.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/handlers/dispatch.hpp"
#include "feature_flags/cache.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "platform/folders.hpp"
#include "analytics/service/service.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using app::AppState;
using app::AppTab;
using app::ModalRoute;
using app::Route;
using app::handlers::KeyDisposition;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using Kind = KeyDisposition::Kind;

// Modifiers are flags and can be joined with `|`, as the Ctrl+Shift+S row does.
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Control;

// The character and the modifiers are independent, so a capital does not imply Shift. The table
// uses this to send both 'A' with Shift and 'a' with Shift and expects flatten from either form.
KeyEvent chr(char32_t c, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::character(c), modifiers}; }
KeyEvent code(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) { return {KeyCode::of(kind), modifiers}; }
KeyEvent fkey(std::uint8_t n) { return {KeyCode::function(n)}; }

// "name {props}" for each tracked event, props as compact JSON (without the
// user id that sending adds).
std::vector<std::string> event_lines(test_support::AnalyticsRecorder& analytics) {
  // Lines keep the order in which the events were recorded, which the table then compares
  // strictly.
  std::vector<std::string> lines;
  for (const auto& event : analytics.take_tracks()) {
    nlohmann::json props = nlohmann::json::object();
    // The user id is left out because it would otherwise appear in each expected string. The
    // default nlohmann object sorts its keys, so the dumped text does not depend on the order in
    // which properties were added.
    for (const auto& [key, value] : event.properties()) {
      if (key != "user_id") props[key] = value;
    }
    // An event left without properties becomes its bare name, so opening help gives `help_opened`,
    // while a tab change gives `tab_switched {"tab":"Midi"}`.
    lines.push_back(props.empty() ? event.name() : fmt::format("{} {}", event.name(), props.dump()));
  }
  return lines;
}

// The result holds a map even when `names` is empty, never nullopt. A row without flags therefore
// installs an empty map, and a flag that is not named is simply absent, which the rows treat as
// off.
std::optional<feature_flags::FlagMap> flags_of(const std::vector<std::string>& names) {
  feature_flags::FlagMap map;
  for (const std::string& name : names) map[name] = true;
  return map;
}

// The layer's keys against a small state on a temporary HOME, with the
// analytics recorded.
class HandlersGlobalTest : public ::testing::Test {
 protected:
  // Events are sent at once only for a signed-in user.
  void SetUp() override {
    analytics::service::identify("user-1", "user@example.com");
    // Drops whatever signing in recorded, so a test starts with an empty recorder.
    analytics.take();
  }

  // Members are built in declaration order and destroyed in reverse. The temporary HOME is
  // therefore in place before the application state is created and is removed after it.
  test_support::TempHome home;
  test_support::AnalyticsRecorder analytics;
  test_support::AppStateFixture fixture;
  // Refers into `fixture`, so it must stay declared after it.
  AppState& state = fixture.state();
};

// Rows fill this struct by position, so adding or moving a field means changing the rows too. The
// fields up to the flags describe the situation before the key, the rest what must hold after it.
struct GlobalCase {
  std::string_view name;
  AppTab tab;
  Route route;
  KeyEvent key;
  // Runs after the tab and route are set and before the key is sent, so it can add to or override
  // both.
  std::function<void(AppState&)> setup;  // may be empty
  std::vector<std::string> flags;
  // Expected:
  Kind disposition;
  Route route_after;
  AppTab tab_after;
  // Empty means the status must stay as it was before the key, not that it must be blank. A row
  // cannot express that a key clears the status; the tutorial offer test checks that by hand.
  std::string status;
  // The complete list in order, in the format of event_lines. An empty list requires that nothing
  // was reported.
  std::vector<std::string> events;
};

const Route kPads = Route::Pads{};
// Shows which keys still work over a dialog: Ctrl+L, Ctrl+F and ? are consumed here, while Tab,
// F2, o, a and Ctrl+S are left to the dialog. The rows only navigate to this route and do not go
// through open_confirm_dialog.
const Route kConfirm = Route::modal(ModalRoute::Confirm);
const Route kHelp = Route::modal(ModalRoute::Help);
const Route kSearch = Route::modal(ModalRoute::Search);
const Route kBounce = Route::modal(ModalRoute::Bounce);
const Route kProjectSave = Route::modal(ModalRoute::ProjectSave);
const Route kFlatten = Route::Flatten{};
const Route kChannel = Route::Channel{3, false};
// Needed for the exception to the Esc rule: during a bounce Esc opens the cancel dialog on the
// plain pads route, but on the chop view the key is passed on.
const Route kPadsChop = Route::Pads{0, app::PadView::Chop};
// The slot editor has its own use for Tab, so the layer must not switch tabs here even with both
// flags on.
const Route kLoopsEditor = Route::Loops{2, app::SlotView::Editor};

// Only raises the flag; no bounce is started. With it set, Esc on the pads asks to cancel, and b
// no longer opens the bounce dialog but reaches the screen.
void bounce_running(AppState& s) { s.ui.bounce_running = true; }
// Rows on the MIDI tab without this setup start in the mappings view. There Left opens the monitor
// and reports it, whereas f changes the filter once the monitor is shown.
void monitor_view(AppState& s) { s.ui.midi_show_mappings = false; }
// Uses the real entry function rather than setting fields by hand, so the tab is in the state it
// has after being entered. Events it may send are discarded before the key is pressed.
void learning(AppState& s) { app::handlers::midi_learn::enter_tab(s); }

// Covers both keys that act and keys that must be passed on. A row with Consumed and no other
// change is deliberate: the key is swallowed and must not reach the screen below.
std::vector<GlobalCase> global_cases() {
  const auto C = AppTab::Create;
  // On this tab b, e, k, p and q have meanings of their own, so b flips the effect bank instead of
  // opening the bounce dialog. Other letters such as x, and also a and B, are passed on, and q is
  // left alone while a dialog is shown.
  const auto P = AppTab::Perform;
  // This tab swallows keys it has no use for, such as a and the comma in the mappings view, so
  // autoplay and settings are out of reach there. Ctrl+S still gets through and opens the save
  // dialog.
  const auto M = AppTab::Midi;
  // With no flags Tab and F2 are still consumed but the tab stays on CREATE, whereas o is passed
  // on to the screen.
  const std::vector<std::string> none;
  const std::vector<std::string> perform{"perform-fx"};
  const std::vector<std::string> midi{"midi"};
  // Tab cycles CREATE, PERFORM, MIDI and back, skipping a tab whose flag is missing. With both
  // flags CREATE leads to PERFORM; with only midi it leads straight to MIDI; with only perform-fx
  // PERFORM leads back to CREATE.
  const std::vector<std::string> both{"perform-fx", "midi"};
  // A row marked "no effect yet" is taken by the layer; the screen that owns
  // its target fills the effect in.
  return {
      // Tabs.
      {"Tab on CREATE with both flags off", C, kPads, code(KeyCodeKind::Tab), {}, none, Kind::Consumed, kPads, C, "", {}},
      {"Tab on CREATE goes to PERFORM", C, kPads, code(KeyCodeKind::Tab), {}, both, Kind::Consumed, kPads, P, "",
       {R"(tab_switched {"tab":"Perform"})", R"(perform_mode_entered {"source":"tab_key"})"}},
      {"Tab on CREATE goes to MIDI without perform-fx", C, kPads, code(KeyCodeKind::Tab), {}, midi, Kind::Consumed, kPads,
       M, "", {R"(tab_switched {"tab":"Midi"})"}},
      {"Tab on PERFORM goes back to CREATE without midi", P, kPads, code(KeyCodeKind::Tab), {}, perform, Kind::Consumed,
       kPads, C, "", {R"(tab_switched {"tab":"Create"})", R"(perform_mode_exited {"destination":"Create"})"}},
      {"Tab on MIDI goes to CREATE", M, kPads, code(KeyCodeKind::Tab), {}, both, Kind::Consumed, kPads, C, "",
       {R"(tab_switched {"tab":"Create"})"}},
      {"Tab in the loop editor is left to it", C, kLoopsEditor, code(KeyCodeKind::Tab), {}, both, Kind::NotConsumed,
       kLoopsEditor, C, "", {}},
      {"Tab in a dialog is left to it", C, kConfirm, code(KeyCodeKind::Tab), {}, both, Kind::NotConsumed, kConfirm, C, "",
       {}},
      {"BackTab is not Tab", C, kPads, code(KeyCodeKind::BackTab), {}, both, Kind::NotConsumed, kPads, C, "", {}},
      {"F2 with perform-fx off", C, kPads, fkey(2), {}, none, Kind::Consumed, kPads, C, "", {}},
      {"F2 with perform-fx on", C, kPads, fkey(2), {}, perform, Kind::Consumed, kPads, P, "",
       {R"(tab_switched {"tab":"Perform"})", R"(perform_mode_entered {"source":"hotkey"})"}},
      {"F3 with midi on", C, kPads, fkey(3), {}, midi, Kind::Consumed, kPads, M, "", {R"(tab_switched {"tab":"Midi"})"}},
      {"F1 leaves PERFORM", P, kPads, fkey(1), {}, perform, Kind::Consumed, kPads, C, "",
       {R"(tab_switched {"tab":"Create"})", R"(perform_mode_exited {"destination":"Create"})"}},
      {"F1 on CREATE changes nothing", C, kPads, fkey(1), {}, none, Kind::Consumed, kPads, C, "", {}},
      {"F-keys are left to dialogs", C, kConfirm, fkey(2), {}, perform, Kind::NotConsumed, kConfirm, C, "", {}},
      {"F5 on PERFORM without a binding", P, kPads, fkey(5), {}, perform, Kind::NotConsumed, kPads, P, "", {}},
      {"F5 on CREATE", C, kPads, fkey(5), {}, none, Kind::NotConsumed, kPads, C, "", {}},
      {"o with midi off reaches the screen", C, kPads, chr('o'), {}, none, Kind::NotConsumed, kPads, C, "", {}},
      {"o with midi on opens the MIDI tab", C, kPads, chr('o'), {}, midi, Kind::Consumed, kPads, M, "",
       {R"(tab_switched {"tab":"Midi"})", "midi_learn_opened"}},
      {"o is left to dialogs", C, kConfirm, chr('o'), {}, midi, Kind::NotConsumed, kConfirm, C, "", {}},

      // Help.
      {"? opens help", C, kPads, chr('?'), {}, none, Kind::Consumed, kHelp, C, "", {"help_opened"}},
      {"? opens help inside a dialog", C, kConfirm, chr('?'), {}, none, Kind::Consumed, kHelp, C, "", {"help_opened"}},
      {"? closes help", C, kPads, chr('?'),
       [](AppState& s) {
         // Opening help sets both this flag and the route, so the closing case has to prepare
         // both. The navigation starts from the pads, which is why closing must land there again,
         // and the empty event list shows that closing is not reported.
         s.ui.help_open = true;
         s.location.navigate(kHelp);
       },
       none, Kind::Consumed, kPads, C, "", {}},
      {"? is left to the search dialog", C, kSearch, chr('?'),
       [](AppState& s) { s.ui.search = search::SearchState::from_candidates({}); }, none, Kind::NotConsumed, kSearch, C,
       "", {}},

      // Quit, logo, autoplay.
      {"Ctrl+C asks before quitting", C, kPads, chr('c', kCtrl), {}, none, Kind::Consumed, kConfirm, C, "", {}},
      {"Ctrl+C in the channel editor", C, kChannel, chr('c', kCtrl), {}, none, Kind::Consumed, kConfirm, C, "", {}},
      {"plain c is left to the screen", C, kPads, chr('c'), {}, none, Kind::NotConsumed, kPads, C, "", {}},
      {"Ctrl+L in a dialog", C, kConfirm, chr('l', kCtrl), {}, none, Kind::Consumed, kConfirm, C, "", {}},
      {"a toggles autoplay", C, kPads, chr('a'), {}, none, Kind::Consumed, kPads, C, "autoplay: on", {}},
      {"a twice turns autoplay off", C, kPads, chr('a'), [](AppState& s) { s.ui.autoplay = true; }, none, Kind::Consumed,
       kPads, C, "autoplay: off", {}},
      {"a is left to dialogs", C, kConfirm, chr('a'), {}, none, Kind::NotConsumed, kConfirm, C, "", {}},
      {"a with Control is not autoplay", C, kPads, chr('a', kCtrl), {}, none, Kind::NotConsumed, kPads, C, "", {}},
      {"a on the MIDI mappings view is swallowed", M, kPads, chr('a'), {}, midi, Kind::Consumed, kPads, M, "", {}},
      {", on the MIDI mappings view is swallowed", M, kPads, chr(','), {}, midi, Kind::Consumed, kPads, M, "", {}},
      {"a in the MIDI monitor view does nothing", M, kPads, chr('a'), monitor_view, midi, Kind::Consumed, kPads, M, "",
       {}},
      {"f in the MIDI monitor view changes the filter", M, kPads, chr('f'), monitor_view, midi, Kind::Consumed, kPads, M,
       "", {R"(midi_monitor_filter_changed {"filter":"Notes"})"}},

      // Enter and Esc chains.
      {"Enter with nothing shown reaches the screen", C, kPads, code(KeyCodeKind::Enter), {}, none, Kind::NotConsumed,
       kPads, C, "", {}},
      {"Enter closes the logo", C, kPads, code(KeyCodeKind::Enter), [](AppState& s) { s.ui.logo_spin = 3; }, none,
       Kind::Consumed, kPads, C, "", {}},
      {"Enter closes the celebration", C, kPads, code(KeyCodeKind::Enter),
       [](AppState& s) { s.ui.celebration = app::Celebration{.particles = {}, .start_tick = 9}; }, none, Kind::Consumed, kPads, C, "",
       {}},
      {"Enter on an empty MIDI mappings list does nothing", M, kPads, code(KeyCodeKind::Enter), learning, midi,
       Kind::Consumed, kPads, M, "", {}},
      {"Esc closes the logo in a dialog", C, kConfirm, code(KeyCodeKind::Esc), [](AppState& s) { s.ui.logo_spin = 3; },
       none, Kind::Consumed, kConfirm, C, "", {}},
      {"Esc during a bounce asks to cancel it", C, kPads, code(KeyCodeKind::Esc), bounce_running, none, Kind::Consumed,
       kConfirm, C, "", {}},
      {"Esc during a bounce on the chop view", C, kPadsChop, code(KeyCodeKind::Esc), bounce_running, none,
       Kind::NotConsumed, kPadsChop, C, "", {}},
      {"Esc with nothing running reaches the screen", C, kPads, code(KeyCodeKind::Esc), {}, none, Kind::NotConsumed,
       kPads, C, "", {}},
      {"Esc while the MIDI tab listens goes back to CREATE unreported", M, kPads, code(KeyCodeKind::Esc), learning, midi,
       Kind::Consumed, kPads, C, "", {}},

      // MIDI tab hand-offs.
      {"Up on the MIDI tab", M, kPads, code(KeyCodeKind::Up), learning, midi, Kind::Consumed, kPads, M, "", {}},
      {"Left on the MIDI tab opens the monitor", M, kPads, code(KeyCodeKind::Left), {}, midi, Kind::Consumed, kPads, M,
       "", {"midi_monitor_opened"}},
      {"Up on CREATE", C, kPads, code(KeyCodeKind::Up), {}, none, Kind::NotConsumed, kPads, C, "", {}},
      {"Ctrl+S still saves on the MIDI tab", M, kPads, chr('s', kCtrl), {}, midi, Kind::Consumed, kProjectSave, M, "",
       {}},

      // PERFORM keys and the binding trigger.
      {"b on PERFORM flips the bank", P, kPads, chr('b'), {}, perform, Kind::Consumed, kPads, P, "",
       {R"(bank_toggled {"bank":"B"})"}},
      {"b on PERFORM flips from the saved bank, not the tab's copy", P, kPads, chr('b'),
       [](AppState& s) {
         // The two copies are made to disagree on purpose. Flipping the saved bank B gives A,
         // which is the expected event; flipping the tab's copy, where false stands for A, would
         // report B instead.
         s.ui.settings.perform_fx.active_bank = perform_fx::FxBank::B;
         s.ui.fx_bank_b = false;
       },
       perform, Kind::Consumed, kPads, P, "", {R"(bank_toggled {"bank":"A"})"}},
      {"B on PERFORM goes to the binding trigger", P, kPads, chr('B', kShift), {}, perform, Kind::NotConsumed, kPads, P,
       "", {}},
      {"e on PERFORM opens the bindings editor", P, kPads, chr('e'), {}, perform, Kind::Consumed,
       Route::modal(ModalRoute::EditBindings), P, "", {"edit_bindings_opened"}},
      {"e with Control is not the editor", P, kPads, chr('e', kCtrl), {}, perform, Kind::NotConsumed, kPads, P, "", {}},
      {"k on PERFORM kills every effect", P, kPads, chr('k'), {}, perform, Kind::Consumed, kPads, P, "",
       {R"(perform_fx_killed {"active_count":0})"}},
      {"p on PERFORM opens the profile picker", P, kPads, chr('p'), {}, perform, Kind::Consumed,
       Route::modal(ModalRoute::ProfilePicker), P, "", {}},
      {"q on PERFORM advances the quantize mode", P, kPads, chr('q'), {}, perform, Kind::Consumed, kPads, P, "",
       {R"(perform_quantize_toggled {"mode":"Next Grid"})"}},
      {"q after Next 2 Bars comes back to Off", P, kPads, chr('q'),
       [](AppState& s) { s.ui.fx_quantize = perform_fx::FxQuantize::Next2Bars; }, perform, Kind::Consumed, kPads, P, "",
       {R"(perform_quantize_toggled {"mode":"Off"})"}},
      {"q in a dialog on PERFORM is left to it", P, kConfirm, chr('q'), {}, perform, Kind::NotConsumed, kConfirm, P, "",
       {}},
      {"unbound letter on PERFORM reaches the screen", P, kPads, chr('x'), {}, perform, Kind::NotConsumed, kPads, P, "",
       {}},
      {"a on PERFORM goes to the binding trigger", P, kPads, chr('a'), {}, perform, Kind::NotConsumed, kPads, P, "", {}},

      // Second table rows.
      {", dismisses a running tutorial", C, kPads, chr(','), {}, none, Kind::Consumed, kPads, C,
       "Onboarding dismissed - access from settings to restart", {"onboarding_dismissed"}},
      {", opens settings once the tutorial is dismissed", C, kPads, chr(','),
       [](AppState& s) { s.ui.settings.onboarding.dismissed = true; }, none, Kind::Consumed,
       Route::modal(ModalRoute::Settings), C, "Settings", {"settings_opened"}},
      {", is left to dialogs", C, kConfirm, chr(','), {}, none, Kind::NotConsumed, kConfirm, C, "", {}},
      // The fixture's browser folder is empty.
      {"A toggles flatten", C, kPads, chr('A', kShift), {}, none, Kind::Consumed, kFlatten, C, "No audio files found",
       {}},
      {"Shift+a toggles flatten", C, kPads, chr('a', kShift), {}, none, Kind::Consumed, kFlatten, C,
       "No audio files found", {}},
      {"A over help toggles flatten", C, kHelp, chr('A', kShift), {}, none, Kind::Consumed, kFlatten, C,
       "No audio files found", {}},
      {"A in a dialog is left to it", C, kConfirm, chr('A', kShift), {}, none, Kind::NotConsumed, kConfirm, C, "", {}},
      {"b opens the bounce dialog", C, kPads, chr('b'), {}, none, Kind::Consumed, kBounce, C, "", {}},
      {"b during a bounce reaches the screen", C, kPads, chr('b'), bounce_running, none, Kind::NotConsumed, kPads, C, "",
       {}},
      {"Ctrl+F in a dialog", C, kConfirm, chr('f', kCtrl), {}, none, Kind::Consumed, kSearch, C, "search: 0 entries",
       {R"(search_opened {"entry_count":0})"}},
      {"Ctrl+I in the channel editor, without a library", C, kChannel, chr('i', kCtrl), {}, none, Kind::Consumed, kChannel, C,
       "Library not available", {}},
      {"Ctrl+N starts a new project", C, kPads, chr('n', kCtrl), {}, none, Kind::Consumed, kPads, C, "",
       {"project_new_created"}},
      {"Ctrl+N with unsaved changes asks", C, kPads, chr('n', kCtrl), [](AppState& s) { s.ui.unsaved_changes = true; },
       none, Kind::Consumed, kConfirm, C, "", {}},
      {"Ctrl+O without projects", C, kPads, chr('o', kCtrl), {}, none, Kind::Consumed, kPads, C, "No projects found", {}},
      {"Ctrl+R without an input stays", C, kPads, chr('r', kCtrl), {}, none, Kind::Consumed, kPads, C,
       "No audio input: no input device available", {}},
      {"Ctrl+S names a project without a file", C, kPads, chr('s', kCtrl), {}, none, Kind::Consumed, kProjectSave, C,
       "", {}},
      {"Ctrl+S in a dialog is left to it", C, kConfirm, chr('s', kCtrl), {}, none, Kind::NotConsumed, kConfirm, C, "",
       {}},
      {"Ctrl+Shift+S", C, kPads, chr('S', kCtrl | kShift), {}, none, Kind::Consumed, kProjectSave, C, "", {}},
      {"Ctrl+Z with nothing to undo", C, kPads, chr('z', kCtrl), {}, none, Kind::Consumed, kPads, C, "", {}},

      // Keys no row takes.
      {"Home", C, kPads, code(KeyCodeKind::Home), {}, both, Kind::NotConsumed, kPads, C, "", {}},
      {"a media key", C, kPads, KeyEvent{KeyCode::media(term::MediaKey::Play)}, {}, both, Kind::NotConsumed, kPads, C, "",
       {}},
      {"a non-ASCII character", C, kPads, chr(U'é'), {}, both, Kind::NotConsumed, kPads, C, "", {}},
      {"a non-ASCII character with Control", C, kPads, chr(U'ç', kCtrl), {}, both, Kind::NotConsumed, kPads, C, "", {}},
  };
}

// Each row gets its own application state, so a route, dialog or setting left by one key cannot
// influence the next. The HOME directory and the recorder belong to the test and are shared by the
// rows.
TEST_F(HandlersGlobalTest, KeyTable) {
  for (const GlobalCase& c : global_cases()) {
    // Adds the row's name to failure messages. The checks below do not stop the loop, so several
    // rows can fail in one run.
    SCOPED_TRACE(c.name);
    test_support::AppStateFixture local;
    AppState& s = local.state();
    // Lives until the end of the loop body, so the flags of one row are gone before the next row
    // installs its own.
    feature_flags::ScopedFlags flags(flags_of(c.flags));
    s.ui.tab = c.tab;
    // A fresh state already stands on the default pads route, so rows starting there do not
    // navigate to it a second time.
    if (c.route != s.location.current()) s.location.navigate(c.route);
    // Calling an empty std::function throws, hence the test for rows that give `{}`.
    if (c.setup) c.setup(s);
    // Read after the setup, so a status written by the setup counts as the starting value and not
    // as an effect of the key.
    const std::string status_before = s.ui.status;
    // Events sent by the navigation or the setup must not count towards the key, so this has to
    // stay right before the call.
    analytics.take();

    const KeyDisposition result = app::handlers::try_global(s, c.key);

    EXPECT_EQ(result.kind(), c.disposition);
    // Routes are compared by their path text, so a difference that the path does not show would go
    // unnoticed here.
    EXPECT_EQ(s.location.current().path(), c.route_after.path());
    EXPECT_EQ(s.ui.tab, c.tab_after);
    // For 'a' the row gives "autoplay: on" and that exact text is required. For Ctrl+C the row
    // gives an empty string, so the status must equal `status_before`.
    EXPECT_EQ(s.ui.status, c.status.empty() ? status_before : c.status);
    // Checks number and order as well as content: entering PERFORM must report the tab switch
    // first and the mode second, and an extra event fails the row.
    EXPECT_THAT(event_lines(analytics), ::testing::ElementsAreArray(c.events));
  }
}

// Presses the same key twice on one state, so the flag and the route are seen to open and close
// together.
TEST_F(HandlersGlobalTest, HelpFlagFollowsTheRoute) {
  app::handlers::try_global(state, chr('?'));
  EXPECT_TRUE(state.ui.help_open);
  app::handlers::try_global(state, chr('?'));
  EXPECT_FALSE(state.ui.help_open);
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  // Distinguishes going back from navigating to the pads anew. Both would end on the same path,
  // but a new entry would leave help in the history and make going back possible.
  EXPECT_FALSE(state.location.can_go_back());
}

TEST_F(HandlersGlobalTest, QuitDialogOpensOnTheCancelButton) {
  app::handlers::try_global(state, chr('c', kCtrl));
  // Stops the test if no dialog was opened, since the lines below dereference it.
  ASSERT_TRUE(state.ui.confirm_modal);
  EXPECT_EQ(state.ui.confirm_modal->title, "Quit");
  EXPECT_EQ(state.ui.confirm_modal->message, "Are you sure you want to quit?");
  // The row in the table sees only the route, so the preselected button is checked here: false
  // means that confirming takes a deliberate move away from cancel.
  EXPECT_FALSE(state.ui.confirm_modal->confirm_selected);
  EXPECT_EQ(state.ui.pending_action, app::PendingAction(app::PendingAction::Quit{}));
}

TEST_F(HandlersGlobalTest, QuitOverAnOpenConfirmReplacesItWithoutAnotherHistoryEntry) {
  app::open_confirm_dialog(state, app::PendingAction::ClearLoop{4});
  // Moves the selection to the confirm button, so that finding it on cancel afterwards proves a
  // reset. If it were carried over, the quit dialog would appear with quitting already selected.
  state.ui.confirm_modal->confirm_selected = true;
  // Taken with the first dialog already open, so an equal depth afterwards means that the second
  // one took over its history entry.
  const std::size_t depth = state.location.history().size();

  EXPECT_TRUE(app::handlers::try_global(state, chr('c', kCtrl)).is_consumed());

  // The clear-loop action must be gone, or confirming a dialog titled "Quit" would stand for
  // clearing a loop.
  EXPECT_EQ(state.ui.pending_action, app::PendingAction(app::PendingAction::Quit{}));
  EXPECT_EQ(state.ui.confirm_modal->title, "Quit");
  EXPECT_FALSE(state.ui.confirm_modal->confirm_selected);
  EXPECT_EQ(state.location.history().size(), depth);
}

TEST_F(HandlersGlobalTest, CtrlLStartsTheLogoAtTheCurrentTickAndStopsIt) {
  // An arbitrary tick other than zero, so the expected 57 can only come from the counter and not
  // from a default.
  state.ui.tick_count = 57;
  app::handlers::try_global(state, chr('l', kCtrl));
  EXPECT_EQ(state.ui.logo_spin, std::optional<std::uint64_t>(57));
  app::handlers::try_global(state, chr('l', kCtrl));
  // Stopping empties the optional. Whether the logo runs depends on a value being present, not on
  // that value being non-zero.
  EXPECT_FALSE(state.ui.logo_spin);
}

// Complements the table row, which sees only that the confirm route was reached, with the texts
// and the action behind it.
TEST_F(HandlersGlobalTest, EscDuringABounceOpensTheCancelDialog) {
  state.ui.bounce_running = true;
  app::handlers::try_global(state, code(KeyCodeKind::Esc));
  ASSERT_TRUE(state.ui.confirm_modal);
  EXPECT_EQ(state.ui.confirm_modal->title, "Cancel Bounce");
  EXPECT_EQ(state.ui.confirm_modal->confirm_label, "Cancel Bounce");
  // The cancel button keeps the bounce running, so its label must not read like cancelling the
  // bounce.
  EXPECT_EQ(state.ui.confirm_modal->cancel_label, "Continue");
  EXPECT_EQ(state.ui.pending_action, app::PendingAction(app::PendingAction::CancelBounce{}));
}

TEST_F(HandlersGlobalTest, BOpensTheBounceDialogForTheSelectedScene) {
  // Brings in the scenes and the selection that the numbers below depend on: a start at scene 2
  // and a plan of three entries. Changing that fixture means updating both.
  test_support::apply_fixture("bounce", state);
  EXPECT_TRUE(app::handlers::try_global(state, chr('b')).is_consumed());
  ASSERT_TRUE(state.ui.bounce_modal);
  EXPECT_EQ(state.ui.bounce_modal->start_scene, 2u);
  EXPECT_EQ(state.ui.bounce_modal->plan.size(), 3u);
  EXPECT_EQ(state.location.current(), kBounce);
}

TEST_F(HandlersGlobalTest, EscCancelsARunningVideoExport) {
  // The test keeps its own share of the flag, because the state lets go of its pointer when the
  // export is cancelled and the flag could not be read afterwards.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // `tx` stays alive until the end of the test, so the receiver belongs to an open channel while
  // Esc is handled, as it would with an export still under way.
  auto [tx, rx] = core::channel<std::string>();
  state.ui.video_result_rx = std::move(rx);
  state.ui.video_cancel = cancel;
  state.ui.video_progress = std::make_shared<std::atomic<std::uint32_t>>(40);
  state.ui.pending_video_folder = "/tmp/bounces";
  analytics.take();

  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Esc)).is_consumed());

  // Cancelling has to raise the shared flag as well as clear the state. Dropping only the pointers
  // would leave whoever else holds the flag unaware of the cancellation.
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(state.ui.video_result_rx);
  EXPECT_FALSE(state.ui.video_cancel);
  EXPECT_FALSE(state.ui.video_progress);
  // The receiver, flag, progress and folder describe one export and must be cleared together, so
  // that no trace of it remains for a later one.
  EXPECT_FALSE(state.ui.pending_video_folder);
  ASSERT_TRUE(state.ui.notification);
  EXPECT_EQ(state.ui.notification->text, "Video generation cancelled");
  EXPECT_EQ(state.ui.notification->duration, app::NotificationDuration::of_seconds(3));
  EXPECT_THAT(analytics.track_names(), ::testing::ElementsAre("visualizer_video_cancelled"));
}

TEST_F(HandlersGlobalTest, EnterOnTheTutorialOfferStartsItAndSavesTheSettings) {
  state.ui.show_onboarding = true;
  // Both onboarding fields start opposite to the expected result, and the status is filled in
  // below, so each check after Enter proves a change and not a default.
  state.ui.settings.onboarding.active = false;
  state.ui.settings.onboarding.dismissed = true;
  state.ui.status = "something";

  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Enter)).is_consumed());

  EXPECT_FALSE(state.ui.show_onboarding);
  EXPECT_TRUE(state.ui.settings.onboarding.active);
  EXPECT_FALSE(state.ui.settings.onboarding.dismissed);
  EXPECT_EQ(state.ui.status, "");
  const auto config = platform::config_dir();
  ASSERT_TRUE(config);
  // Read straight after the key without waiting, so the save has to be finished by the time
  // try_global returns.
  const std::optional<std::string> written = test_support::read_file(*config / "config.json");
  ASSERT_TRUE(written);
  const auto json = nlohmann::json::parse(*written);
  EXPECT_EQ(json["onboarding"]["active"], true);
  EXPECT_EQ(json["onboarding"]["dismissed"], false);
}

TEST_F(HandlersGlobalTest, AFailedOnboardingSaveIsLoggedAndTheChangeStays) {
  test_support::FaultyFileSystem files;
  // Creating a file and renaming one both fail, so the save cannot succeed whether it writes
  // directly or through a temporary file.
  files.fail(test_support::FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::io_error));
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::io_error));
  // Has to exist before the key is pressed in order to catch the warning.
  logging::CaptureSink capture;
  state.ui.show_onboarding = true;
  state.ui.settings.onboarding.dismissed = true;

  // Replaces the file system for this call only. The seams hold a plain pointer, so `files` must
  // outlive the call.
  const app::handlers::GlobalSeams seams{.files = &files};
  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Enter), seams).is_consumed());

  // A failed save does not roll back the change in memory: the tutorial runs in this session even
  // though nothing was stored.
  EXPECT_FALSE(state.ui.settings.onboarding.dismissed);
  EXPECT_TRUE(state.ui.settings.onboarding.active);
  bool warned = false;
  // Level, target and text must match on the same record. Only the start of the message is
  // compared, because the error's own wording follows it.
  for (const logging::Record& record : capture.records()) {
    if (record.level == logging::Level::Warn && record.target == "velko_sampler::app::modals::onboarding" &&
        record.message.starts_with("Failed to save onboarding settings: ")) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
}

TEST_F(HandlersGlobalTest, ClosingTheWelcomeOffersTheTutorialOnlyBeforeItStarted) {
  // Each case other than "fresh" changes a single onboarding field from its default, so a failure
  // points to the one condition that was not respected.
  struct Case {
    std::string_view name;
    std::function<void(settings::OnboardingConfig&)> onboarding;
    bool offered;
  };
  const std::vector<Case> cases{
      {"fresh", [](settings::OnboardingConfig&) {}, true},
      {"dismissed", [](settings::OnboardingConfig& o) { o.dismissed = true; }, false},
      {"completed", [](settings::OnboardingConfig& o) { o.completed = true; }, false},
      {"inactive", [](settings::OnboardingConfig& o) { o.active = false; }, false},
      {"past the first step",
       [](settings::OnboardingConfig& o) { o.current_step = settings::OnboardingStep::OpenSoundSelection; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::AppStateFixture local;
    AppState& s = local.state();
    s.ui.account = app::WelcomeState{"user@example.com"};
    c.onboarding(s.ui.settings.onboarding);
    // Enter is consumed in all five cases, since it closes the welcome screen whether or not the
    // tutorial is then offered.
    EXPECT_TRUE(app::handlers::try_global(s, code(KeyCodeKind::Enter)).is_consumed());
    EXPECT_FALSE(s.ui.account);
    EXPECT_EQ(s.ui.show_onboarding, c.offered);
  }
}

// Each Enter closes one notice, the welcome screen first, then the
// tutorial's celebration, then the logo.
TEST_F(HandlersGlobalTest, EnterClosesTheWelcomeThenTheCelebrationThenTheLogo) {
  // Keeps the tutorial from being offered when the welcome screen closes, as in the "inactive"
  // case above. An offer would take the next Enter for itself and upset the count below.
  state.ui.settings.onboarding.active = false;
  state.ui.account = app::WelcomeState{"user@example.com"};
  state.ui.celebration = app::Celebration{.particles = {}, .start_tick = 4};
  state.ui.logo_spin = 2;

  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Enter)).is_consumed());
  EXPECT_FALSE(state.ui.account);
  // Still present after the first Enter, which shows that one press closes one notice and does not
  // sweep away the rest.
  EXPECT_TRUE(state.ui.celebration);

  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Enter)).is_consumed());
  EXPECT_FALSE(state.ui.celebration);
  EXPECT_TRUE(state.ui.logo_spin);

  EXPECT_TRUE(app::handlers::try_global(state, code(KeyCodeKind::Enter)).is_consumed());
  EXPECT_FALSE(state.ui.logo_spin);
  // With nothing left to close, the fourth Enter is passed on to the screen. A layer that kept
  // consuming it would make Enter unusable there.
  EXPECT_EQ(app::handlers::try_global(state, code(KeyCodeKind::Enter)).kind(), app::handlers::KeyDisposition::Kind::NotConsumed);
}

TEST_F(HandlersGlobalTest, SwitchTabToTheCurrentTabReportsNothing) {
  analytics.take();
  // The last argument is the source that entering PERFORM reports, "hotkey" for F2 and "tab_key"
  // for Tab. Here it must appear nowhere, because the state is already on CREATE.
  app::handlers::switch_tab(state, AppTab::Create, "hotkey");
  EXPECT_TRUE(analytics.track_names().empty());
}

}  // namespace

namespace {

TEST_F(HandlersGlobalTest, TheBankKeySetsBothCopiesAndSavesAtOnce) {
  feature_flags::ScopedFlags flags(flags_of({"perform-fx"}));
  state.ui.tab = AppTab::Perform;
  EXPECT_TRUE(app::handlers::try_global(state, chr('b')).is_consumed());
  // The tab's copy is a bool where true stands for bank B. It must agree with the setting below,
  // or the display and the next flip would start from different banks.
  EXPECT_TRUE(state.ui.fx_bank_b);
  EXPECT_EQ(state.ui.settings.perform_fx.active_bank, perform_fx::FxBank::B);
  const auto config = platform::config_dir();
  ASSERT_TRUE(config);
  const std::optional<std::string> written = test_support::read_file(*config / "config.json");
  ASSERT_TRUE(written);
  // Parsed from the file directly after the key press, so the bank is stored by the press itself
  // and not at some later save.
  EXPECT_EQ(nlohmann::json::parse(*written)["perform_fx"]["active_bank"], "B");
  // The quantize mode is the tab's own and is not saved.
  app::handlers::try_global(state, chr('q'));
  EXPECT_EQ(state.ui.fx_quantize, perform_fx::FxQuantize::NextGrid);
  // The mode just selected is reported as "Next Grid", so finding "Next" in the file would mean
  // that it had been saved. The file is known to exist from the check above.
  EXPECT_FALSE(test_support::read_file(*config / "config.json")->contains("Next"));
}

TEST_F(HandlersGlobalTest, AFailedBankSaveWarnsReportsAndKeepsTheBank) {
  feature_flags::ScopedFlags flags(flags_of({"perform-fx"}));
  test_support::FaultyFileSystem files;
  // As in the onboarding test, both ways of getting a file into place are made to fail.
  files.fail(test_support::FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::io_error));
  files.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::io_error));
  logging::CaptureSink capture;
  state.ui.tab = AppTab::Perform;

  const app::handlers::GlobalSeams seams{.files = &files};
  EXPECT_TRUE(app::handlers::try_global(state, chr('b'), seams).is_consumed());

  // Both copies keep the new bank after the failure, so they still agree with each other although
  // the file was not updated.
  EXPECT_TRUE(state.ui.fx_bank_b);
  EXPECT_EQ(state.ui.settings.perform_fx.active_bank, perform_fx::FxBank::B);
  EXPECT_TRUE(capture.has_containing(logging::Level::Warn, "Failed to save config after bank toggle: "));
  const auto exceptions = analytics.take_exceptions();
  // Stops before the index below if nothing was recorded, and also rules out a second report for
  // the same failure.
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "PerformFxConfigSaveError");
}

TEST_F(HandlersGlobalTest, TheBankCopyStartsFromTheSavedBank) {
  settings::SettingsConfig saved;
  // Bank B is chosen because its copy is true; with bank A the expected false could not be told
  // from an untouched default.
  saved.perform_fx.active_bank = perform_fx::FxBank::B;
  test_support::AppStateOptions options;
  options.settings = saved;
  // A second state built from the given settings plays the part of a restart. No key is pressed,
  // so the copy has to be filled while the state is being created.
  test_support::AppStateFixture restarted(std::move(options));
  EXPECT_TRUE(restarted.state().ui.fx_bank_b);
}

}  // namespace
