// The curved-screen effects: where the bezel lies, that the result does not
// depend on the thread count, how the pool is sized and what is timed.

#include "video/crt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

namespace video {
namespace {

// Deterministic, with neighbouring bytes far from equal steps of a flat area: the values start 0,
// 247, 238, 230, falling by 8 or 9 and wrapping at 256.
std::vector<std::uint8_t> test_picture() {
  std::vector<std::uint8_t> frame(kFrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
  return frame;
}

// The effects written out pixel by pixel, one step after another, as plainly
// as they read: the fast passes (tables, fused steps, rows on threads) must
// store exactly these bytes.
namespace plain {

// Cuts the fraction off, so 254.9 becomes 254. The negated comparison also sends NaN to 0, and
// both bounds are tested first because converting a float outside the byte range is undefined.
std::uint8_t to_byte(float value) {
  if (!(value > 0.0F)) return 0;
  if (value >= 255.0F) return 255;
  return static_cast<std::uint8_t>(value);
}

// Also works below zero: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// Blends the four pixels around a position and returns a value from 0 to 1. Positions outside the
// picture take the edge: at fx = -3, x0 is 0 and tx is clamped to 0, which leaves column 0 alone.
float sample(const std::vector<std::uint8_t>& picture, std::uint32_t size, float fx, float fy, int c) {
  const auto last = static_cast<float>(size - 1);
  const float x0f = std::clamp(std::floor(fx), 0.0F, last);
  const float y0f = std::clamp(std::floor(fy), 0.0F, last);
  const auto x0 = static_cast<std::uint32_t>(x0f);
  const auto y0 = static_cast<std::uint32_t>(y0f);
  // On the last column or row the neighbour is the pixel itself, so nothing is read past the end.
  const std::uint32_t x1 = std::min(x0 + 1, size - 1);
  const std::uint32_t y1 = std::min(y0 + 1, size - 1);
  const float tx = std::clamp(fx - x0f, 0.0F, 1.0F);
  const float ty = std::clamp(fy - y0f, 0.0F, 1.0F);
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<float>(picture[3 * (std::size_t{y} * size + x) + c]) / 255.0F;
  };
  const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
  const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
  return top + (bottom - top) * ty;
}

// Returns the frame's wobble amplitude, so a test can tell that it had one.
float apply(std::vector<std::uint8_t>& frame, const CrtContext& context, std::uint32_t f) {
  constexpr std::uint32_t W = kWorkSize, G = kGlowSize;
  // The noise is a 256 by 256 tile with four bytes per cell. Row and column wrap, so callers may
  // pass i + 1 or j + 1 even when that is 256.
  const auto noise = [&](std::uint32_t row, std::uint32_t column, int byte) {
    return context.noise[4 * (std::size_t{row % 256} * 256 + column % 256) + byte];
  };
  std::vector<std::uint8_t> work(std::size_t{W} * W * 3);
  const auto px = [](std::vector<std::uint8_t>& picture, std::uint32_t side, std::uint32_t x, std::uint32_t y) {
    return &picture[3 * (std::size_t{y} * side + x)];
  };
  for (std::uint32_t r = 0; r < W; ++r) {  // curve
    for (std::uint32_t c = 0; c < W; ++c) {
      const auto& point = context.curve_map[std::size_t{r} * W + c];
      // A cell without a source point belongs to the bezel and gets the fixed colour 10, 10, 12.
      // The later steps still work on it like on any other pixel.
      for (int k = 0; k < 3; ++k) {
        px(work, W, c, r)[k] = point ? to_byte(sample(frame, kFrameSize, point->x, point->y, k) * 255.0F)
                                     : static_cast<std::uint8_t>(k == 2 ? 12 : 10);
      }
    }
  }
  for (std::uint32_t r = 0; r < W; ++r) {  // scanlines
    const float p = static_cast<float>(r) / static_cast<float>(W) * 180.0F;
    // A triangle wave over 180 periods down the picture: 0 at whole p, 1 halfway between. For p =
    // 2.25 it is 1 - |0.5 - 1| = 0.5.
    const float tri = 1.0F - std::fabs(2.0F * (p - std::floor(p)) - 1.0F);
    for (std::uint32_t c = 0; c < W; ++c) {
      for (int k = 0; k < 3; ++k) {
        const float a = static_cast<float>(px(work, W, c, r)[k]) / 255.0F;
        const float bright = a * (1.4F - 0.2F * a);
        const float dark = a * (0.5F + 0.1F * a);
        const float s = dark + (bright - dark) * tri;
        // Only half of the change is applied: white at tri = 0 goes from 1 towards 0.6 and ends
        // near 0.8. Storing a byte here cuts the value off before the next step, and a fused pass
        // has to reproduce that loss.
        px(work, W, c, r)[k] = to_byte((a + (s - a) * 0.5F) * 255.0F);
      }
    }
  }
  std::vector<std::uint8_t> glow(std::size_t{G} * G * 3), scratch(glow.size());  // glow picture
  for (std::uint32_t gr = 0; gr < G; ++gr) {
    for (std::uint32_t gc = 0; gc < G; ++gc) {
      for (int k = 0; k < 3; ++k) px(glow, G, gc, gr)[k] = px(work, W, std::min(gc * W / G, W - 1), std::min(gr * W / G, W - 1))[k];
    }
  }
  // Signed, because gc - 2 is negative at the left edge. Clamping repeats the edge pixel, so the
  // blur always has five values to divide by.
  const auto index = [](std::int64_t i) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, G - 1)); };
  for (std::uint32_t gr = 0; gr < G; ++gr) {
    for (std::uint32_t gc = 0; gc < G; ++gc) {
      for (int k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::int64_t d = -2; d <= 2; ++d) sum += px(glow, G, index(gc + d), gr)[k];
        // Goes to a second picture, since writing in place would feed blurred pixels into their
        // neighbours. The division drops the remainder, so blurring rows first and columns second
        // is part of the expected result.
        px(scratch, G, gc, gr)[k] = static_cast<std::uint8_t>(sum / 5);
      }
    }
  }
  for (std::uint32_t gr = 0; gr < G; ++gr) {
    for (std::uint32_t gc = 0; gc < G; ++gc) {
      for (int k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::int64_t d = -2; d <= 2; ++d) sum += px(scratch, G, gc, index(gr + d))[k];
        px(glow, G, gc, gr)[k] = static_cast<std::uint8_t>(sum / 5);
      }
    }
  }
  for (std::uint32_t y = 0; y < W; ++y) {  // glow
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::uint8_t* g = px(glow, G, std::min(x / 4, G - 1), std::min(y / 4, G - 1));
      const float gc[3] = {g[0] / 255.0F, g[1] / 255.0F, g[2] / 255.0F};
      const float luma = 0.2126F * gc[0] + 0.7152F * gc[1] + 0.0722F * gc[2];
      for (int k = 0; k < 3; ++k) {
        std::uint8_t& b = px(work, W, x, y)[k];
        // The added light is a product of colour and luma, so bright areas gain far more than dark
        // ones: white adds 0.4, a grey of 0.5 only 0.1.
        b = to_byte(std::clamp(static_cast<float>(b) / 255.0F + std::min(0.5F, 0.4F * gc[k] * luma), 0.0F, 1.0F) * 255.0F);
      }
    }
  }
  for (std::uint32_t y = 0; y < W; ++y) {  // vignette
    for (std::uint32_t x = 0; x < W; ++x) {
      const float dx = static_cast<float>(x) / static_cast<float>(W) - 0.5F;
      const float dy = static_cast<float>(y) / static_cast<float>(W) - 0.5F;
      // The factor is 1 in the centre. In the top left corner dx and dy are -0.5, giving 1 - 1.3 *
      // 0.5 = 0.35.
      const float q = std::max(0.0F, 1.0F - 2.0F * 0.65F * (dx * dx + dy * dy));
      for (int k = 0; k < 3; ++k) px(work, W, x, y)[k] = to_byte(static_cast<float>(px(work, W, x, y)[k]) * q);
    }
  }
  // Milliseconds at 30 frames a second. Frame 912 gives 30400, hence nx = 216 exactly and ny of
  // about 7.42: column 216, and a blend of rows 7 and 8.
  const float t = static_cast<float>(f) * 1000.0F / 30.0F;  // frame parameters
  const float nx = frac(t * (1.0F / 2048.0F)) * 256.0F;
  const float ny = frac(t * (1.0F / 1048576.0F)) * 256.0F;
  const auto i = static_cast<std::uint32_t>(std::floor(ny));
  const auto j = static_cast<std::uint32_t>(std::floor(nx));
  const float ty = ny - static_cast<float>(i);
  const float tx = nx - static_cast<float>(j);
  const auto mixed = [&](int byte) {
    const float top = noise(i, j, byte) * (1.0F - tx) + noise(i, j + 1, byte) * tx;
    const float bottom = noise(i + 1, j, byte) * (1.0F - tx) + noise(i + 1, j + 1, byte) * tx;
    return (top * (1.0F - ty) + bottom * ty) / 255.0F;
  };
  const float nz0 = mixed(0), nz1 = mixed(1);
  const float flicker = 1.0F + 0.1F * (nz1 - 0.5F);
  // Most noise values give no wobble. At or below 0.074 the amplitude grows as nz0 falls, up to
  // about 0.0055 of the picture's width at 0.
  const float a = nz0 <= 0.074F ? 0.074F * (0.074F - nz0) : 0.0F;
  const float w = 4.0F + 36.0F * nz1;
  const float phase_x = frac(t / 51.0F), phase_y = frac(t / 237.0F);
  // A separate target, because each pixel is sampled from shifted positions in work, which must
  // still hold the vignette's result.
  std::vector<std::uint8_t> jittered(work.size());  // wobble, grain, flicker
  const auto cell = [](float position) {
    // The upper clamp matters: frac of a tiny negative number can round to 1.0, which would
    // otherwise select cell 256.
    return static_cast<std::uint32_t>(std::clamp(std::floor(frac(position) * 256.0F), 0.0F, 255.0F));
  };
  for (std::uint32_t y = 0; y < W; ++y) {
    // Depends on the row and the frame but not on x, so a whole row moves sideways together.
    const float offset = a * std::sin(((static_cast<float>(y) + 0.5F) / static_cast<float>(W) + t * 0.001F) * w);
    const float sv = (static_cast<float>(y) + 0.5F) / static_cast<float>(W);
    for (std::uint32_t x = 0; x < W; ++x) {
      const float su = (static_cast<float>(x) + 0.5F) / static_cast<float>(W) + offset;
      const std::uint32_t column = cell(su * 3.0F / 1024.0F + phase_x), row = cell(sv * 3.0F / 1024.0F + phase_y);
      const float nz2 = noise(row, column, 2) / 255.0F, nz3 = noise(row, column, 3) / 255.0F;
      const float sx = std::clamp(su + (nz2 - 0.5F) * 0.0014F, 0.0F, 1.0F) * static_cast<float>(W - 1);
      const float sy = std::clamp(sv + (nz3 - 0.5F) * 0.0004F, 0.0F, 1.0F) * static_cast<float>(W - 1);
      const float d = std::sqrt((0.5F - su) * (0.5F - su) + (0.5F - sv) * (0.5F - sv));
      // Grain gets stronger with the wobble and weaker away from the centre: the last factor is 1
      // in the middle and about 0.08 in a corner.
      const float grain = 0.0001F + (0.03F + 7.0F * a) * nz3 * (1.0F - 1.3F * d);
      for (int k = 0; k < 3; ++k) {
        const float c = sample(work, W, sx, sy, k);
        // The inner clamp comes before the flicker, so grain above white is cut first and a
        // flicker below 1 still darkens white.
        px(jittered, W, x, y)[k] = to_byte(std::clamp(std::clamp(c + grain, 0.0F, 1.0F) * flicker, 0.0F, 1.0F) * 255.0F);
      }
    }
  }
  const auto nearest = [](std::uint32_t i) {  // upscale
    // Takes the centre of the output pixel and scales it to the range 0 to W - 1. The nearest
    // pixel is copied without blending.
    const float position = (static_cast<float>(i) + 0.5F) / static_cast<float>(kFrameSize) * static_cast<float>(W - 1);
    return std::min(static_cast<std::uint32_t>(std::round(position)), W - 1);
  };
  for (std::uint32_t y = 0; y < kFrameSize; ++y) {
    for (std::uint32_t x = 0; x < kFrameSize; ++x) std::copy_n(px(jittered, W, nearest(x), nearest(y)), 3, px(frame, kFrameSize, x, y));
  }
  return a;
}

}  // namespace plain

