#include "mixer/output_buffer.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace mixer {
namespace {

// Records `ticks` ticks; tick t (1-based) writes level t to channel 0 and
// t + 1000 to channel 9, and reduction t / 1000 to channel 0.
void record_ticks(ChannelOutputBuffer& buffer, int ticks, int first_tick = 1) {
  for (int t = first_tick; t < first_tick + ticks; ++t) {
    std::array<float, 10> levels{};
    std::array<float, 10> reductions{};
    levels[0] = static_cast<float>(t);
    levels[9] = static_cast<float>(t + 1000);
    reductions[0] = static_cast<float>(t) / 1000.0f;
    buffer.record_tick(levels, reductions);
  }
}

TEST(MixerChannelOutputBufferTest, ANewBufferIsEmpty) {
  const ChannelOutputBuffer buffer;
  EXPECT_EQ(buffer.write_index, 0u);
  EXPECT_EQ(buffer.tick_count, 0u);
  EXPECT_EQ(buffer.written(), 0u);
  for (std::size_t channel = 0; channel < 10; ++channel) {
    EXPECT_TRUE(buffer.trigger_marks[channel].empty());
    EXPECT_TRUE(buffer.cycle_marks[channel].empty());
    for (const float level : buffer.levels[channel]) ASSERT_EQ(level, 0.0f);
    for (const float reduction : buffer.duck_reductions[channel]) ASSERT_EQ(reduction, 0.0f);
  }
}

TEST(MixerChannelOutputBufferTest, RingsReadOldestFirstFromTheWriteIndex) {
  struct Case {
    std::string_view name;
    int ticks;
    std::size_t write_index;
    std::size_t written;
    int oldest_tick;
  };
  const Case cases[] = {
      {"partly filled", 100, 100, 100, 1},
      {"exactly full", 240, 0, 240, 1},
      {"300 ticks wrap to slot 60", 300, 60, 240, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelOutputBuffer buffer;
    record_ticks(buffer, c.ticks);
    EXPECT_EQ(buffer.tick_count, static_cast<std::uint64_t>(c.ticks));
    EXPECT_EQ(buffer.write_index, c.write_index);
    EXPECT_EQ(buffer.written(), c.written);
    // The last `written` entries, read from the write index, are the ticks
    // oldest_tick .. ticks in order.
    const std::size_t skip = ChannelOutputBuffer::kTicks - c.written;
    for (std::size_t age = 0; age < c.written; ++age) {
      const float expected = static_cast<float>(c.oldest_tick + static_cast<int>(age));
      ASSERT_EQ(ChannelOutputBuffer::oldest_first(buffer.levels[0], buffer.write_index, skip + age),
                expected)
          << age;
      ASSERT_EQ(ChannelOutputBuffer::oldest_first(buffer.levels[9], buffer.write_index, skip + age),
                expected + 1000.0f)
          << age;
      ASSERT_FLOAT_EQ(
          ChannelOutputBuffer::oldest_first(buffer.duck_reductions[0], buffer.write_index, skip + age),
          expected / 1000.0f)
          << age;
    }
  }
}

std::vector<std::uint64_t> marks(const MarkQueue& queue) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < queue.size(); ++i) out.push_back(queue[i]);
  return out;
}

TEST(MixerChannelOutputBufferTest, MarksOutsideTheVisibleTicksAreForgotten) {
  struct Case {
    std::string_view name;
    int ticks_after_mark;
    bool kept;
  };
  // The mark is made when tick_count is 10.
  const Case cases[] = {
      {"tick_count 250 still shows it", 240, true},
      {"tick_count 251 has passed 250", 241, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelOutputBuffer buffer;
    record_ticks(buffer, 10);
    buffer.push_trigger_mark(4);
    buffer.push_cycle_mark(4);
    record_ticks(buffer, c.ticks_after_mark, 11);
    EXPECT_EQ(marks(buffer.trigger_marks[4]), c.kept ? std::vector<std::uint64_t>{10} : std::vector<std::uint64_t>{});
    EXPECT_EQ(marks(buffer.cycle_marks[4]), c.kept ? std::vector<std::uint64_t>{10} : std::vector<std::uint64_t>{});
  }
}

TEST(MixerChannelOutputBufferTest, AMarkQueueKeepsTheSixteenNewest) {
  ChannelOutputBuffer buffer;
  for (int hit = 0; hit < 20; ++hit) {
    buffer.push_trigger_mark(2);
    record_ticks(buffer, 1, hit + 1);
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t tick = 4; tick < 20; ++tick) expected.push_back(tick);
  EXPECT_EQ(marks(buffer.trigger_marks[2]), expected);
  EXPECT_TRUE(buffer.trigger_marks[3].empty());
}

TEST(MixerChannelOutputBufferTest, DroppingStopsAtTheFirstRecentMark) {
  MarkQueue queue;
  for (const std::uint64_t tick : {5u, 9u, 12u, 30u}) queue.push(tick);
  queue.drop_before(12);
  EXPECT_EQ(marks(queue), (std::vector<std::uint64_t>{12, 30}));
  queue.drop_before(100);
  EXPECT_TRUE(queue.empty());
  queue.push(7);
  EXPECT_EQ(marks(queue), (std::vector<std::uint64_t>{7}));
}

}  // namespace
}  // namespace mixer
