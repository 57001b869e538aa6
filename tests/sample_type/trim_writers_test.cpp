// The trim view's per-file writers: one field changes in place, the entry is
// made first with the guessed type, and a marker clear makes no entry.
#include <gtest/gtest.h>

#include "sample_type/state.hpp"

namespace {

using sample_type::SampleTypeManager;
using trim::TrimPoints;

TEST(SampleTypeTrimWriters, EachWriterChangesOneFieldOfTheEntry) {
  SampleTypeManager manager;
  manager.set_loop_mode("/s/Snare loop.wav", true);
  manager.set_trim_end("/s/Snare loop.wav", 900);
  manager.set_trim_start("/s/Snare loop.wav", 100);
  EXPECT_EQ(manager.get_trim_points("/s/Snare loop.wav"), (TrimPoints{100, 900}));
  EXPECT_EQ(manager.get_loop_mode("/s/Snare loop.wav"), std::optional<bool>(true)) << "other fields stay";

  manager.clear_trim_start("/s/Snare loop.wav");
  EXPECT_EQ(manager.get_trim_points("/s/Snare loop.wav"), (TrimPoints{std::nullopt, 900}));
  manager.clear_trim_end("/s/Snare loop.wav");
  EXPECT_EQ(manager.get_trim_points("/s/Snare loop.wav"), TrimPoints{}) << "cleared ends leave the points set";

  // A file without an entry gets one with the guessed type.
  manager.clear_trim_end("/s/Kick 1.wav");
  ASSERT_NE(manager.find("/s/Kick 1.wav"), nullptr);
  EXPECT_EQ(manager.find("/s/Kick 1.wav")->sample_type, types::SampleType::Kick);
  EXPECT_FALSE(manager.find("/s/Kick 1.wav")->overridden);
  EXPECT_EQ(manager.get_trim_points("/s/Kick 1.wav"), TrimPoints{});
}

TEST(SampleTypeTrimWriters, MarkersAreSetAndClearedOneByOne) {
  SampleTypeManager manager;
  manager.clear_chop_marker("/s/a.wav", 3);
  EXPECT_EQ(manager.find("/s/a.wav"), nullptr) << "a clear creates no entry";

  manager.set_chop_marker("/s/a.wav", 3, 500);
  manager.set_chop_marker("/s/a.wav", 0, 0);
  manager.set_chop_marker("/s/a.wav", 10, 7);  // no such marker
  trim::ChopMarkers expected;
  expected.markers[3] = 500;
  expected.markers[0] = 0;
  EXPECT_EQ(manager.get_chop_markers("/s/a.wav"), expected);

  manager.clear_chop_marker("/s/a.wav", 3);
  expected.markers[3].reset();
  EXPECT_EQ(manager.get_chop_markers("/s/a.wav"), expected);
  manager.clear_chop_marker("/s/a.wav", 12);
  EXPECT_EQ(manager.get_chop_markers("/s/a.wav"), expected);

  // An entry without markers keeps having none after a clear.
  manager.set_loop_mode("/s/b.wav", false);
  manager.clear_chop_marker("/s/b.wav", 1);
  EXPECT_FALSE(manager.get_chop_markers("/s/b.wav"));
}

}  // namespace
