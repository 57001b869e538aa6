#include "app/update_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"

namespace {

using E = update::UpdateEvent;
using U = app::UpdateStatus;

TEST(update_events, TheFirstEventSetsTheStatus) {
  struct Case {
    std::string name;
    E event;
    U status;
    std::string status_line;  // empty: unchanged
  };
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
    state.ui.update_rx.emplace(std::move(rx));
    app::update_events::handle_update_event(state);  // nothing yet
    EXPECT_TRUE(state.ui.update_status.is<U::Checking>());
    ASSERT_TRUE(state.ui.update_rx);

    tx.send(c.event);
    tx.send(E{E::CheckFailed{"a second event is never read"}});
    app::update_events::handle_update_event(state);
    EXPECT_EQ(state.ui.update_status, c.status);
    EXPECT_EQ(state.ui.status, c.status_line.empty() ? "before" : c.status_line);
    EXPECT_FALSE(state.ui.update_rx);
    app::update_events::handle_update_event(state);
    EXPECT_EQ(state.ui.update_status, c.status);
  }
}

TEST(update_events, AJobThatEndedWithoutItsEventIsAnError) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.update_status.value = U::Updating{};
  {
    auto [tx, rx] = core::channel<E>();
    state.ui.update_rx.emplace(std::move(rx));
  }
  app::update_events::handle_update_event(state);
  EXPECT_EQ(state.ui.update_status, (U{U::Error{"Update stopped without a result"}}));
  EXPECT_FALSE(state.ui.update_rx);
}

}  // namespace
