// The bindings editor's keys against a real config.json on a temporary HOME:
// choosing the key, moving through the columns, saving a binding into the
// active bank, deriving custom presets, cancelling, and failed saves.
#include "app/handlers/modals/edit_bindings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/handlers/global.hpp"
#include "feature_flags/cache.hpp"
#include "fs/faulty_file_system.hpp"
#include "logging/capture.hpp"
#include "perform_fx/presets.hpp"
#include "support/tui_print.hpp"
#include "app/handlers/modals/perform_fixture.hpp"

namespace {

using app::ModalRoute;
using app::Route;
using app::modals::edit_bindings::EditBindingsState;
using perform_fx::CustomPreset;
using perform_fx::FxDivision;
using perform_fx::FxEngagement;
using perform_fx::FxQuantize;
using perform_fx::KeyBinding;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;
using term::KeyModifiers;
using ::testing::ElementsAre;

using perform_test::chr;
using perform_test::code;
// The keys go straight to one handler, and the results are read from the editor state, the config
// in memory and the JSON saved on disk. The editor lives in an optional: opening fills it with
// copies from the active profile, an accepted key moves it from choosing to editing, and Enter or
// Esc empties it and leaves the route. Pressing s stores a custom preset at once, while a binding
// waits for Enter. Reading events() also drains them, so what a check sees depends on the reads
// before it. The two table tests skip the opening and build the editor state directly.
KeyEvent fkey(std::uint8_t n) { return {KeyCode::function(n)}; }

KeyBinding binding(std::string key, std::string preset) { return test_support::fx_binding(std::move(key), std::move(preset)); }
CustomPreset custom(std::string id, std::string base, std::string name) {
  return test_support::fx_custom_preset(std::move(id), std::move(base), std::move(name));
}

class EditBindingsTest : public perform_test::PerformTest {
 protected:
  // Opening sends an event of its own, which is why tests that check later events call
  // analytics.take() first.
  void open() { open_from_perform_tab('e', ModalRoute::EditBindings); }
  // The file system pointer is followed at each press, so a test can swap in another one before
  // sending keys.
  void press(const KeyEvent& key) { app::handlers::modals::edit_bindings(key, state, *files); }
  void press_all(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& key : keys) press(key);
  }
  // Dereferences without a check, so it is valid only while the editor is open. A reference taken
  // from it must not be used after Enter or Esc.
  EditBindingsState& editor() { return *state.ui.edit_bindings; }

  // A default profile holding `bank_a` and `customs`, active.
  void with_profile(std::vector<KeyBinding> bank_a, std::vector<CustomPreset> customs = {}) {
    // Call this before open(): the editor works on copies made at opening and would not see a
    // profile added later.
    config().profiles.push_back(perform_fx::PerformFxProfile{
        .id = "default", .name = "Default", .bank_a = std::move(bank_a), .bank_b = {}, .custom_presets = std::move(customs)});
    config().active_profile_id = "default";
  }
};

TEST_F(EditBindingsTest, OpeningCopiesThePresetsAndBindingsAndCreatesNoProfile) {
  open();
  EXPECT_EQ(editor(), EditBindingsState::new_with_custom({}));
  EXPECT_TRUE(config().profiles.empty());
  EXPECT_THAT(events(), ElementsAre("edit_bindings_opened"));

  // A second opening starts again from fresh copies.
  press(chr('x'));
  state.location.back();
  with_profile({binding("x", "stutter")}, {custom("custom_stutter_1", "stutter", "Mine")});
  open();
  EXPECT_EQ(editor().editing_key, std::nullopt);
  ASSERT_EQ(editor().custom_presets.size(), 1u);
  ASSERT_EQ(editor().active_bindings.size(), 1u);
  EXPECT_EQ(editor().active_bindings[0].preset_id, "stutter");
}