TEST(video_crt, TheFastPassesStoreTheBytesOfThePlainFormulas) {
  CrtPool pool(4);
  CrtContext context;
  // Guards the test itself: if no chosen frame had a wobble, the comparison would say nothing
  // about that branch.
  bool wobbled = false;
  // Frame 912 has a strong wobble; the pictures cover every byte value,
  // the extremes and smooth ramps.
  for (const std::uint32_t f : {0U, 57U, 150U, 912U}) {
    std::vector<std::uint8_t> fast = test_picture();
    if (f == 57) std::fill(fast.begin(), fast.end(), std::uint8_t{255});
    if (f == 150) {
      // A ramp along each row, from 0 in the first column to 255 in the last, the same for all
      // three colours.
      for (std::size_t i = 0; i < fast.size(); ++i) fast[i] = static_cast<std::uint8_t>((i / 3 % kFrameSize) * 255 / (kFrameSize - 1));
    }
    // Copied before either version runs, since both overwrite the picture they are given.
    std::vector<std::uint8_t> expected = fast;
    wobbled = plain::apply(expected, context, f) > 0.0F || wobbled;
    apply_crt_effects(fast, context, f, pool);
    // Counting keeps a failure to one number per frame; comparing the vectors directly would print
    // their contents.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) differing += fast[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0U) << "frame " << f;
  }
  EXPECT_TRUE(wobbled);
}

