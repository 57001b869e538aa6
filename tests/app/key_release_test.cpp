/*
 * Checks what a key release does to an effect that its key holds: release it, latch it or leave it
 * alone. A held entry and an active effect are stored under one key name, the release goes to
 * app::handle_key_release, and the test then looks at both maps, the command channel and the
 * recorded analytics. The fake clock supplies the holding time, so the threshold cases are exact
 * and nothing sleeps. The key names have a table of their own, because a release reaches its entry
 * only through the name made from its key code.
 */
#include "app/key_release.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "app/key_name.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using perform_fx::FxEngagement;

term::KeyEvent release_of(term::KeyCode code, term::KeyModifiers modifiers = term::KeyModifiers::None) {
  return term::KeyEvent{code, modifiers, term::KeyEventKind::Release};
}

// Letters are named in lower case, so a release finds its entry whether or not Shift is down at
// that moment. F1 and F2 get no name, while F3 and F12 do.
TEST(app_key_name, CharactersByLowerCaseAndFunctionKeysFromF3) {
  struct Case {
    std::string_view name;
    term::KeyCode code;
    // nullopt means that the key has no release name at all, which differs from a name that no
    // held entry uses.
    std::optional<std::string> expected;
  };
  using term::KeyCode;
  using term::KeyCodeKind;
  // U+0130 lower-cases to two code points, i followed by U+0307, so a mapping of one character to
  // one character fails that row.
  const std::vector<Case> cases = {
      {"lower case letter", KeyCode::character(U'a'), "a"},
      {"upper case letter", KeyCode::character(U'A'), "a"},
      {"digit", KeyCode::character(U'7'), "7"},
      {"punctuation", KeyCode::character(U';'), ";"},
      {"non-ASCII capital", KeyCode::character(U'Ä'), "ä"},
      {"Greek capital sigma", KeyCode::character(U'Σ'), "σ"},
      {"capital I with dot above: the full mapping", KeyCode::character(U'\u0130'), "i\u0307"},
      {"F1", KeyCode::function(1), std::nullopt},
      {"F2", KeyCode::function(2), std::nullopt},
      {"F3", KeyCode::function(3), "F3"},
      {"F12", KeyCode::function(12), "F12"},
      {"Enter", KeyCode::of(KeyCodeKind::Enter), std::nullopt},
      {"arrow", KeyCode::of(KeyCodeKind::Up), std::nullopt},
      {"Esc", KeyCode::of(KeyCodeKind::Esc), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::release_key_name(c.code), c.expected);
  }
}

// A held effect as the perform key layer leaves it after a press.
struct Held {
  // Serves as the key of both held_fx_keys and active_fx, so it has to be spelled as the release
  // name: "a" rather than "A".
  std::string key;
  FxEngagement mode;
  bool latched = false;
  // How far the fake clock moves between the press and the release.
  std::chrono::milliseconds held_for{0};
  std::optional<std::string> preset = "stutter";  // none: no active effect for the key
};

// What is left after the release and what it sent out. latched is also false when the entry is
// gone, so it tells something only together with entry_left.
struct Outcome {
  bool entry_left;
  bool latched;
  bool effect_left;
  std::vector<perform_fx::FxCommand> commands;
  std::vector<std::string> events;
};

// Owns the state, the analytics recorder and the receiving end of the effect commands for one
// release.
class Released {
 public:
  // Events recorded up to the end of identify are thrown away, so a later take_tracks returns only
  // those of the release.
  explicit Released(bool with_sender = true) {
    analytics::service::identify("user-1", "user@example.com");
    (void)analytics_.take();
    if (with_sender) {
      perform_fx::FxChannels fx = perform_fx::make_fx_channels();
      fixture_.state().services.fx_command_tx = std::move(fx.command_sender);
      // The receiver is kept as long as the rig: were it to die here with fx, the commands could
      // not be read back.
      commands_.emplace(std::move(fx.command_receiver));
    }
  }

  app::AppState& state() { return fixture_.state(); }

  Outcome release(const Held& held, const term::KeyEvent& event) {
    app::AppState& s = state();
    // The press time is read before the clock advances. In the other order each hold would measure
    // 0 ms and the threshold rows would lose their meaning.
    s.ui.held_fx_keys.put(held.key, {s.now(), held.latched, held.mode});
    if (held.preset) s.ui.active_fx[held.key] = *held.preset;
    fixture_.fake_clock()->advance(held.held_for);
    app::handle_key_release(s, event);

    Outcome out;
    // Looked up only after the handler has run, since the release may have removed the entry.
    const perform_fx::EngagementEntry* entry = s.ui.held_fx_keys.find(held.key);
    out.entry_left = entry != nullptr;
    out.latched = entry != nullptr && entry->latched;
    out.effect_left = s.ui.active_fx.contains(held.key);
    // A rig without a sender has no receiver either, and commands then stays empty.
    if (commands_) {
      while (auto c = commands_->try_recv()) out.commands.push_back(*c);
    }
    // Each event becomes one line of text, so a wrong name, preset, key or bank shows up in a
    // plain string comparison. at() throws when a property is absent, which fails the test as
    // well.
    for (const auto& event_sent : analytics_.take_tracks()) {
      const auto& p = event_sent.properties();
      out.events.push_back(fmt::format("{} preset_id={} key={} bank={}", event_sent.name(),
                                       p.at("preset_id").get<std::string>(), p.at("key").get<std::string>(),
                                       p.at("bank").get<std::string>()));
    }
    return out;
  }

 private:
  test_support::AnalyticsRecorder analytics_;
  test_support::AppStateFixture fixture_;
  std::optional<perform_fx::FxCommandReceiver> commands_;
};

