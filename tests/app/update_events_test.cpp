/*
 * Checks how the outcome of an update job reaches the app state, using real channels but no real
 * job. A test gives ProgramUpdateStarter functions that return the receiving end of a channel and
 * sends the events itself. Starting a job stores that receiver in the starter, and a later call of
 * handle_update_event polls it without waiting and turns the first event into the update status
 * and sometimes a status line. The receiver stays while nothing has come and is dropped after one
 * event or once its sender is gone.
 */
#include "app/update_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"

namespace {

using E = update::UpdateEvent;
using U = app::UpdateStatus;
using app::update_events::ProgramUpdateStarter;

// The program's starter in the state, holding `rx` as the receiver of the
// job it started.
std::shared_ptr<ProgramUpdateStarter> with_receiver(app::AppState& state, update::UpdateReceiver rx) {
  // The shared pointer lets the lambda be copied although the receiver is moved into it. The
  // receiver is handed out by the first call, so a starter made here is good for one start only.
  auto shared = std::make_shared<update::UpdateReceiver>(std::move(rx));
  auto starter = std::make_shared<ProgramUpdateStarter>([shared] { return std::move(*shared); });
  state.ui.update_starter = starter;
  // The tests also start a check when they go on to send the result of an update: the handler goes
  // by the event, not by the kind of job that was started.
  starter->start_check(state.ui);
  return starter;
}

TEST(update_events, TheFirstEventSetsTheStatus) {
  struct Case {
    std::string name;
    E event;
    U status;
    std::string status_line;  // empty: unchanged
  };
  // The status keeps the version as it was published, while the status line evens out the prefix:
  // "vv0.17.0" stays so in the status but reads "v0.17.0" in the line.
  const std::vector<Case> cases = {
      {"newer", E{E::CheckComplete{{"0.16.0", "0.17.0", true}}}, U{U::Available{"0.17.0"}}, ""},
      // The flag decides, whatever the text.
      {"not newer", E{E::CheckComplete{{"0.16.0", "0.17.0", false}}}, U{U::UpToDate{}}, ""},
      {"check failed", E{E::CheckFailed{"Failed to fetch release info"}}, U{U::Error{"Failed to fetch release info"}},
       ""},
      {"updated", E{E::UpdateComplete{"0.17.0"}}, U{U::Updated{"0.17.0"}},
       "Updated to v0.17.0! Restart to use new version."},
      {"updated, published with a v", E{E::UpdateComplete{"vv0.17.0"}}, U{U::Updated{"vv0.17.0"}},
       "Updated to v0.17.0! Restart to use new version."},
      // Nothing newer was found: nothing was installed.
      {"already the latest", E{E::UpdateComplete{"0.16.0"}}, U{U::UpToDate{}},
       "Already running the latest version (v0.16.0)"},
      {"update failed", E{E::UpdateFailed{"Download failed"}}, U{U::Error{"Download failed"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::AppStateFixture fixture;
    app::AppState& state = fixture.state();
    state.ui.status = "before";
    state.ui.update_status.value = U::Checking{};
    auto [tx, rx] = core::channel<E>();
    auto starter = with_receiver(state, std::move(rx));
    app::update_events::handle_update_event(state);  // nothing yet
    EXPECT_TRUE(state.ui.update_status.is<U::Checking>());
    // An empty channel whose sender still lives means the job is running, so the receiver must
    // survive the poll.
    ASSERT_TRUE(starter->receiver());

    tx.send(c.event);
    // Both events are waiting before the next poll. If the handler drained the channel, or kept
    // the receiver, this error would replace the expected status now or at the last call below.
    tx.send(E{E::CheckFailed{"a second event is never read"}});
    app::update_events::handle_update_event(state);
    EXPECT_EQ(state.ui.update_status, c.status);
    EXPECT_EQ(state.ui.status, c.status_line.empty() ? "before" : c.status_line);
    EXPECT_FALSE(starter->receiver());
    app::update_events::handle_update_event(state);
    EXPECT_EQ(state.ui.update_status, c.status);
  }
}

TEST(update_events, AJobThatEndedWithoutItsEventIsAnError) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.update_status.value = U::Updating{};
  // Declared outside the block so that the starter outlives the sender, which is destroyed at the
  // closing brace. The handler then finds a closed channel without an event.
  std::shared_ptr<app::update_events::ProgramUpdateStarter> starter;
  {
    auto [tx, rx] = core::channel<E>();
    starter = with_receiver(state, std::move(rx));
  }
  app::update_events::handle_update_event(state);
  EXPECT_EQ(state.ui.update_status, (U{U::Error{"Update stopped without a result"}}));
  EXPECT_FALSE(starter->receiver());
}

}  // namespace

namespace {

TEST(update_events, EachStartReplacesTheReceiverOfTheJobBefore) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  std::vector<std::string> started;
  std::vector<update::UpdateSender> senders;
  // Builds a start function that logs its name and keeps the sender alive; a sender destroyed here
  // would look like a job that had died. `what` is captured by value because the parameter is gone
  // by the time the function is called.
  const auto spawn = [&](std::string what) {
    return [&, what] {
      started.push_back(what);
      auto [tx, rx] = core::channel<E>();
      senders.push_back(std::move(tx));
      // A structured binding is not moved implicitly on return, so the move has to be written out.
      return std::move(rx);
    };
  };
  auto starter = std::make_shared<ProgramUpdateStarter>(spawn("check"), spawn("update"));
  state.ui.update_starter = starter;
  starter->start_check(state.ui);
  starter->start_self_update(state.ui, "0.17.0");
  EXPECT_EQ(started, (std::vector<std::string>{"check", "update"}));
  // The check's receiver is gone: its late event reaches nobody.
  EXPECT_FALSE(senders[0].send(E{E::CheckFailed{"late"}}));
  // A successful send shows that the second start put its own receiver in place.
  EXPECT_TRUE(senders[1].send(E{E::UpdateComplete{"0.17.0"}}));
  app::update_events::handle_update_event(state);
  EXPECT_EQ(state.ui.update_status, (U{U::Updated{"0.17.0"}}));
}

}  // namespace
