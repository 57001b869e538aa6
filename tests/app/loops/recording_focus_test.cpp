// The pads view while a loop slot is busy, and the way back to the loops row.
#include "app/loops/recording_focus.hpp"

#include <gtest/gtest.h>

#include "app/transport_fixture.hpp"

namespace {

class app_loops_recording_focus : public transport_test::TransportFixture {};

TEST_F(app_loops_recording_focus, a_busy_slot_shows_the_pads_and_the_last_busy_slot_comes_back) {
  state().services.mixer.selected_channel = 6;
  state().ui.chop_mode[2] = true;
  state().ui.chop_view = true;
  state().ui.playing_chop = 4;
  state().location.replace(app::Route::Loops{3, app::SlotView::Root});

  ASSERT_TRUE(manager().arm(3));
  app::loops::follow_recording_focus(state());
  EXPECT_EQ(state().location.current().path(), "/pads/6");
  EXPECT_FALSE(state().ui.chop_mode[2]);
  EXPECT_FALSE(state().ui.chop_view);
  EXPECT_FALSE(state().ui.playing_chop);
  EXPECT_EQ(state().ui.recording_focus_slot, 3u);

  // A second busy slot changes nothing visible.
  ASSERT_TRUE(manager().arm(3));
  state().location.replace(app::Route::Pads{1, app::PadView::Root});
  app::loops::follow_recording_focus(state());
  EXPECT_EQ(state().location.current().path(), "/pads/1");

  manager().cancel_arm(3);
  app::loops::follow_recording_focus(state());
  EXPECT_EQ(state().location.current().path(), "/loops/3");
  EXPECT_EQ(state().ui.selected_loop, 3u);
  EXPECT_FALSE(state().ui.recording_focus_slot);
}

}  // namespace