TEST(video_crt, TheBezelCoversTheEdgesOfTheMiddleRowAndTheEndsOfTheDiagonal) {
  const CrtContext context;
  const auto absent = [&](std::uint32_t row, std::uint32_t column) {
    return !context.curve_map[std::size_t{row} * kWorkSize + column].has_value();
  };
  for (std::uint32_t c = 0; c < kWorkSize; ++c) {
    // In the middle row the bezel takes the first 8 columns, 0 to 7, and everything from 532 on.
    // On the diagonal it reaches further in, to 14 and 526, because the curve bends the corners
    // more.
    EXPECT_EQ(absent(270, c), c < 8 || c >= 532) << c;
    EXPECT_EQ(absent(c, c), c < 14 || c >= 526) << c;
  }
}

TEST(video_crt, OneThreadAndNineThreadsGiveTheSameBytesFrameAfterFrame) {
  CrtPool one(1);
  CrtPool nine(9);
  // Each pool has its own context, kept over all three frames, so state left by one frame would
  // show as a difference in a later one.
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
  // The total may exceed the sum of the three stages but not fall below it; the small allowance
  // covers rounding in the addition.
  EXPECT_GE(context_nine.timings.total_ms,
            context_nine.timings.static_ms + context_nine.timings.dynamic_ms + context_nine.timings.upsample_ms - 1e-6);
}

