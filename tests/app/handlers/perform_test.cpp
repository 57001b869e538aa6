// The PERFORM tab's press path and kill-all key, with a recording command
// sink and the analytics recorder.
#include "app/handlers/perform.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "app/key_release.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using app::handlers::try_perform_binding_trigger;
using perform_fx::FxEngagement;
using term::KeyEventKind;

// The defaults are the plain case, one bar and no quantizing, so a call names only what differs.
// The wet override stays empty in all bindings made here.
perform_fx::KeyBinding binding(std::string key, std::string preset, FxEngagement engagement,
                               perform_fx::FxDivision division = perform_fx::FxDivision::Bar1,
                               perform_fx::FxQuantize quantize = perform_fx::FxQuantize::Off) {
  return perform_fx::KeyBinding{.key = std::move(key),
                                .preset_id = std::move(preset),
                                .division = division,
                                .quantize = quantize,
                                .engagement = engagement,
                                .wet_override = std::nullopt};
}

// Gives each test a fresh state with one profile, the analytics recorder and the receiving end of
// the effect command channel. A test presses and releases keys, then compares what sent() and
// events() hand back.
class PerformPress : public ::testing::Test {
 protected:
  PerformPress() {
    // The take() that follows throws away whatever has been recorded up to here, so the first
    // events() of a test holds only what its own keys caused.
    analytics::service::identify("user-1", "user@example.com");
    (void)analytics_.take();
    perform_fx::PerformFxConfig& config = state().ui.settings.perform_fx;
    // Key x is in both banks with different presets, so the bank alone tells them apart. The
    // others serve one case each: h holds and asks for the next bar, t toggles, F5 has a name of
    // several characters, and l has an id of 64 characters, too long to send.
    config.profiles.push_back(perform_fx::PerformFxProfile{
        .id = "default",
        .name = "Default",
        .bank_a = {binding("x", "build_gate", FxEngagement::Intelligent),
                   binding("h", "stutter", FxEngagement::AlwaysHold, perform_fx::FxDivision::Div1_16,
                           perform_fx::FxQuantize::NextBar),
                   binding("t", "vinyl_sim", FxEngagement::AlwaysToggle),
                   binding("F5", "custom_classic_dub_siren_3", FxEngagement::AlwaysHold),
                   binding("l", std::string(64, 'z'), FxEngagement::AlwaysHold)},
        .bank_b = {binding("x", "soft_duck", FxEngagement::AlwaysHold)},
        .custom_presets = {},
    });
    config.active_profile_id = "default";
    // The state gets the sending half and the test keeps the receiving half, so commands queue up
    // for sent() with no audio side running. commands_ is optional because its receiver exists
    // only from here on, and because a test can then close the channel with reset().
    perform_fx::FxChannels fx = perform_fx::make_fx_channels();
    state().services.fx_command_tx = std::move(fx.command_sender);
    commands_.emplace(std::move(fx.command_receiver));
  }

  app::AppState& state() { return fixture_.state(); }

  app::handlers::KeyDisposition press(std::string_view key, KeyEventKind kind = KeyEventKind::Press) {
    return try_perform_binding_trigger(state(), key, kind);
  }
  // Goes through the general key release handling instead of the PERFORM handler, and takes a
  // single character, so the F5 binding cannot be released with it.
  void release(char32_t c) {
    app::handle_key_release(state(), term::KeyEvent{term::KeyCode::character(c), term::KeyModifiers::None,
                                                    KeyEventKind::Release});
  }

  // Empties the queue without waiting for more: a second call returns only what was sent since the
  // first. It dereferences commands_, so it must not be called after commands_.reset().
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto command = commands_->try_recv()) out.push_back(perform_fx::describe(*command));
    return out;
  }
  // Renders each event as its name, a space and its properties as JSON. The ordered object keeps
  // the properties in the order they came, so tests can compare whole strings, and user_id is
  // dropped so that expected strings need not carry it.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& event : analytics_.take_tracks()) {
      nlohmann::ordered_json props = nlohmann::ordered_json::object();
      for (const auto& [key, value] : event.properties()) {
        if (key != "user_id") props[key] = value;
      }
      out.push_back(event.name() + " " + props.dump());
    }
    return out;
  }

  test_support::AnalyticsRecorder analytics_;
  test_support::AppStateFixture fixture_;
  std::optional<perform_fx::FxCommandReceiver> commands_;
};

