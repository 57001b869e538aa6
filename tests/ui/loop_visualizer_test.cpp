// The sequence editor's selection mapped to an event of the loop.
#include "ui/loop_visualizer.hpp"

#include <gtest/gtest.h>

namespace {

// Checks how a track and a note number within that track are turned into an index into the loop's
// whole event list, using a small unsorted list built with this helper.
loops::LoopEvent at(std::uint8_t pad, std::uint64_t t) {
  return loops::LoopEvent{pad, t, 127, std::nullopt, std::nullopt};
}

TEST(ui_loop_visualizer, global_event_index_takes_the_tracks_notes_in_stable_time_order) {
  const std::vector<loops::LoopEvent> events = {at(1, 50), at(2, 10), at(1, 10), at(1, 10), at(1, 0)};
  struct Case {
    std::optional<std::uint8_t> track;
    std::optional<std::size_t> note;
    std::optional<std::size_t> expected;
  };
  // Track 1 owns list indices 0, 2, 3 and 4. By time they run 4 (at 0), 2 and 3 (both at 10), then
  // 0 (at 50), so note 3 gives index 0 and note 4 is past the end.
  for (const Case& c : std::vector<Case>{{1, 0, 4},
                                         {1, 1, 2},  // equal times keep list order
                                         {1, 2, 3},
                                         {1, 3, 0},
                                         {1, 4, std::nullopt},
                                         {2, 0, 1},
                                         {5, 0, std::nullopt},
                                         {std::nullopt, 0, std::nullopt},
                                         {1, std::nullopt, std::nullopt}}) {
    ui::loop_visualizer::SequenceEditorState editor;
    editor.selected_track = c.track;
    editor.selected_event = c.note;
    EXPECT_EQ(editor.global_event_index(events), c.expected);
  }
}

}  // namespace