TEST(video_crt, ABlackFrameStaysDarkInsideAndTheBezelCornerIsNearBlack) {
  CrtPool pool(2);
  CrtContext context;
  std::vector<std::uint8_t> frame(kFrameBytes, 0);
  apply_crt_effects(frame, context, 0, pool);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return frame[3 * (std::size_t{y} * kFrameSize + x) + c]; };
  for (int c = 0; c < 3; ++c) {
    // The corner is bezel and not picture, so it starts from 10, 10, 12 instead of black and gets
    // the looser bound.
    EXPECT_LT(at(0, 0, c), 25);
    EXPECT_LT(at(540, 540, c), 12);  // only grain lifts the black
  }
  EXPECT_EQ(context.timings.frames, 1U);
  EXPECT_EQ(CrtContext().timings.frames, 0U);
}

TEST(video_crt, ThePoolSizeComesFromTheVariableOnlyWhenItIsAPositiveNumber) {
  struct Case {
    std::optional<std::string> value;
    unsigned processors;
    unsigned expected;
  };
  // The whole text must be a number, so "4x" is refused while "+3" is accepted. A refused or unset
  // value falls back to the processor count, and a count of 0 becomes 1 so that the pool has a
  // thread.
  const std::vector<Case> cases{
      {"4", 16, 4},      {"+3", 16, 3},   {std::nullopt, 16, 16}, {"0", 16, 16}, {"-2", 16, 16},
      {"many", 16, 16},  {"4x", 16, 16},  {"", 16, 16},           {"7", 0, 7},   {std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    // Answers to this one name only. A lookup under another name would find nothing and fail the
    // rows that expect 4, 3 and 7.
    const EnvironmentReader environment = [&](std::string_view name) -> std::optional<std::string> {
      return name == "VELKO_CRT_THREADS" ? c.value : std::nullopt;
    };
    EXPECT_EQ(crt_thread_count(environment, c.processors), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(video_crt, TheProcessPoolIsSetUpOnce) {
  init_crt_thread_pool();
  CrtPool* first = &crt_thread_pool();
  init_crt_thread_pool();
  // The same address after a second set-up means that references handed out earlier still point at
  // the pool in use.
  EXPECT_EQ(first, &crt_thread_pool());
  EXPECT_GE(first->threads(), 1U);
}

}  // namespace
}  // namespace video