// Three ways to find no binding: a key the bank does not hold, an active profile id that matches
// no profile, and no profiles at all.
TEST_F(PerformPress, WithoutABindingNothingIsTakenOrSent) {
  EXPECT_FALSE(press("q").is_consumed());
  state().ui.settings.perform_fx.active_profile_id = "gone";
  EXPECT_FALSE(press("x").is_consumed());
  state().ui.settings.perform_fx.profiles.clear();
  EXPECT_FALSE(press("x").is_consumed());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(state().ui.held_fx_keys.empty());
}

TEST_F(PerformPress, APressTriggersAt120BpmWithoutAMasterLoop) {
  ASSERT_TRUE(press("x").is_consumed());
  // At 120 BPM a beat takes 0.5 s and a bar of four beats 2 s; 176400 equals 2 x 44100 x 2, which
  // is 2 s of 44.1 kHz stereo with both channels counted.
  EXPECT_EQ(sent(), (std::vector<std::string>{"Trigger preset=build_gate delay=none division_samples=176400 "
                                              "capture_samples=176400 attack_ms=50 release_ms=80"}));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(perform_effect_triggered {"preset_id":"build_gate","key":"x","division":"1 Bar",)"
                          R"("quantized":false,"engagement":"Intelligent","bank":"A"})"}));
  EXPECT_EQ(state().ui.active_fx.at("x"), "build_gate");
  // The entry exists as soon as the key goes down, but not latched: whether the press was a tap is
  // settled at the release.
  ASSERT_NE(state().ui.held_fx_keys.find("x"), nullptr);
  EXPECT_FALSE(state().ui.held_fx_keys.find("x")->latched);
}

TEST_F(PerformPress, TheActiveBankDecidesTheBinding) {
  // The bank in the settings and the flag in the ui state are set together, so that both say bank
  // B.
  state().ui.settings.perform_fx.active_bank = perform_fx::FxBank::B;
  state().ui.fx_bank_b = true;
  ASSERT_TRUE(press("x").is_consumed());
  const std::vector<std::string> commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0].starts_with("Trigger preset=soft_duck")) << commands[0];
  EXPECT_NE(events().at(0).find(R"("bank":"B")"), std::string::npos);
}

TEST_F(PerformPress, ATapLatchesAndTheNextPressReleases) {
  press("x");
  // 100 ms counts as a tap, so the release latches the effect and sends no Release for it. A hold
  // of 300 ms, as in the next test, ends with the key.
  fixture_.fake_clock()->advance(100ms);
  release(U'x');
  ASSERT_TRUE(state().ui.held_fx_keys.find("x")->latched);
  (void)sent();
  (void)events();
  ASSERT_TRUE(press("x").is_consumed());
  EXPECT_EQ(sent(), (std::vector<std::string>{"Release preset=build_gate"}));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(perform_effect_released {"preset_id":"build_gate","key":"x","bank":"A"})"}));
  EXPECT_EQ(state().ui.held_fx_keys.find("x"), nullptr);
  EXPECT_FALSE(state().ui.active_fx.contains("x"));
}

TEST_F(PerformPress, ALongHoldIsReleasedWhenTheKeyComesUp) {
  press("x");
  fixture_.fake_clock()->advance(300ms);
  release(U'x');
  EXPECT_EQ(sent().back(), "Release preset=build_gate");
  EXPECT_EQ(state().ui.held_fx_keys.find("x"), nullptr);
}

