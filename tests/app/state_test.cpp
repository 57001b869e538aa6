/*
 * Checks the rules of the interface state: its first values, the texts of confirm dialogs, the
 * length shown for a bounce, the life of a notification, and what happens when the state is
 * destroyed or released. Tests that need a whole state take it from an AppStateFixture with a fake
 * clock that they can advance; the others call the text and time functions directly, mostly with
 * tables of cases. Opening a confirm dialog ties several parts together: it stores the action,
 * builds its texts and moves the location.
 */
#include "app/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using A = app::PendingAction;

TEST(app_state, InitialValuesThatAreNotZero) {
  test_support::AppStateFixture fixture;
  const app::AppState& state = fixture.state();
  const app::AppUiState& ui = state.ui;
  EXPECT_EQ(ui.tab, app::AppTab::Create);
  EXPECT_TRUE(ui.midi_show_mappings);
  EXPECT_EQ(ui.bounce_options, (app::BounceOptions{true, false, true, true, false}));
  for (const app::ChannelRgb& colour : ui.bounce_channel_colors) EXPECT_EQ(colour, (app::ChannelRgb{60, 70, 85}));
  EXPECT_EQ(ui.bounce_sample_rate, 44'100u);
  // Holds exactly because the fake clock has not been advanced since the state was made.
  EXPECT_EQ(ui.levels_refreshed_at, fixture.fake_clock()->now());
  EXPECT_EQ(state.location.current().path(), "/pads/0");
  EXPECT_TRUE(state.location.history().empty());
  EXPECT_EQ(ui.quantize_params, loops::QuantizeParams{});
}

TEST(app_state, EveryConfirmTextComesFromOneBuilder) {
  using Screen = app::ConfirmOpener::Screen;
  struct Case {
    A action;
    app::ConfirmOpener opener;
    app::ConfirmModal expected;
  };
  // Actions count from 0 and the texts from 1: channel 2 is shown as 3 and loop 4 as 5. Track
  // index 9 is shown as Track 0. ResetChannel gets other texts when it is opened from the channel
  // detail screen. A missing project name reads "Untitled", and quotes inside a name are kept as
  // they are.
  const std::vector<Case> cases = {
      {A::ResetChannel{2}, {}, {"Reset Channel", "Reset channel 3 to defaults?", "Reset", "Cancel"}},
      {A::ResetChannel{9},
       {Screen::ChannelDetail, std::nullopt},
       {"Clear Track", "This will remove the sample and reset all settings for Track 0. This cannot be undone.",
        "Clear Track", "Keep"}},
      {A::ShortenLoop{0}, {}, {"Shorten Loop", "Cut loop in half?", "Shorten", "Cancel"}},
      {A::ClearLoop{4}, {}, {"Clear Loop", "Clear all events from Loop 5?", "Clear", "Cancel"}},
      {A::ClearTracks{4, std::nullopt}, {}, {"Clear Loop", "Clear ALL events from loop 5?", "Clear", "Cancel"}},
      {A::ClearTracks{4, 9}, {}, {"Clear Track", "Clear Track 0 from loop 5?", "Clear", "Cancel"}},
      {A::ClearScene{1}, {}, {"Clear Scene", "Clear scene 2?", "Clear", "Cancel"}},
      {A::CancelBounce{}, {}, {"Cancel Bounce", "Stop the current bounce operation?", "Cancel Bounce", "Continue"}},
      {A::Quit{}, {}, {"Quit", "Are you sure you want to quit?", "Quit", "Back"}},
      {A::FactoryReset{},
       {},
       {"Factory Reset", "Reset all settings and data? This cannot be undone.", "Reset", "Cancel"}},
      {A::NewProject{}, {}, {"New Project", "Discard unsaved changes to \"Untitled\"?", "Discard", "Cancel"}},
      {A::LoadProject{"/p/b.velko"},
       {Screen::Other, "Beat \"one\""},
       {"Load Project", "Discard unsaved changes to \"Beat \"one\"\"?", "Discard", "Cancel"}},
      {A::OverwriteProject{"demo"},
       {},
       {"Overwrite Project", "A project named \"demo\" already exists. Overwrite it?", "Overwrite", "Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.debug_text());
    const app::ConfirmModal got = app::confirm_texts(c.action, c.opener);
    EXPECT_EQ(got, c.expected);
    // The dialog opens with the confirming answer not selected.
    EXPECT_FALSE(got.confirm_selected);
  }
}

TEST(app_state, OpeningAConfirmDialogStoresTheActionAndTextsAndNavigates) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.project_name = "demo";
  app::open_confirm_dialog(state, A::LoadProject{"/p/other.velko"});
  ASSERT_TRUE(state.ui.pending_action);
  EXPECT_EQ(*state.ui.pending_action, A(A::LoadProject{"/p/other.velko"}));
  ASSERT_TRUE(state.ui.confirm_modal);
  EXPECT_EQ(state.ui.confirm_modal->message, "Discard unsaved changes to \"demo\"?");
  EXPECT_EQ(state.location.current().path(), "/confirm");
  // The screen left behind is kept in the history, so that back() can return to it.
  EXPECT_EQ(state.location.history().size(), 1u);

  // A dialog opened after a cancelled one holds only the new action.
  state.ui.confirm_modal.reset();
  state.location.back();
  app::open_confirm_dialog(state, A::ResetChannel{0}, app::ConfirmOpener::Screen::ChannelDetail);
  EXPECT_EQ(*state.ui.pending_action, A(A::ResetChannel{0}));
  EXPECT_EQ(state.ui.confirm_modal->title, "Clear Track");
}

TEST(app_state, BounceDurationIsMinutesAndTwoDigitSeconds) {
  struct Case {
    std::string_view name;
    std::vector<app::BouncePlanEntry> scenes;
    std::optional<std::uint32_t> rate;
    std::string_view expected;
  };
  // Frames are summed, divided by the rate and cut to whole seconds: 44,099 frames at 44,100 give
  // 0 seconds, and 30 + 45 seconds give 1:15. With no rate or a rate of 0, 44,100 is used, so
  // there is no division by zero. Minutes do not roll over into hours: 3,600 seconds read 60:00.
  const std::vector<Case> cases = {
      {"nothing", {}, 48'000, "0:00"},
      {"just under a second", {{0, 44'099, 1}}, std::nullopt, "0:00"},
      {"no player: 44,100 per second", {{0, 44'100 * 61, 1}}, std::nullopt, "1:01"},
      {"summed scenes", {{0, 48'000 * 30, 2}, {1, 48'000 * 45, 1}}, 48'000, "1:15"},
      {"a rate of 0 counts as none", {{0, 44'100 * 5, 1}}, 0, "0:05"},
      {"long", {{0, 44'100ull * 3600, 1}}, 44'100, "60:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::duration_text(c.scenes, c.rate), c.expected);
  }
}

TEST(app_state, TheBounceDialogTakesItsOptionsFromTheSettings) {
  settings::BounceConfig bounce;
  // export_master and export_wav are not set here, so the checks below expect both to be on by
  // default.
  bounce.export_channels = true;
  bounce.generate_video = true;
  bounce.open_folder_after = false;
  app::BounceModalState modal;
  modal.copy_options_from(bounce);
  EXPECT_TRUE(modal.export_master);
  EXPECT_TRUE(modal.export_channels);
  EXPECT_TRUE(modal.export_wav);
  EXPECT_TRUE(modal.generate_video);
  EXPECT_FALSE(modal.open_folder_after);
}

TEST(app_state, ANotificationExpiresWhenItsDurationHasPassed) {
  const auto shown = std::chrono::steady_clock::time_point(100h);
  struct Case {
    std::string_view name;
    app::NotificationDuration duration;
    std::chrono::nanoseconds after;
    bool expired;
    float progress;
  };
  // Progress is the elapsed time over the duration, held between 0 and 1: 1 s of 2 s gives 0.5,
  // and 10 s gives 1. The notification expires once the elapsed time reaches the duration, so {1,
  // 500'000'000}, which is 1.5 seconds, is still shown at 1,499,999,999 ns.
  const std::vector<Case> cases = {
      {"at once", app::NotificationDuration::of_seconds(2), 0ns, false, 0.0f},
      {"half-way", app::NotificationDuration::of_seconds(2), 1s, false, 0.5f},
      {"a nanosecond short", {1, 500'000'000}, 1'499'999'999ns, false, 1.499'999'999f / 1.5f},
      {"exactly the duration", {1, 500'000'000}, 1500ms, true, 1.0f},
      {"long after", app::NotificationDuration::of_seconds(2), 10s, true, 1.0f},
      {"the clock before the instant", app::NotificationDuration::of_seconds(2), -5s, false, 0.0f},
      {"until replaced", app::NotificationDuration::until_replaced(), 1'000'000h, false, 0.0f},
      {"zero duration", {}, 0ns, true, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::Notification n{"Saved", shown, c.duration};
    EXPECT_EQ(n.expired(shown + c.after), c.expired);
    // The progress cannot show the missing nanosecond: as a float, 1.499'999'999 rounds to 1.5. It
    // is expired() that tells that case from the full duration.
    EXPECT_NEAR(n.progress(shown + c.after), c.progress, 1e-6);
  }
}

TEST(app_state, SettingTheNotificationReplacesAllThreeFields) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.set_notification("first", state.now(), app::NotificationDuration::of_seconds(4));
  // The clock moves so that the two start times differ. The first notification still has 1 second
  // left and must pass on neither its start nor its 4 seconds.
  fixture.fake_clock()->advance(3s);
  state.ui.set_notification("second", state.now(), app::NotificationDuration::of_seconds(2));
  EXPECT_EQ(*state.ui.notification,
            (app::Notification{"second", fixture.fake_clock()->now(), app::NotificationDuration::of_seconds(2)}));
}

TEST(app_state, DestroyingTheStateClosesTheChannelEndsItHolds) {
  // The other end of each channel stays outside the fixture, because it is what shows whether the
  // state's end is still there.
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  auto [video_tx, video_rx] = core::channel<std::string>();
  {
    test_support::AppStateFixture fixture;
    fixture.state().services.fx_command_tx = std::move(fx.command_sender);
    fixture.state().ui.video_result_rx = std::move(video_rx);
    // Empty means the sender still exists and nothing was sent; Disconnected, after the block,
    // means it is gone. For the video channel the state holds the receiver, so send() itself turns
    // from true to false.
    EXPECT_EQ(fx.command_receiver.try_recv().error(), audio::engine::ChannelRecvError::Empty);
    EXPECT_TRUE(video_tx.send("still open"));
  }
  EXPECT_EQ(fx.command_receiver.try_recv().error(), audio::engine::ChannelRecvError::Disconnected);
  EXPECT_FALSE(video_tx.send("closed"));
}

TEST(app_state, ReleasingTheInterfaceStateReturnsItToItsInitialValues) {
  test_support::AppStateFixture fixture;
  app::AppUiState& ui = fixture.state().ui;
  // Each field is first moved off its initial value, since the checks would otherwise pass without
  // release() doing anything.
  ui.should_quit = true;
  ui.bounce_modal.emplace();
  ui.tab = app::AppTab::Midi;
  ui.release();
  EXPECT_FALSE(ui.should_quit);
  EXPECT_FALSE(ui.bounce_modal);
  EXPECT_EQ(ui.tab, app::AppTab::Create);
}

}  // namespace
