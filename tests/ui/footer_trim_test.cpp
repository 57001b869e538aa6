// The footer while the trim view is open: its one hint wins over every other
// case, whatever route lies beneath.
#include <gtest/gtest.h>

#include <vector>

#include "support/app_state_fixture.hpp"
#include "ui/footer.hpp"

namespace {

TEST(ui_footer_trim, AnOpenTrimViewShowsOnlyItsExitHint) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  state.ui.chop_view = true;
  state.ui.channel_detail = mixer::ChannelDetailState::open(2);
  state.ui.trim_view = app::TrimViewState{};
  const std::vector<ui::modal::KeyHint> hints = ui::footer::pairs_for(ui::footer::footer_inputs(state));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].key, "ESC");
  EXPECT_EQ(hints[0].label, "exit trim");

  state.ui.trim_view.reset();
  EXPECT_NE(ui::footer::pairs_for(ui::footer::footer_inputs(state)).front().label, "exit trim");
}

}  // namespace