TEST_F(PerformPress, RepeatsOfAHeldKeyChangeNothing) {
  press("x");
  const auto pressed_at = state().ui.held_fx_keys.find("x")->pressed_at;
  (void)sent();
  (void)events();
  fixture_.fake_clock()->advance(200ms);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(press("x", KeyEventKind::Repeat).is_consumed());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(events().empty());
  // Had the repeats at 200 ms moved pressed_at, the release at 300 ms would measure only 100 ms,
  // which counts as a tap, and the effect would latch instead of ending.
  EXPECT_EQ(state().ui.held_fx_keys.find("x")->pressed_at, pressed_at);
  // So a hold of 300 ms in all is a hold, not a tap.
  fixture_.fake_clock()->advance(100ms);
  release(U'x');
  EXPECT_EQ(sent(), (std::vector<std::string>{"Release preset=build_gate"}));
  // A repeat of an unbound key is not taken.
  EXPECT_FALSE(press("w", KeyEventKind::Repeat).is_consumed());
}

// This is what a terminal that reports a held key as further presses would deliver: no release
// comes between the two, and a hold binding answers each with a command.
TEST_F(PerformPress, ARepeatSentAsAPressRestartsTheEffect) {
  press("h");
  press("h");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(PerformPress, ToggleStartsAndStopsOnPressesOnly) {
  press("t");
  // For a toggle binding the release sends nothing and keeps the entry; the Release in the list
  // below comes from the second press.
  release(U't');
  ASSERT_NE(state().ui.held_fx_keys.find("t"), nullptr);
  press("t");
  EXPECT_EQ(sent(), (std::vector<std::string>{"Trigger preset=vinyl_sim delay=none division_samples=176400 "
                                              "capture_samples=176400 attack_ms=50 release_ms=80",
                                              "Release preset=vinyl_sim"}));
}

TEST_F(PerformPress, ThePerformQuantizeModeOverridesTheBindingsButNeedsAPlayingLoop) {
  // The x binding itself asks for no quantizing, so this mode is the only request to wait.
  state().ui.fx_quantize = perform_fx::FxQuantize::NextGrid;
  press("x");  // no loop plays: at once
  EXPECT_NE(sent().at(0).find("delay=none"), std::string::npos);
  EXPECT_NE(events().at(0).find(R"("quantized":false)"), std::string::npos);
}

TEST_F(PerformPress, FunctionKeysAndCustomIdsArePassedAsBound) {
  ASSERT_TRUE(press("F5").is_consumed());
  // The space after the id makes this a check of the whole id: a longer one with the same start
  // would not match.
  EXPECT_TRUE(sent().at(0).starts_with("Trigger preset=custom_classic_dub_siren_3 "));
}

TEST_F(PerformPress, AnIdTooLongToSendIsNotSentButBookkept) {
  ASSERT_TRUE(press("l").is_consumed());
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(events().size(), 1u);
  // So active_fx can name an effect for which no command went out.
  EXPECT_TRUE(state().ui.active_fx.contains("l"));
}

TEST_F(PerformPress, ASendToAClosedChannelStillKeepsTheBookkeeping) {
  commands_.reset();  // the audio side has gone
  ASSERT_TRUE(press("x").is_consumed());
  EXPECT_EQ(events().size(), 1u);
  EXPECT_TRUE(state().ui.active_fx.contains("x"));
}

TEST_F(PerformPress, KillAllSendsClearsAndCountsTheActiveEffects) {
  press("x");
  press("t");
  // One effect is pending beside the two active ones, so the expected count of 2, not 3, shows
  // that pending effects are left out.
  state().ui.fx_status = perform_fx::FxStatus{.active = {{"build_gate", 1.0f, 0}, {"vinyl_sim", 0.5f, 0}},
                                              .pending = {{"stutter", 10}}};
  (void)sent();
  (void)events();
  app::handlers::kill_all_fx(state());
  EXPECT_EQ(sent(), (std::vector<std::string>{"KillAll"}));
  EXPECT_EQ(events(), (std::vector<std::string>{R"(perform_fx_killed {"active_count":2})"}));
  EXPECT_TRUE(state().ui.held_fx_keys.empty());
  EXPECT_TRUE(state().ui.active_fx.empty());
}

}  // namespace
