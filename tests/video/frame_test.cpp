// The visualizer's picture, checked by probing pixels where each element
// must (or must not) be drawn.

#include "video/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/animations/logo_spin.hpp"
#include "video/font.hpp"

namespace video {
namespace {

// One picture of three bytes a pixel, row after row without padding, zeroed at the start. The
// buffer handed to the renderer refers to these same bytes, so a drawn pixel can be read back at
// once. Pixel (541, 860) starts at byte 3 x (860 x 1080 + 541) = 2,788,023. Coordinates are not
// range-checked and must stay below 1080.
struct Canvas {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kFrameBytes);
  FrameBuffer buffer() { return bytes; }
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = 3 * (std::size_t{y} * kFrameSize + x);
    return {bytes[i], bytes[i + 1], bytes[i + 2]};
  }
};

// Channels 0, 3 and 7 get pure red, blue and green, so a bar or a burst shows its channel through
// a single colour component. The rest are a grey that would lift all three at once.
ChannelColours red_and_friends() {
  ChannelColours colours{};
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) colours[ch] = Rgb{40, 40, 40};
  colours[0] = Rgb{255, 0, 0};
  colours[3] = Rgb{0, 0, 255};
  colours[7] = Rgb{0, 255, 0};
  return colours;
}

TEST(video_frame_layout, EveryLogoFrameSitsInTheSameRectangleAndBinsFollowTheFrameTime) {
  for (std::uint32_t f = 0; f < 88; ++f) EXPECT_EQ(logo_layout(f), (LogoRect{180, 162, 720, 540})) << f;
  // A bin lasts a hundredth of a second and a frame a thirtieth, so the bin is frame x 10 / 3
  // rounded down: frame 2 gives 6.67, hence 6.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> bins{{0, 0}, {1, 3}, {2, 6}, {3, 10}, {30, 100}};
  for (const auto& [frame, bin] : bins) EXPECT_EQ(level_bin(frame), bin) << frame;
  // Multiplying the largest frame number no longer fits 32 bits, so this guards against a product
  // that wraps to nothing.
  EXPECT_GT(level_bin(4'294'967'295U), 0U);
}

TEST(video_frame_render, SilenceGivesTheBackgroundTheLogoAndADottedRingButNoBars) {
  Canvas canvas;
  const LevelEnvelopes levels{};  // nothing sounds
  RendererCarry carry;
  // The two numbers are the level bin and the frame number. They are passed separately, which lets
  // a test pair a loud or a silent bin with whatever frame it needs. The null pointer at the end
  // means no title.
  render_frame(canvas.buffer(), levels, red_and_friends(), DuckSources{}, 0, 0, carry, nullptr);
  EXPECT_EQ(canvas.at(0, 0), (Rgb{5, 5, 7}));
  EXPECT_EQ(canvas.at(100, 850), (Rgb{5, 5, 7}));  // where a bar would stand
  // The ring's rightmost point (540 + 432, 432) is a dim dot.
  std::size_t dots = 0;
  // The dots are spaced around the ring and rounded to whole pixels, so the scan takes two columns
  // and 25 rows around the expected point instead of naming one pixel.
  for (std::uint32_t y = 420; y < 445; ++y) {
    if (canvas.at(971, y) == (Rgb{40, 50, 60}) || canvas.at(972, y) == (Rgb{40, 50, 60})) ++dots;
  }
  EXPECT_GE(dots, 1U);
  // Some logo cell is drawn green-blue over the background.
  bool logo = false;
  for (std::uint32_t y = 162; y < 702 && !logo; ++y) {
    // The logo has no red of its own, so its cells keep the background's red of 5 while their
    // green rises. The ring's dots have red 40 and cannot pass for it.
    for (std::uint32_t x = 180; x < 900 && !logo; ++x) logo = canvas.at(x, y).r == 5 && canvas.at(x, y).g > 60;
  }
  EXPECT_TRUE(logo);
  EXPECT_TRUE(carry.particles.empty());
}

TEST(video_frame_render, OnlyChannelsThreeAndSevenGetBarsThatRiseAndSinkWithTheirLevel) {
  LevelEnvelopes levels{};
  levels[3] = {1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F};
  levels[7] = {0.5F, 0.5F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F};
  levels[5] = {0.005F};  // never above the floor: no bar
  Canvas canvas;
  RendererCarry carry;
  render_frame(canvas.buffer(), levels, red_and_friends(), DuckSources{}, 0, 0, carry, nullptr);
  // Smoothing: 1.0 x 0.92 = 0.92 -> 690 rows; 0.5 x 0.92 = 0.46 -> 345 rows.
  EXPECT_FLOAT_EQ(carry.bar_levels[3], 0.92F);
  EXPECT_EQ(canvas.at(0, 860).b, 7 + 89);       // 0.35 x 255 added to the background's blue
  // Columns 0 to 537, a gap of 3 and columns 541 to 1079 fill the 1080 exactly. A third bar for
  // channel 5 would move these edges, so they also prove that it got none.
  EXPECT_EQ(canvas.at(537, 860).b, 7 + 89);     // first bar: 538 wide from x = 0
  EXPECT_EQ(canvas.at(538, 860), (Rgb{5, 5, 7}));  // the gap
  EXPECT_EQ(canvas.at(541, 860).g, 5 + 89);     // second bar from x = 541
  EXPECT_EQ(canvas.at(1079, 860).g, 5 + 89);    // ... to the right edge
  // A level of 1.0 stands for 750 rows, counted upwards from row 860. At 0.92 that is 690 rows,
  // 171 to 860, and row 170 must be background again.
  EXPECT_EQ(canvas.at(10, 861 - 690).b, 7 + 89);
  EXPECT_EQ(canvas.at(10, 860 - 690).b, 7);
  EXPECT_EQ(canvas.at(1000, 861 - 345).g, 5 + 89);
  EXPECT_EQ(canvas.at(1000, 860 - 345).g, 5);

  // Past the envelopes' end the bars sink by 0.7 a frame.
  render_frame(canvas.buffer(), levels, red_and_friends(), DuckSources{}, 50, 1, carry, nullptr);
  // 0.92 x 0.7 = 0.644. Bin 50 lies beyond the seven values and counts as silence, and the fall
  // starts from the level kept in the carry, so the same carry has to go from one frame to the
  // next.
  EXPECT_FLOAT_EQ(carry.bar_levels[3], 0.92F * 0.7F);
}

TEST(video_frame_render, AHardHitOnADuckingSourceFiresOneBurstThatFliesLeftAndDies) {
  LevelEnvelopes levels{};
  levels[0] = std::vector<float>(100, 0.0F);
  // One loud bin with silence before it makes the sudden rise that counts as a hit.
  levels[0][10] = 0.9F;
  struct Case {
    const char* name;
    DuckSources ducks;
    std::size_t particles;
  };
  DuckSources ducked_by_zero{};
  // The index is the ducked channel and the value its source: channel 4 is ducked by channel 0.
  ducked_by_zero[4] = 0;
  ducked_by_zero[6] = 0;  // two ducked channels still make one burst
  DuckSources out_of_range{};
  out_of_range[4] = 10;
  const std::vector<Case> cases{{"ducked by channel 0", ducked_by_zero, 30},
                                {"source 10 counts as none", out_of_range, 0},
                                {"no ducking", DuckSources{}, 0}};
  for (const Case& c : cases) {
    Canvas canvas;
    RendererCarry carry;
    // Frame 3 belongs to bin 10, where the hit is, as 3 x 10 / 3 = 10.
    render_frame(canvas.buffer(), levels, red_and_friends(), c.ducks, 10, 3, carry, nullptr);
    EXPECT_EQ(carry.particles.size(), c.particles) << c.name;
    if (c.particles == 0) continue;
    for (const Particle& p : carry.particles) {
      // The small tolerance admits a speed of exactly -6 after rounding.
      EXPECT_LT(p.vx, -6.0F + 1e-3F) << c.name;
      EXPECT_GE(p.max_life, 45.0F) << c.name;
      EXPECT_LE(p.max_life, 75.0F) << c.name;
      EXPECT_EQ(p.r, 255) << c.name;  // the burst takes the sounding channel's colour
    }
    // Bin 20 is silent, so no new burst starts. Frames 4 to 89 are 86 steps, more than the longest
    // life of 75.
    for (std::uint32_t f = 4; f < 90; ++f) render_frame(canvas.buffer(), levels, red_and_friends(), c.ducks, 20, f, carry, nullptr);
    EXPECT_TRUE(carry.particles.empty()) << c.name;
  }
}

TEST(video_frame_render, TheTitleIsDrawnOnItsBaselineAndNothingElseChanges) {
  const auto font = TitleFont::load(embedded_title_font());
  ASSERT_TRUE(font) << font.error().full_message();
  const LevelEnvelopes levels{};
  Canvas plain, titled;
  RendererCarry carry_a, carry_b;
  // Both pictures come from equal inputs and fresh carries, so the title is the one thing that can
  // differ.
  render_frame(plain.buffer(), levels, red_and_friends(), DuckSources{}, 0, 0, carry_a, nullptr);
  render_frame(titled.buffer(), levels, red_and_friends(), DuckSources{}, 0, 0, carry_b, &*font);
  // The limits start crossed over. If no pixel differed, top would stay at 1080 and fail the last
  // comparison below, so an undrawn title cannot pass.
  std::uint32_t top = kFrameSize, bottom = 0;
  for (std::uint32_t y = 0; y < kFrameSize; ++y) {
    for (std::uint32_t x = 0; x < kFrameSize; ++x) {
      if (plain.at(x, y) == titled.at(x, y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      EXPECT_GT(titled.at(x, y).g, titled.at(x, y).r);
    }
  }
  EXPECT_GE(top, 984U - 28U);
  EXPECT_LE(bottom, 984U + 8U);  // "p" descends a little below the baseline
  EXPECT_LT(top, 984U);
}

// The reason after the prefix comes from the font reader, so the test does not fix its wording.
TEST(video_font, BytesThatAreNotAFontAreRefusedWithTheReason) {
  const std::vector<std::uint8_t> junk(64, 0x42);
  const auto font = TitleFont::load(junk);
  ASSERT_FALSE(font);
  EXPECT_TRUE(font.error().message().starts_with("Failed to load brand font: ")) << font.error().message();
}

TEST(video_frame_overlay, TheFaintLogoAddsGreenAndBlueOnlyInsideItsCells) {
  Canvas canvas;
  // An even 10 everywhere makes any pixel the overlay touches stand out.
  std::fill(canvas.bytes.begin(), canvas.bytes.end(), std::uint8_t{10});
  render_logo_overlay(canvas.buffer(), 40);
  bool lifted = false;
  for (std::uint32_t y = 0; y < kFrameSize; ++y) {
    for (std::uint32_t x = 0; x < kFrameSize; ++x) {
      const Rgb p = canvas.at(x, y);
      EXPECT_EQ(p.r, 10);
      if (p.g != 10) {
        lifted = true;
        // The rectangle from the layout test: 180 + 720 = 900 and 162 + 540 = 702.
        EXPECT_TRUE(x >= 180 && x < 900 && y >= 162 && y < 702) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(lifted);
}

TEST(video_frame_overlay, ACellGetsItsExactColourInBothLogoPassesAndItsGapStaysAsItWas) {
  // The first '+' (density 0.75) of the art that frame 40 shows, and the
  // top-left pixel of its 15 x 26 cell.
  const std::string_view art = ui::animations::logo_spin::frames()[20];
  ASSERT_NE(art.find('+'), std::string_view::npos);
  std::uint32_t line = 0, column = 0;
  // Counting the characters before the '+' gives its place in the art; a newline starts the next
  // line at column 0.
  for (const char c : art.substr(0, art.find('+'))) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  const std::uint32_t x = 180 + 1 + 18 * column, y = 162 + 2 + 30 * line;
  Canvas dense;
  RendererCarry carry;
  render_frame(dense.buffer(), LevelEnvelopes{}, red_and_friends(), DuckSources{}, 0, 40, carry, nullptr);
  Canvas faint;
  std::fill(faint.bytes.begin(), faint.bytes.end(), std::uint8_t{10});
  render_logo_overlay(faint.buffer(), 40);
  struct Case {
    std::uint32_t dx, dy;
    bool inside;
  };
  // The two opposite corners of the filled area, then the first pixel to the right of it and the
  // first below it.
  for (const Case& c : {Case{0, 0, true}, Case{14, 25, true}, Case{15, 0, false}, Case{0, 26, false}}) {
    const Rgb drawn = dense.at(x + c.dx, y + c.dy);
    const Rgb lifted = faint.at(x + c.dx, y + c.dy);
    if (c.inside) {
      // Fractions are dropped: 114.75 + 5 = 119.75 is stored as 119, and in the faint pass 49.5 +
      // 10 = 59.5 as 59.
      EXPECT_EQ(drawn, (Rgb{5, 119, 97})) << c.dx << "," << c.dy;   // 255 x 0.45 + 5, 200 x 0.45 + 7
      EXPECT_EQ(lifted, (Rgb{10, 73, 59})) << c.dx << "," << c.dy;  // + 255 x 0.2475, + 200 x 0.2475
    } else {
      EXPECT_EQ(lifted, (Rgb{10, 10, 10})) << c.dx << "," << c.dy;
    }
  }
}

}  // namespace
}  // namespace video
