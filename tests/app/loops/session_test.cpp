// The loops and scenes across the program's life: the assembly's manager,
// the scheduler start with and without an output, the restore and snapshot
// of a session, the milestone flag, and the loop manager's last message when
// the services are released.
#include "app/loops/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <variant>

#include "app/transport_fixture.hpp"
#include "core/notifier.hpp"
#include "core/panic.hpp"
#include "logging/capture.hpp"
#include "playback/fakes.hpp"
#include "playback/service.hpp"
#include "settings/config.hpp"
#include "state/persistence.hpp"

namespace {

using namespace std::chrono_literals;
using loops::LoopState;
using loops_test::hit;
using ::testing::ElementsAre;

// Follows the loop services from assembly to teardown: the manager is made for an output, the
// scheduler start connects its bridge and leaves a trigger receiver in the services, and that
// receiver can be taken once. Restore and snapshot then carry loops and scenes between the
// services and a saved session. Most tests use the fixture's services, whose playback has no
// output; this helper builds a playback service with a fake player where an output is needed. The
// teardown test holds the far ends of both channels outside the services to see what their release
// does.
std::unique_ptr<playback::PlaybackService> playback_with_fake_player() {
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = playback::shipping_decode_function();
  deps.make_player = [] {
    return core::Result<std::unique_ptr<audio::player::AudioPlayer>>(std::make_unique<playback_test::FakePlayer>());
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = 1 << 20;
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

class app_loops_session : public transport_test::TransportFixture {};

// The same function is asked twice: the fixture's playback has no output and gives the fallback of
// 44,100, the fake player gives its own 48,000. The bridge stays unconnected until the scheduler
// is started.
TEST_F(app_loops_session, the_assembly_manager_runs_at_the_outputs_rate_or_the_fallback) {
  const loops::LoopManager fallback = app::loops::make_loop_manager(clock, *state().services.playback);
  EXPECT_EQ(fallback.sample_rate(), 44'100u);
  const auto with_player = playback_with_fake_player();
  const loops::LoopManager at_output = app::loops::make_loop_manager(clock, *with_player);
  EXPECT_EQ(at_output.sample_rate(), 48'000u);
  EXPECT_FALSE(at_output.bridge().is_connected());
}

TEST_F(app_loops_session, without_an_output_the_scheduler_runs_on_a_counter_that_never_moves) {
  logging::CaptureSink logs;
  // A new manager has an unconnected bridge, so the Register sent below can arrive only through
  // the connection that start_scheduler makes.
  state().services.loops = loops::LoopManager(clock, transport_test::kRate);
  auto thread = app::loops::start_scheduler(state().services);
  ASSERT_TRUE(thread) << thread.error().full_message();
  EXPECT_TRUE(logs.has(logging::Level::Warn, "No audio player available for loop scheduler, using fallback tracker"));
  ASSERT_TRUE(state().services.loop_trigger_rx);

  // A loop registered through the bridge sends its hit at 0 at once, with
  // the counter at 0.
  core::Receiver<loops::LoopTriggerCommand> triggers = app::loops::take_loop_trigger_receiver(state().services);
  // Taking the receiver moves it out of the services, which is why it can be taken just once.
  EXPECT_FALSE(state().services.loop_trigger_rx);
  auto notifier = std::make_shared<core::Notifier>();
  // Attached before the loop is registered, so the arrival of the first command is sure to wake
  // the wait below.
  triggers.attach(notifier);
  state().services.loops.bridge().send(
      {loops::SchedulerUpdate::Register{loops::share_events({hit(2, 0), hit(3, 10)}), 4, 1'000, std::nullopt}});
  // Bounds the wait: if no command comes, the loop ends after ten seconds and the check on first
  // fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<loops::LoopTriggerCommand> first;
  // A wake-up is no proof of a command, so the receiver is tried after each one and the wait goes
  // on if it was empty.
  while (!first && notifier->wait_until(deadline)) {
    if (auto command = triggers.try_recv()) first = std::move(*command);
  }
  ASSERT_TRUE(first);
  // The hit at 0 is due although the counter stands still. The one at frame 10 would need the
  // counter to move.
  EXPECT_EQ(*first, (loops::LoopTriggerCommand{loops::LoopTriggerCommand::Event{4, 2, 127, std::nullopt}}));
}

TEST_F(app_loops_session, a_scheduler_that_cannot_start_changes_nothing) {
  // Throws what std::jthread throws when the system has no thread to give. The return type has to
  // be written out, since the body never returns a value from which it could be deduced.
  const core::ThreadStarter failing = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  state().services.loops = loops::LoopManager(clock, transport_test::kRate);
  auto thread = app::loops::start_scheduler(state().services, failing);
  ASSERT_FALSE(thread);
  EXPECT_EQ(thread.error().message(), "Failed to spawn scheduler thread");
  // Neither half of the start may remain: a connected bridge would collect updates that no thread
  // reads, and a stored receiver would wait for triggers that never come.
  EXPECT_FALSE(state().services.loops.bridge().is_connected());
  EXPECT_FALSE(state().services.loop_trigger_rx);
}

// No scheduler was started here, so the services hold no receiver and a single call already meets
// the state that a second take would find.
TEST_F(app_loops_session, a_second_take_of_the_trigger_receiver_is_a_broken_invariant) {
  // The panic's message is what the crash report would carry.
  EXPECT_DEATH(
      {
        std::set_terminate([] {
          if (const auto panic = core::take_pending_panic()) std::fputs(panic->message.c_str(), stderr);
          std::abort();
        });
        (void)app::loops::take_loop_trigger_receiver(state().services);
      },
      "loop trigger receiver already taken");
}

// A loop saved as playing comes back cued, because nothing runs until the transport starts; a
// stopped one stays stopped. The next snapshot therefore writes Cued for slot 0, while events,
// length, loop source and scenes are the same as before.
TEST_F(app_loops_session, a_restored_session_comes_back_cued_or_stopped_and_saves_as_it_came) {
  state::SessionState session;
  session.loops = state::default_loops();
  session.loops[0].events = {hit(0, 0), hit(0, 22'050)};
  session.loops[0].duration_samples = 44'100;
  session.loops[0].state = state::SavedLoopState::Playing;
  session.loops[1].events = {hit(3, 100)};
  session.loops[1].duration_samples = 10'000;
  session.loops[1].state = state::SavedLoopState::Stopped;
  session.session_loop_source = 0;
  session.scenes[2].loop_mask[1] = true;
  session.scenes[2].name = "verse";
  session.scenes[2].repeats = 4;
  session.scenes[2].after_behavior = scenes::SceneAfterBehavior::Stop;

  app::loops::restore_loops_and_scenes(state().services, session);
  EXPECT_TRUE(slot_state(0).is<LoopState::Cued>());
  EXPECT_TRUE(slot_state(1).is<LoopState::Stopped>());
  EXPECT_EQ(manager().master_slot(), 0u);
  EXPECT_TRUE(scene_manager().scenes[2].state.is<scenes::SceneRunState::Stopped>());
  EXPECT_FALSE(scene_manager().active_scene);

  state::SessionState saved;
  app::loops::snapshot_loops_and_scenes(state().services, saved);
  // Empty slots are saved too, so a slot's place in the list remains its number.
  ASSERT_EQ(saved.loops.size(), 10u);
  EXPECT_EQ(saved.loops[0].state, state::SavedLoopState::Cued);
  EXPECT_EQ(saved.loops[0].events, session.loops[0].events);
  EXPECT_EQ(saved.loops[1].events, session.loops[1].events);
  EXPECT_EQ(saved.loops[1].duration_samples, 10'000u);
  EXPECT_EQ(saved.loops[1].state, state::SavedLoopState::Stopped);
  EXPECT_EQ(saved.session_loop_source, 0u);
  EXPECT_EQ(saved.scenes, session.scenes);
}

// The scenes of an older file, through the session reader, the restore, the
// snapshot and the session writer.
TEST_F(app_loops_session, older_scenes_come_back_as_play_next_with_their_repeats_and_save_without_auto_advance) {
  logging::CaptureSink logs;
  const std::string mask = "[true,false,false,false,false,false,false,false,false,false]";
  // Doubled braces are literal ones for fmt, and {0} puts the same mask into both scenes. The
  // first scene has auto_advance next to repeats and Stop; the second has a behavior that does not
  // exist.
  const std::string text = fmt::format(
      R"({{"scenes":[{{"loop_mask":{0},"auto_advance":4,"repeats":1,"after_behavior":"Stop"}},)"
      R"({{"loop_mask":{0},"after_behavior":"Sideways"}}]}})",
      mask);
  auto session = state::session_state_from_json(text);
  ASSERT_TRUE(session) << session.error().full_message();
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "Sideways"));

  app::loops::restore_loops_and_scenes(state().services, *session);
  state::SessionState saved;
  app::loops::snapshot_loops_and_scenes(state().services, saved);
  auto written = state::session_state_to_json(saved);
  ASSERT_TRUE(written);
  const auto document = nlohmann::json::parse(*written);
  ASSERT_EQ(document["scenes"].size(), 10u);
  // The old auto_advance of 4 wins over the repeats of 1 and also turns Stop into PlayNextScene.
  EXPECT_EQ(document["scenes"][0]["repeats"], 4);
  EXPECT_EQ(document["scenes"][0]["after_behavior"], "PlayNextScene");
  EXPECT_FALSE(document["scenes"][0].contains("auto_advance"));
  // The unknown behavior costs a warning and falls back to PlayNextScene; the session still loads.
  EXPECT_EQ(document["scenes"][1]["after_behavior"], "PlayNextScene");
  // The text held two scenes. The list is filled up to ten, and the added ones have no loop in
  // their mask.
  EXPECT_EQ(document["scenes"][2]["loop_mask"], nlohmann::json::parse("[false,false,false,false,false,false,false,false,false,false]"));
}

TEST_F(app_loops_session, a_snapshot_without_a_master_has_no_loop_source) {
  state::SessionState saved;
  // A leftover source in the target must be cleared by the snapshot; if it merely skipped a
  // missing master, slot 3 would be saved as the source.
  saved.session_loop_source = 3;
  app::loops::snapshot_loops_and_scenes(state().services, saved);
  EXPECT_FALSE(saved.session_loop_source);
  EXPECT_EQ(saved.scenes.size(), 10u);
}

TEST_F(app_loops_session, the_first_loop_milestone_comes_from_the_settings) {
  settings::SettingsConfig config;
  config.analytics.first_loop_completed = true;
  app::loops::load_first_loop_milestone(config);
  EXPECT_TRUE(loops::FIRST_LOOP_MILESTONE_SENT.load());
  // The flag is global to the process, so loading has to write false as well as true; otherwise a
  // value set earlier would stick.
  config.analytics.first_loop_completed = false;
  app::loops::load_first_loop_milestone(config);
  EXPECT_FALSE(loops::FIRST_LOOP_MILESTONE_SENT.load());
}

// Releasing the services sends the loop-scheduler its Shutdown as the loop
// manager's final message and closes the main loop's trigger receiver.
TEST(app_loops_teardown, the_loop_manager_sends_shutdown_last_and_the_trigger_receiver_closes) {
  // Both channels are made outside the inner block, so the ends kept here outlive the services and
  // can be checked after their release.
  auto [update_sender, updates] = core::channel<loops::SchedulerUpdate>();
  auto [trigger_sender, trigger_receiver] = core::channel<loops::LoopTriggerCommand>();
  {
    test_support::AppStateFixture fixture;
    app::AppServices& services = fixture.state().services;
    services.loops.bridge().connect(update_sender);
    services.loop_trigger_rx = std::move(trigger_receiver);
    // The state is written straight into the slot, so no Register goes out. A playing slot also
    // shows that the release sends no separate stop for it: Shutdown is the whole list.
    services.loops.slots()[2].state =
        LoopState::Playing{0, std::chrono::steady_clock::now(), loops::share_events({hit(0, 0)}), 100, false};
    // The send succeeds while the services hold the receiver, so the failure after the block comes
    // from their release.
    EXPECT_TRUE(trigger_sender.send(loops::LoopTriggerCommand::CycleStart{2}));
  }
  std::vector<std::string> received;
  while (auto update = updates.try_recv()) received.push_back(loops_test::describe(*update));
  EXPECT_THAT(received, ElementsAre("Shutdown"));
  EXPECT_FALSE(trigger_sender.send(loops::LoopTriggerCommand::CycleStart{2}));
}

}  // namespace