TEST_F(EditBindingsTest, ChoosingPhaseKeys) {
  struct Case {
    std::string_view name;
    KeyEvent key;
    std::optional<std::string> editing;
  };
  // Reserved letters are matched as typed, before lower-casing: q is refused, yet Shift+Q passes
  // and is stored as "q". Lower-casing also covers letters outside ASCII. Among the function keys,
  // F1 and F2 are refused while F3 and F12 are taken.
  const std::vector<Case> cases{
      {"a letter", chr('x'), "x"},
      {"an upper-case letter edits its lower case", chr('X', KeyModifiers::Shift), "x"},
      {"Q as typed is not reserved", chr('Q', KeyModifiers::Shift), "q"},
      {"B as typed is not reserved", chr('B', KeyModifiers::Shift), "b"},
      {"a non-ASCII letter", chr(U'Ä', KeyModifiers::Shift), "ä"},
      {"F3", fkey(3), "F3"},
      {"F12", fkey(12), "F12"},
      {"a digit", chr('1'), std::nullopt},
      {"zero", chr('0'), std::nullopt},
      {"q", chr('q'), std::nullopt},
      {"b", chr('b'), std::nullopt},
      {"e", chr('e'), std::nullopt},
      {"k", chr('k'), std::nullopt},
      {"p", chr('p'), std::nullopt},
      {"comma", chr(','), std::nullopt},
      {"space", chr(' '), std::nullopt},
      {"question mark", chr('?'), std::nullopt},
      {"a tab character", chr('\t'), std::nullopt},
      {"F2", fkey(2), std::nullopt},
      {"F1", fkey(1), std::nullopt},
      {"Enter", code(KeyCodeKind::Enter), std::nullopt},
      {"an arrow", code(KeyCodeKind::Down), std::nullopt},
      {"Backspace", code(KeyCodeKind::Backspace), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a fresh state, because an accepted key starts the editing phase, where the
    // next row's key would have another meaning.
    state.ui.edit_bindings = EditBindingsState::new_with_custom({});
    press(c.key);
    // A refused key must leave the editor open, not close it.
    ASSERT_TRUE(state.ui.edit_bindings);
    EXPECT_EQ(editor().editing_key, c.editing);
  }
}

TEST_F(EditBindingsTest, AnUnboundKeyShowsTheFirstPresetsDefaults) {
  open();
  press(chr('x'));
  const EditBindingsState& e = editor();
  // With no binding to copy from, the values come from preset 0 itself: 1/8, 30 ms attack and 80
  // ms release.
  EXPECT_EQ(e.preset_index, 0u);
  EXPECT_EQ(e.selected_division(), FxDivision::Div1_8);
  EXPECT_EQ(e.attack_ms, 30u);
  EXPECT_EQ(e.release_ms, 80u);
  EXPECT_EQ(e.engagement, FxEngagement::Intelligent);
  EXPECT_EQ(e.quantize, FxQuantize::Off);
}

TEST_F(EditBindingsTest, ABoundKeyTakesItsBindingsValuesAndItsCustomPreset) {
  KeyBinding bound = binding("x", "custom_echo_2");
  bound.division = FxDivision::Bar2;
  bound.engagement = FxEngagement::AlwaysToggle;
  bound.quantize = FxQuantize::NextBar;
  // Above the 500 ms that the arrow keys allow. Loading a binding does not clamp it, so 510
  // appears unchanged.
  bound.attack_ms = 510;
  bound.release_ms = 7;
  bound.wet_override = 0.25f;
  // The binding for y comes first, so the lookup has to match on the key and cannot just take the
  // first entry.
  with_profile({binding("y", "nothing_like_it"), bound},
               {custom("custom_echo_1", "dub_echo", "E1"), custom("custom_echo_2", "dub_echo", "E2")});
  open();
  press(chr('x'));
  const EditBindingsState& e = editor();
  // The built-in presets take indexes 0 to 22 and the custom ones follow, so the second custom
  // preset is at 23 + 1 = 24.
  EXPECT_EQ(e.preset_index, 24u);
  EXPECT_EQ(e.selected_division(), FxDivision::Bar2);
  EXPECT_EQ(e.engagement, FxEngagement::AlwaysToggle);
  EXPECT_EQ(e.quantize, FxQuantize::NextBar);
  EXPECT_EQ(e.attack_ms, 510u);
  EXPECT_EQ(e.release_ms, 7u);
  EXPECT_EQ(e.wet_override, 0.25f);

  // Moving in the list loads the preset's defaults but keeps the override.
  press(code(KeyCodeKind::Up));
  // Index 23 is the other custom preset, and its 50 ms replaces the bound 510.
  EXPECT_EQ(editor().preset_index, 23u);
  EXPECT_EQ(editor().attack_ms, 50u);
  EXPECT_EQ(editor().wet_override, 0.25f);
}

TEST_F(EditBindingsTest, ABindingToAnUnknownPresetOpensOnTheFirstAndSavesIt) {
  with_profile({binding("y", "nothing_like_it")});
  open();
  // No preset is chosen here. The unknown id falls back to index 0, so Enter alone rewrites the
  // binding to the first preset.
  press_all({chr('y'), code(KeyCodeKind::Enter)});
  ASSERT_EQ(config().profiles[0].bank_a.size(), 1u);
  EXPECT_EQ(config().profiles[0].bank_a[0].preset_id, "lofi_repeat");
  EXPECT_EQ(perform_test::saved_perform_fx()["profiles"][0]["bank_a"][0]["preset_id"], "lofi_repeat");
}

TEST_F(EditBindingsTest, EditingPhaseKeys) {
  struct Case {
    std::string_view name;
    std::function<void(EditBindingsState&)> setup;
    std::vector<KeyEvent> keys;
    std::function<void(const EditBindingsState&)> check;
  };
  const KeyEvent right = code(KeyCodeKind::Right);
  const KeyEvent left = code(KeyCodeKind::Left);
  const KeyEvent up = code(KeyCodeKind::Up);
  const KeyEvent down = code(KeyCodeKind::Down);
  const auto on = [](std::uint8_t column, std::uint8_t row = 0) {
    // Captures by copy, because the returned lambda runs after column and row have gone out of
    // scope.
    return [=](EditBindingsState& e) {
      e.focus_column = column;
      e.settings_row = row;
    };
  };
  // Columns are 0 presets, 1 division and 2 settings; settings rows are 0 Engagement, 1 Quantize,
  // 2 Attack, 3 Release and 4 Target. Left and Right change the value by 10 on Attack and Release,
  // and switch columns on the other rows tested. Both times are held between 0 and 500.
  const std::vector<Case> cases{
      {"Tab cycles the columns", on(0), {code(KeyCodeKind::Tab), code(KeyCodeKind::Tab), code(KeyCodeKind::Tab)},
       [](const EditBindingsState& e) { EXPECT_EQ(e.focus_column, 0u); }},
      {"Right from the presets to the division", on(0), {right}, [](const auto& e) { EXPECT_EQ(e.focus_column, 1u); }},
      {"Right from the division to the settings", on(1), {right}, [](const auto& e) { EXPECT_EQ(e.focus_column, 2u); }},
      {"Left from the presets wraps to the settings", on(0), {left},
       [](const auto& e) { EXPECT_EQ(e.focus_column, 2u); }},
      {"Left from the division", on(1), {left}, [](const auto& e) { EXPECT_EQ(e.focus_column, 0u); }},
      {"Right on Engagement goes to the presets", on(2, 0), {right}, [](const auto& e) { EXPECT_EQ(e.focus_column, 0u); }},
      {"Right on Target goes to the presets", on(2, 4), {right}, [](const auto& e) { EXPECT_EQ(e.focus_column, 0u); }},
      {"Left on Quantize goes to the division", on(2, 1), {left}, [](const auto& e) { EXPECT_EQ(e.focus_column, 1u); }},
      {"Left on Target goes to the division", on(2, 4), {left}, [](const auto& e) { EXPECT_EQ(e.focus_column, 1u); }},
      {"Right on Attack at 495 stops at 500",
       [](EditBindingsState& e) {
         e.focus_column = 2;
         e.settings_row = 2;
         // 495 + 10 would be 505, which is cut to 500.
         e.attack_ms = 495;
       },
       {right}, [](const auto& e) { EXPECT_EQ(e.attack_ms, 500u); }},
      {"Right on Attack at 500 stays", [](EditBindingsState& e) {
         e.focus_column = 2;
         e.settings_row = 2;
         e.attack_ms = 500;
       },
       {right}, [](const auto& e) { EXPECT_EQ(e.attack_ms, 500u); }},
      {"Right on Release above 500 drops to 500", [](EditBindingsState& e) {
         e.focus_column = 2;
         e.settings_row = 3;
         // A loaded binding can exceed the limit. 510 + 10 is cut to 500, so Right lowers the
         // value here.
         e.release_ms = 510;
       },
       {right}, [](const auto& e) { EXPECT_EQ(e.release_ms, 500u); }},
      {"Left on Attack at 5 stops at 0", [](EditBindingsState& e) {
         e.focus_column = 2;
         e.settings_row = 2;
         // Taking 10 from 5 has to stop at 0 instead of going below it.
         e.attack_ms = 5;
       },
       {left}, [](const auto& e) { EXPECT_EQ(e.attack_ms, 0u); }},
      {"Left on Release takes 10", [](EditBindingsState& e) {
         e.focus_column = 2;
         e.settings_row = 3;
         e.release_ms = 80;
       },
       {left}, [](const auto& e) { EXPECT_EQ(e.release_ms, 70u); }},
      {"Up on the first preset wraps to the last", on(0), {up},
       [](const auto& e) {
         // There are 23 built-in presets, so the step up from 0 lands on 22. Moving also loads
         // that preset's own settings, which the next two checks show.
         EXPECT_EQ(e.preset_index, 22u);
         EXPECT_EQ(e.engagement, FxEngagement::AlwaysToggle);  // soft_duck's
         EXPECT_EQ(e.attack_ms, 20u);
       }},
      {"Down twice loads filter_sweep_up", on(0), {down, down},
       [](const auto& e) {
         // Each step loads the defaults of the preset it reaches, so after two steps the values
         // are those of index 2.
         EXPECT_EQ(e.preset_index, 2u);
         EXPECT_EQ(e.selected_division(), FxDivision::Div1_4);
         EXPECT_EQ(e.engagement, FxEngagement::AlwaysHold);
         EXPECT_EQ(e.attack_ms, 100u);
         EXPECT_EQ(e.release_ms, 150u);
       }},
      {"Up on the first preset with two custom presets", [](EditBindingsState& e) {
         // Two custom presets make the list 25 long, so the wrap now lands on 24 and not 22.
         e.custom_presets = {custom("custom_a_1", "a", "A"), custom("custom_b_1", "b", "B")};
       },
       {up}, [](const auto& e) { EXPECT_EQ(e.preset_index, 24u); }},
      {"Down on the last preset wraps to the first", [](EditBindingsState& e) { e.preset_index = 22; }, {down},
       [](const auto& e) { EXPECT_EQ(e.preset_index, 0u); }},
      {"Up on the first division wraps to two bars", [](EditBindingsState& e) {
         e.focus_column = 1;
         // The division is an index into seven values, from 1/32 at 0 to two bars at 6.
         e.division = 0;
       },
       {up}, [](const auto& e) { EXPECT_EQ(e.selected_division(), FxDivision::Bar2); }},
      {"Down on two bars wraps to 1/32", [](EditBindingsState& e) {
         e.focus_column = 1;
         e.division = 6;
       },
       {down}, [](const auto& e) { EXPECT_EQ(e.selected_division(), FxDivision::Div1_32); }},
      {"Up on Engagement wraps to Target", on(2, 0), {up}, [](const auto& e) { EXPECT_EQ(e.settings_row, 4u); }},
      {"Down on Target wraps to Engagement", on(2, 4), {down}, [](const auto& e) { EXPECT_EQ(e.settings_row, 0u); }},
      {"S, BackTab and other letters do nothing", on(1), {chr('S', KeyModifiers::Shift), code(KeyCodeKind::BackTab), chr('x')},
       [](const auto& e) {
         EXPECT_EQ(e.focus_column, 1u);
         EXPECT_TRUE(e.custom_presets.empty());
         // Once a key is being edited, another letter does not pick a new one. Shift+S does not
         // save a preset either, unlike a plain s.
         EXPECT_EQ(e.editing_key, "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.ui.edit_bindings = EditBindingsState::new_with_custom({});
    // Must run before the setup: it loads the first preset's defaults for an unbound key, which
    // would overwrite values such as the 495 ms attack.
    editor().transition_to_editing("x");
    c.setup(editor());
    for (const KeyEvent& key : c.keys) press(key);
    ASSERT_TRUE(state.ui.edit_bindings);
    c.check(editor());
  }
}

TEST_F(EditBindingsTest, EnterStoresTheBindingSavesAndCloses) {
  open();
  // Drops the opening event, so the check below sees just the one sent by saving.
  analytics.take();
  press_all({chr('x'), code(KeyCodeKind::Down), code(KeyCodeKind::Down), code(KeyCodeKind::Enter)});

  EXPECT_FALSE(state.ui.edit_bindings);
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  // The event carries display labels, "1/4" and "Hold", while the file stores the division as
  // "Div1_4".
  EXPECT_THAT(events(), ElementsAre(R"(perform_binding_edited {"key":"x","preset_id":"filter_sweep_up",)"
                                    R"("division":"1/4","quantize":"Off","engagement":"Hold","bank":"A",)"
                                    R"("profile_id":"default"})"));
  const nlohmann::json saved = perform_test::saved_perform_fx();
  EXPECT_EQ(saved["active_profile_id"], "default");
  // There was no profile before; saving created "default" and made it the active one.
  ASSERT_EQ(saved["profiles"].size(), 1u);
  const nlohmann::json& stored = saved["profiles"][0]["bank_a"][0];
  EXPECT_EQ(stored["preset_id"], "filter_sweep_up");
  EXPECT_EQ(stored["division"], "Div1_4");
  EXPECT_EQ(stored["attack_ms"], 100);
  EXPECT_EQ(stored["release_ms"], 150);
  // An unset override is left out of the JSON altogether. Writing it as null would make contains()
  // true.
  EXPECT_FALSE(stored.contains("wet_override"));
}

TEST_F(EditBindingsTest, SavingAnExistingKeyReplacesItInPlaceInTheActiveBank) {
  with_profile({binding("a", "stutter"), binding("b", "stutter")});
  // The key x is bound twice in bank B, at indexes 2 and 3. Both loading and saving use the first
  // match: stutter at 2 becomes build_gate, the duplicate at 3 stays, and the size remains 4.
  config().profiles[0].bank_b = {binding("c", "stutter"), binding("d", "stutter"), binding("x", "stutter"),
                                 binding("x", "kill_me")};
  config().active_bank = perform_fx::FxBank::B;
  open();
  press_all({chr('x'), code(KeyCodeKind::Up), code(KeyCodeKind::Enter)});
  const auto& bank_b = config().profiles[0].bank_b;
  ASSERT_EQ(bank_b.size(), 4u);
  EXPECT_EQ(bank_b[2].preset_id, "build_gate");  // the preset before stutter
  EXPECT_EQ(bank_b[3].preset_id, "kill_me");
  // Bank A is not active, so its two bindings are left alone.
  EXPECT_EQ(config().profiles[0].bank_a.size(), 2u);
  EXPECT_THAT(events().back(), ::testing::HasSubstr(R"("bank":"B")"));
}

TEST_F(EditBindingsTest, SavePresetNumbersByBaseAndSelectsTheNewPreset) {
  open();
  // stutter is the sixth preset.
  press_all({chr('x'), code(KeyCodeKind::Down), code(KeyCodeKind::Down), code(KeyCodeKind::Down),
             code(KeyCodeKind::Down), code(KeyCodeKind::Down)});
  analytics.take();
  // The first s appends the preset at index 23 and selects it. The second is therefore pressed on
  // a custom preset, yet still numbers from stutter and lands on 24.
  press_all({chr('s'), chr('s')});
  ASSERT_EQ(editor().custom_presets.size(), 2u);
  EXPECT_EQ(editor().custom_presets[0].id, "custom_stutter_1");
  EXPECT_EQ(editor().custom_presets[0].name, "Stutter #1");
  EXPECT_EQ(editor().custom_presets[1].id, "custom_stutter_2");
  EXPECT_EQ(editor().preset_index, 24u);
  // A selected custom preset counts toward its base.
  press_all({code(KeyCodeKind::Up), chr('s')});
  EXPECT_EQ(editor().custom_presets.back().id, "custom_stutter_3");
  // The name is built from the base preset's name, not from the selected "Stutter #1", so the
  // suffixes do not pile up.
  EXPECT_EQ(editor().custom_presets.back().name, "Stutter #3");
  EXPECT_THAT(events(), ElementsAre(R"(custom_preset_saved {"preset_name":"Stutter #1","base_preset_id":"stutter"})",
                                    R"(custom_preset_saved {"preset_name":"Stutter #2","base_preset_id":"stutter"})",
                                    R"(custom_preset_saved {"preset_name":"Stutter #3","base_preset_id":"stutter"})"));

  // Esc closes without a binding; the presets stay in the profile.
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state.ui.edit_bindings);
  EXPECT_THAT(events(), ElementsAre("edit_bindings_cancelled"));
  const nlohmann::json saved = perform_test::saved_perform_fx();
  EXPECT_EQ(saved["profiles"][0]["custom_presets"].size(), 3u);
  EXPECT_EQ(saved["profiles"][0]["custom_presets"][1]["id"], "custom_stutter_2");
  // The key x was being edited when Esc came, but a binding is stored only on Enter.
  EXPECT_TRUE(saved["profiles"][0]["bank_a"].empty());
}

TEST_F(EditBindingsTest, EscInTheChoosingPhaseCancels) {
  open();
  analytics.take();
  press(code(KeyCodeKind::Esc));
  EXPECT_FALSE(state.ui.edit_bindings);
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  EXPECT_THAT(events(), ElementsAre("edit_bindings_cancelled"));
  // Cancelling writes nothing, so there is no saved config to read back.
  EXPECT_EQ(perform_test::saved_perform_fx(), nullptr);
}

TEST_F(EditBindingsTest, ADanglingActiveProfileDropsTheBindingButStillSavesAndReports) {
  config().profiles.push_back(
      perform_fx::PerformFxProfile{.id = "p", .name = "P", .bank_a = {}, .bank_b = {}, .custom_presets = {}});
  // This id matches no profile. The existing profile "p" is not used in its place, so both s and
  // Enter have nowhere to store their change.
  config().active_profile_id = "gone";
  open();
  EXPECT_TRUE(editor().active_bindings.empty());
  analytics.take();
  press_all({chr('x'), chr('s'), code(KeyCodeKind::Enter)});
  EXPECT_TRUE(config().profiles[0].bank_a.empty());
  EXPECT_TRUE(config().profiles[0].custom_presets.empty());
  const std::vector<std::string> sent = events();
  // One event for s and one for Enter, although neither change was kept.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[1], ::testing::HasSubstr(R"("profile_id":"gone")"));
  EXPECT_EQ(perform_test::saved_perform_fx()["active_profile_id"], "gone");
}

TEST_F(EditBindingsTest, AFailedSaveWarnsReportsAndKeepsTheChange) {
  test_support::FaultyFileSystem faulty;
  // With renaming and file creation both failing, neither a replaced nor a new config.json can
  // appear, as the null read below confirms.
  faulty.fail(test_support::FaultyFileSystem::Op::Rename, std::make_error_code(std::errc::io_error));
  faulty.fail(test_support::FaultyFileSystem::Op::CreateFile, std::make_error_code(std::errc::io_error));
  files = &faulty;
  logging::CaptureSink capture;
  open();
  press_all({chr('x'), chr('s'), code(KeyCodeKind::Enter)});

  EXPECT_FALSE(state.ui.edit_bindings);  // closed as after a good save
  // The change in memory is not rolled back: the created profile, its binding and its custom
  // preset stay for the running session.
  ASSERT_EQ(config().profiles.size(), 1u);
  EXPECT_EQ(config().profiles[0].bank_a.size(), 1u);
  EXPECT_EQ(config().profiles[0].custom_presets.size(), 1u);
  EXPECT_EQ(perform_test::saved_perform_fx(), nullptr);
  std::vector<std::string> warnings;
  for (const logging::Record& record : capture.records()) {
    // Keeps the text before the first colon, which drops the error detail. Without a colon, find()
    // returns npos and substr() keeps the whole message.
    if (record.level == logging::Level::Warn) warnings.push_back(record.message.substr(0, record.message.find(':')));
  }
  // There are two saves, in the order of the keys: s writes the preset, then Enter writes the
  // binding.
  EXPECT_THAT(warnings, ElementsAre("Failed to save config after custom preset creation",
                                    "Failed to save config after binding edit"));
  const auto exceptions = analytics.take_exceptions();
  ASSERT_EQ(exceptions.size(), 2u);
  for (const auto& exception : exceptions) {
    EXPECT_EQ(exception.exception_type, "PerformFxConfigSaveError");
    // Stops the test here if the property is missing, because at() would throw.
    ASSERT_TRUE(exception.properties.contains("component"));
    EXPECT_EQ(exception.properties.at("component"), "perform_fx");
  }
}

TEST_F(EditBindingsTest, WithoutItsStateTheHandlerOnlyGoesBack) {
  // Goes to the route directly, so the optional editor state stays empty. The key x, which would
  // normally be chosen for editing, just leaves the route, and no cancel event is sent.
  state.location.navigate(Route::modal(ModalRoute::EditBindings));
  press(chr('x'));
  EXPECT_TRUE(state.location.current().is<Route::Pads>());
  EXPECT_TRUE(events().empty());
}

}  // namespace