// AlwaysHold releases at any duration, AlwaysToggle never does, and Intelligent depends on the
// time held and on the latch.
TEST(app_main_loop_release_rule, TheEngagementModeDecides) {
  using term::KeyCode;
  const perform_fx::FxCommand release_stutter = perform_fx::FxRelease{"stutter"};
  const std::string released_a = "perform_effect_released preset_id=stutter key=a bank=A";
  struct Case {
    std::string_view name;
    Held held;
    term::KeyEvent event;
    Outcome expected;
  };
  // The threshold is inclusive: held for 250 ms, the Intelligent effect is released, while at 249
  // ms the entry stays, turns latched and the effect plays on. The row that is already latched is
  // held for 2 s, far past the threshold, to show that the latch wins over the duration.
  const std::vector<Case> cases = {
      {"intelligent, held the threshold: released",
       {"a", FxEngagement::Intelligent, false, 250ms}, release_of(KeyCode::character(U'a')),
       {false, false, false, {release_stutter}, {released_a}}},
      {"intelligent, a tap: latched and still on",
       {"a", FxEngagement::Intelligent, false, 249ms}, release_of(KeyCode::character(U'a')),
       {true, true, true, {}, {}}},
      {"intelligent, already latched: nothing",
       {"a", FxEngagement::Intelligent, true, 2s}, release_of(KeyCode::character(U'a')),
       {true, true, true, {}, {}}},
      {"always hold, however short: released",
       {"a", FxEngagement::AlwaysHold, false, 0ms}, release_of(KeyCode::character(U'a')),
       {false, false, false, {release_stutter}, {released_a}}},
      {"always toggle: releases never end it",
       {"a", FxEngagement::AlwaysToggle, true, 2s}, release_of(KeyCode::character(U'a')),
       {true, true, true, {}, {}}},
      {"Shift held: released as the lower-case key",
       {"a", FxEngagement::AlwaysHold, false, 10ms}, release_of(KeyCode::character(U'A'), term::KeyModifiers::Shift),
       {false, false, false, {release_stutter}, {released_a}}},
      {"no active effect: the entry goes, nothing is sent",
       {"a", FxEngagement::AlwaysHold, false, 10ms, std::nullopt}, release_of(KeyCode::character(U'a')),
       {false, false, false, {}, {}}},
      {"another key: nothing",
       {"a", FxEngagement::AlwaysHold, false, 10ms}, release_of(KeyCode::character(U'b')),
       {true, false, true, {}, {}}},
      {"F2 is never a release key",
       {"F2", FxEngagement::AlwaysHold, false, 10ms}, release_of(KeyCode::function(2)),
       {true, false, true, {}, {}}},
      {"F3 is",
       {"F3", FxEngagement::AlwaysHold, false, 10ms}, release_of(KeyCode::function(3)),
       {false, false, false, {release_stutter}, {"perform_effect_released preset_id=stutter key=F3 bank=A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh rig, so no entry, clock time or event carries over from the row
    // before.
    Released rig;
    const Outcome got = rig.release(c.held, c.event);
    EXPECT_EQ(got.entry_left, c.expected.entry_left);
    EXPECT_EQ(got.latched, c.expected.latched);
    EXPECT_EQ(got.effect_left, c.expected.effect_left);
    EXPECT_EQ(got.commands, c.expected.commands);
    EXPECT_EQ(got.events, c.expected.events);
  }
}

// 100 ms would count as a tap under the 250 ms that the table relies on, so the entry can go only
// if the changed setting is read.
TEST(app_main_loop_release_rule, TheThresholdComesFromTheSettingsAndTheBankFromTheState) {
  Released rig;
  rig.state().ui.settings.perform_fx.default_threshold_ms = 100;
  rig.state().ui.fx_bank_b = true;
  const Outcome got = rig.release({"x", FxEngagement::Intelligent, false, 100ms},
                                  release_of(term::KeyCode::character(U'x')));
  EXPECT_FALSE(got.entry_left);
  EXPECT_EQ(got.events, std::vector<std::string>{"perform_effect_released preset_id=stutter key=x bank=B"});
}

// Clean-up and analytics do not depend on the command channel: the entry and the effect go and the
// event is recorded even with nobody to send to.
TEST(app_main_loop_release_rule, WithoutACommandSenderTheReleaseIsStillRecorded) {
  Released rig(/*with_sender=*/false);
  const Outcome got = rig.release({"a", FxEngagement::AlwaysHold}, release_of(term::KeyCode::character(U'a')));
  EXPECT_FALSE(got.entry_left);
  EXPECT_FALSE(got.effect_left);
  EXPECT_EQ(got.events, std::vector<std::string>{"perform_effect_released preset_id=stutter key=a bank=A"});
}

TEST(app_main_loop_release_rule, AFailedSendIsIgnored) {
  test_support::AppStateFixture fixture;
  app::AppState& s = fixture.state();
  {
    perform_fx::FxChannels fx = perform_fx::make_fx_channels();
    // Only the sender leaves fx. The receiver is destroyed with fx at the closing brace, so the
    // handler holds a sender whose other end is closed.
    s.services.fx_command_tx = std::move(fx.command_sender);
  }  // the audio side's receiver is gone
  s.ui.held_fx_keys.put("a", {s.now(), false, FxEngagement::AlwaysHold});
  s.ui.active_fx["a"] = "stutter";
  app::handle_key_release(s, release_of(term::KeyCode::character(U'a')));
  // Both maps are emptied although the send fails; otherwise the key would stay marked as held
  // with no later release to clear it.
  EXPECT_TRUE(s.ui.held_fx_keys.empty());
  EXPECT_TRUE(s.ui.active_fx.empty());
}

}  // namespace
