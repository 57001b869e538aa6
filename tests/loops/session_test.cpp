// Loops read from a session file and restored into the loop manager, with
// the bad input a hand-edited or newer file may hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "logging/capture.hpp"
#include "loops/loops_fixture.hpp"
#include "state/persistence.hpp"

namespace {

using loops::LoopState;

// The doubled braces are literal braces to fmt. The extra text lands right before the closing
// brace, so it must begin with a comma to keep the JSON valid.
std::string loop_text(std::string_view events, std::string_view extra = "") {
  return fmt::format(R"({{"events": [{}], "duration_samples": 88200, "state": "Stopped"{}}})", events, extra);
}

// Joins the loop texts with commas; an extra field follows the array and needs its own leading
// comma, as in loop_text.
std::string session_text(const std::vector<std::string>& loops, std::string_view extra = "") {
  std::string joined;
  for (const std::string& loop : loops) joined += (joined.empty() ? "" : ", ") + loop;
  return fmt::format(R"({{"loops": [{}]{}}})", joined, extra);
}

class LoopsSession : public loops_test::LoopsFixture {
 protected:
  void restore(const state::SessionState& session) {
    manager.restore_from_saved(session.loops, session.session_loop_source);
  }
};

// The numeric cases lie outside what an 8-bit field can hold: 300 and 256 exceed 255, and -129 is
// one below -128. Such values fail the read, while a pad 12, which fits its type, costs only its
// own event in the next test.
TEST_F(LoopsSession, MalformedLoopsMakeTheWholeFileUnreadable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a duplicate key", R"({"events": [], "events": [], "duration_samples": 1, "state": "Stopped"})"},
      {"missing events", R"({"duration_samples": 1, "state": "Stopped"})"},
      {"swing 300", loop_text("[0, 0, 127]", R"(, "loop_quantize_params": ["Off", 300, 0])")},
      {"shift -129", loop_text("[0, 0, 127]", R"(, "loop_quantize_params": ["Off", 50, -129])")},
      {"an event of two values", loop_text("[0, 0]")},
      {"a velocity of 256", loop_text("[0, 0, 256]")},
  };
  for (const auto& [name, loop] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(state::session_state_from_json(session_text({loop})));
  }
}

// The session holds eleven loops, lists of twelve tracks and a source slot of 12, against ten
// slots of ten tracks. The read must succeed and the surplus must fall away with warnings.
TEST_F(LoopsSession, BadValuesCostOnlyThemselves) {
  logging::CaptureSink logs;
  const std::string twelve_nulls = "[null, null, null, null, null, null, null, null, null, null, null, null]";
  const std::string twelve_flags = "[true, true, true, true, true, true, true, true, true, true, true, true]";
  // The first loop mixes three event forms: a list of three values, an object and a list of five.
  // Only the object names a pad out of range.
  std::vector<std::string> loops = {
      loop_text(R"([2, 0, 127], {"pad_index": 12, "timestamp_samples": 5, "velocity": 127}, [5, 22050, 127, 3, null])",
                R"(, "loop_quantize_params": {"note_value": "Note1_12", "swing_percent": 50, "shift_ticks": 0})"
                R"(, "track_quantize_params": )" + twelve_nulls + R"(, "track_muted": )" + twelve_flags),
  };
  // Loops 1 to 9 hit the pad of their own slot number, so a shifted slot would show. The last, i =
  // 10, hits pad 0 and has no slot to go to.
  for (int i = 1; i < 11; ++i) loops.push_back(loop_text(fmt::format("[{}, 0, 127]", i % 10)));
  const auto session = state::session_state_from_json(session_text(loops, R"(, "session_loop_source": 12)"));
  ASSERT_TRUE(session) << session.error().full_message();
  restore(*session);

  const auto* slot0 = state(0).get<LoopState::Stopped>();
  ASSERT_NE(slot0, nullptr);
  ASSERT_EQ(slot0->events->size(), 2u);  // pad 12 dropped
  // The fourth value survives as 3 and the null becomes an absent value.
  EXPECT_EQ((*slot0->events)[1], (loops::LoopEvent{5, 22'050, 127, 3, std::nullopt}));
  // The unknown note name falls back without costing the loop its events.
  EXPECT_EQ(manager.slots()[0].loop_quantize_params->note_value, loops::NoteValue::Note1_16);
  // Index 9 is the last track kept from the twelve flags.
  EXPECT_TRUE(manager.slots()[0].track_muted[9]);
  for (std::size_t slot = 1; slot < 10; ++slot) {
    EXPECT_EQ(state(slot).get<LoopState::Stopped>()->events->front().pad_index, slot) << slot;
  }
  // A source outside the slots leaves no master, rather than being moved to a nearby slot.
  EXPECT_FALSE(manager.master_slot());
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "\"Note1_12\", using Note1_16"));
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "pad 12"));
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "session_loop_source 12"));

  // Saving writes ten records of ten entries each.
  const auto saved = manager.to_saved();
  // Neither the eleventh loop nor the two surplus track entries come back on saving.
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[0].track_quantize_params.size(), 10u);
  EXPECT_EQ(saved[0].track_muted.size(), 10u);
}

}  // namespace
