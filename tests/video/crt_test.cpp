// The curved-screen effects: where the bezel lies, that the result does not
// depend on the thread count, how the pool is sized and what is timed.

#include "video/crt.hpp"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <vector>

namespace video {
namespace {

std::vector<std::uint8_t> test_picture() {
  std::vector<std::uint8_t> frame(kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
  return frame;
}

TEST(VideoCrt, TheBezelCoversTheEdgesOfTheMiddleRowAndTheEndsOfTheDiagonal) {
  const CrtContext context;
  const auto absent = [&](std::uint32_t row, std::uint32_t column) {
    return !context.curve_map[std::size_t{row} * kWorkSize + column].has_value();
  };
  for (std::uint32_t c = 0; c < kWorkSize; ++c) {
    EXPECT_EQ(absent(270, c), c < 8 || c >= 532) << c;
    EXPECT_EQ(absent(c, c), c < 14 || c >= 526) << c;
  }
}

TEST(VideoCrt, OneThreadAndNineThreadsGiveTheSameBytesFrameAfterFrame) {
  CrtPool one(1);
  CrtPool nine(9);
  CrtContext context_one;
  CrtContext context_nine;
  for (std::uint32_t f : {0U, 1U, 57U}) {
    std::vector<std::uint8_t> a = test_picture();
    std::vector<std::uint8_t> b = a;
    apply_crt_effects(a, context_one, f, one);
    apply_crt_effects(b, context_nine, f, nine);
    ASSERT_EQ(a, b) << "frame " << f;
  }
  EXPECT_EQ(context_one.timings.frames, 3U);
  EXPECT_GT(context_nine.timings.total_ms, 0.0);
  EXPECT_GE(context_nine.timings.total_ms,
            context_nine.timings.static_ms + context_nine.timings.dynamic_ms + context_nine.timings.upsample_ms - 1e-6);
}

TEST(VideoCrt, ABlackFrameStaysDarkInsideAndTheBezelCornerIsNearBlack) {
  CrtPool pool(2);
  CrtContext context;
  std::vector<std::uint8_t> frame(kFrameBytes, 0);
  apply_crt_effects(frame, context, 0, pool);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return frame[3 * (std::size_t{y} * kFrameSize + x) + c]; };
  for (int c = 0; c < 3; ++c) {
    EXPECT_LT(at(0, 0, c), 25);
    EXPECT_LT(at(540, 540, c), 12);  // only grain lifts the black
  }
  EXPECT_EQ(context.timings.frames, 1U);
  EXPECT_EQ(CrtContext().timings.frames, 0U);
}

TEST(VideoCrt, ThePoolSizeComesFromTheVariableOnlyWhenItIsAPositiveNumber) {
  struct Case {
    std::optional<std::string> value;
    unsigned processors;
    unsigned expected;
  };
  const std::vector<Case> cases{
      {"4", 16, 4},      {"+3", 16, 3},   {std::nullopt, 16, 16}, {"0", 16, 16}, {"-2", 16, 16},
      {"many", 16, 16},  {"4x", 16, 16},  {"", 16, 16},           {"7", 0, 7},   {std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    const EnvironmentReader environment = [&](std::string_view name) -> std::optional<std::string> {
      return name == "VELKO_CRT_THREADS" ? c.value : std::nullopt;
    };
    EXPECT_EQ(crt_thread_count(environment, c.processors), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(VideoCrt, TheProcessPoolIsSetUpOnce) {
  init_crt_thread_pool();
  CrtPool* first = &crt_thread_pool();
  init_crt_thread_pool();
  EXPECT_EQ(first, &crt_thread_pool());
  EXPECT_GE(first->threads(), 1U);
}

}  // namespace
}  // namespace video
