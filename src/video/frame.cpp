/*
 * Paints one video picture in layers, each over the ones before: background, far half of the level
 * ring, logo, near half, particles, bars, title. The logo's box gives the centre for the ring and
 * the particles' birth point, so both follow the logo when its size changes. Bar heights and
 * particles live in the carry and advance one step per rendered frame, so drawing a frame twice or
 * out of order changes the ones after it. The logo overlay is a separate pass that needs no carry.
 */
#include "video/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "core/saturating.hpp"
#include "ui/animations/logo_spin.hpp"
#include "video/font.hpp"
#include "video/pixel_math.hpp"

namespace video {
namespace {

constexpr int kSize = static_cast<int>(kFrameSize);
constexpr Rgb kBackground{5, 5, 7};
constexpr Rgb kDimDot{40, 50, 60};
// Levels up to this value count as silence: they add nothing to the ring or the particle colour
// and earn a channel no bar.
constexpr float kLevelFloor = 0.01F;

constexpr std::uint32_t kRingPoints = 900;
constexpr std::int64_t kRingWindows = 400;  // four seconds of 10 ms windows
// The birth offsets below derive from these half axes: 432 x sin 15 = 111.81 and 140 x cos 15 =
// 135.23. Change them together.
constexpr float kRingHalfWidth = 432.0F;
constexpr float kRingHalfHeight = 140.0F;
// The ring's first point relative to its centre (15 degrees right of its bottom).
constexpr float kBirthDx = 111.80984F;
constexpr float kBirthDy = 135.22961F;

constexpr std::uint32_t kCellStepX = 18;
constexpr std::uint32_t kCellStepY = 30;
// The painted block is smaller than the cell step, which leaves gaps of 3 pixels across and 4 down
// between cells.
constexpr std::uint32_t kCellWidth = 15;
constexpr std::uint32_t kCellHeight = 26;

constexpr std::uint32_t kBarGap = 3;
// The lowest row of a bar, itself painted. A full bar of 750 rows covers rows 111 to 860.
constexpr std::uint32_t kBarBottom = 860;
constexpr float kBarMaxHeight = 750.0F;

constexpr std::string_view kTitle = "velko sampler";
constexpr std::int64_t kTitleBaseline = 984;
constexpr Rgb kTitleColour{0, 255, 200};

using pixel::to_byte;

// Coordinates are signed 64-bit so that positions left of or above the picture can be tested
// before they become unsigned offsets.
bool inside(std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < kSize && y < kSize; }

// Does no bounds check; the caller must have made sure that the point lies inside. For x = 2, y =
// 1 the offset is 3 x 1082 = 3246.
std::uint8_t* pixel(FrameBuffer buffer, std::int64_t x, std::int64_t y) {
  return buffer.data() + 3 * (static_cast<std::size_t>(y) * kFrameSize + static_cast<std::size_t>(x));
}

void set_pixel(FrameBuffer buffer, std::int64_t x, std::int64_t y, Rgb colour) {
  if (!inside(x, y)) return;
  std::uint8_t* p = pixel(buffer, x, y);
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

void add_to_pixel(FrameBuffer buffer, std::int64_t x, std::int64_t y, float r, float g, float b) {
  if (!inside(x, y)) return;
  std::uint8_t* p = pixel(buffer, x, y);
  p[0] = to_byte(static_cast<float>(p[0]) + r);
  p[1] = to_byte(static_cast<float>(p[1]) + g);
  p[2] = to_byte(static_cast<float>(p[2]) + b);
}

// An envelope value, 0 outside the envelope.
float level_at(const std::vector<float>& envelope, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= envelope.size()) return 0.0F;
  return envelope[static_cast<std::size_t>(index)];
}

// --- Logo

float density(char c) {
  // How strongly a character of the art is lit. Any other character, a space included, gives 0 and
  // its cell is left unpainted.
  switch (c) {
    case '#':
    case '%':
    case '@': return 1.0F;
    case '*': return 0.85F;
    case '+': return 0.75F;
    case '=': return 0.6F;
    case '-': return 0.4F;
    case ':': return 0.25F;
    case '.': return 0.15F;
    default: return 0.0F;
  }
}

// Each art frame lasts two video frames, so the animation runs at 15 pictures per second and then
// starts over. Layout and drawing both choose their art here, which keeps the box and the cells in
// step.
std::string_view art_frame(std::uint32_t frame) {
  const auto& frames = ui::animations::logo_spin::frames();
  return frames[(frame / 2) % frames.size()];
}

// Calls paint(row, length, density) for every row of every drawn cell of
// the logo: `row` points at the cell's first pixel in that picture row,
// `length` is how many of its pixels lie inside the picture.
template <typename Paint>
void for_each_logo_cell_row(FrameBuffer buffer, std::uint32_t frame, Paint&& paint) {
  const LogoRect rect = logo_layout(frame);
  const std::string_view art = art_frame(frame);
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  for (const char c : art) {
    if (c == '\n') {
      ++line;
      column = 0;
      continue;
    }
    const float d = density(c);
    // The offsets 1 and 2 set the 15 x 26 block near the middle of its 18 x 30 cell. A block
    // starting at x = 1070 keeps 10 pixels.
    const std::uint32_t left = rect.x + 1 + kCellStepX * column;
    if (d > 0.0F && left < kFrameSize) {
      const std::uint32_t length = std::min(kCellWidth, kFrameSize - left);
      const std::uint32_t top = rect.y + 2 + kCellStepY * line;
      for (std::uint32_t y = top; y < top + kCellHeight && y < kFrameSize; ++y) paint(pixel(buffer, left, y), length, d);
    }
    // Blank and cut-off cells still take up a column, or the rest of the line would shift left.
    ++column;
  }
}

// --- Particles

float unit_hash(std::uint32_t z) {
  // The shift folds the upper half into the lower one, because only the low 16 bits of the product
  // are kept and the upper input bits could not reach them otherwise. The result is in [0, 1): z =
  // 1 gives 40763 / 65536 = 0.622.
  const std::uint32_t mixed = (z ^ (z >> 16)) * 40763U;
  return static_cast<float>(mixed % 65536U) / 65536.0F;
}

// Looks for a rise of more than 0.45 within three windows, ending in one of the last five. Frames
// are 3 or 4 windows apart, so five leave no gap, and one rise can be due in two successive
// frames.
bool burst_due(const std::vector<float>& envelope, std::uint32_t window) {
  const std::int64_t last = window;
  for (std::int64_t i = std::max<std::int64_t>(last - 4, 0); i <= last; ++i) {
    const float now = level_at(envelope, i);
    for (std::int64_t k = 1; k <= 3; ++k) {
      // Clamping to window 0 compares the start with itself, so a sound that is loud from the
      // first window is not taken for a rise.
      if (now - level_at(envelope, std::max<std::int64_t>(i - k, 0)) > 0.45F) return true;
    }
  }
  return false;
}

void spawn_and_draw_particles(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                              const DuckSources& duck_sources, std::uint32_t window, std::uint32_t frame, float cx,
                              float cy, std::vector<Particle>& particles) {
  // Sums the colours of the sounding channels weighted by level; dividing by the total gives the
  // burst one mixed colour.
  float sum_r = 0.0F, sum_g = 0.0F, sum_b = 0.0F, total = 0.0F;
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    const float value = level_at(levels[ch], window);
    if (value <= kLevelFloor) continue;
    sum_r += value * colours[ch].r;
    sum_g += value * colours[ch].g;
    sum_b += value * colours[ch].b;
    total += value;
  }
  // One hit is enough, and several sources hitting together still make a single burst. The index
  // is checked before it is used on the envelopes.
  const bool due = std::ranges::any_of(duck_sources, [&](const std::optional<std::uint8_t>& source) {
    return source && *source < kChannelCount && burst_due(levels[*source], window);
  });
  if (due && total > 0.0F) {
    const Rgb colour{to_byte(sum_r / total), to_byte(sum_g / total), to_byte(sum_b / total)};
    for (std::uint32_t k = 0; k < 30; ++k) {
      // The seed depends only on the frame and particle numbers, with unsigned wrap-around, so the
      // same export gives the same particles each time.
      const std::uint32_t seed = frame * 4077198353U + k * 2654435761U;
      const float r0 = unit_hash(seed + 1920748958U);
      const float r1 = unit_hash(seed + 3277578038U);
      const float r2 = unit_hash(seed + 1013904223U);
      // Between 45 and 75 frames, that is 1.5 to 2.5 seconds. The speeds below send the particle
      // left at 6 to 18 pixels per frame and up or down at no more than 8.
      const float life = 75.0F * (0.6F + 0.4F * r1);
      particles.push_back(Particle{.x = cx + kBirthDx,
                                   .y = cy + kBirthDy,
                                   .vx = -(6.0F + 12.0F * r2),
                                   .vy = 8.0F * (2.0F * r0 - 1.0F),
                                   .life = life,
                                   .max_life = life,
                                   .r = colour.r,
                                   .g = colour.g,
                                   .b = colour.b});
    }
  }
  // New particles are moved here too, so they first show one step away from the birth point. The
  // damping limits the vertical drift to under 8 / 0.05 = 160 pixels, while the horizontal speed
  // stays constant.
  std::erase_if(particles, [](Particle& p) {
    p.x += p.vx;
    p.y += p.vy;
    p.vy *= 0.95F;
    p.life -= 1.0F;
    return p.life <= 0.0F;
  });
  for (const Particle& p : particles) {
    // Brightness falls in a straight line with the life left. The light is added, so overlapping
    // particles grow brighter up to 255.
    const float a = std::clamp(p.life / p.max_life, 0.0F, 1.0F);
    const float r = a * p.r, g = a * p.g, b = a * p.b;
    const auto px = static_cast<std::int64_t>(p.x);
    const auto py = static_cast<std::int64_t>(p.y);
    for (std::int64_t dy = -3; dy <= 3; ++dy) {
      for (std::int64_t dx = -3; dx <= 3; ++dx) {
        // Cuts the 7 x 7 square down to a disc of radius 3. Particles that have left the picture
        // stay in the list until their life ends; their pixels are skipped.
        if (dx * dx + dy * dy > 9) continue;
        add_to_pixel(buffer, px + dx, py + dy, r, g, b);
      }
    }
  }
}

// --- Bars

void render_bars(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                 std::uint32_t window, std::array<float, kChannelCount>& states) {
  // A channel gets a bar if it sounds anywhere in the whole envelope, not just now, so the bars
  // keep their places for the entire video.
  std::array<std::size_t, kChannelCount> bar_channels{};
  std::uint32_t n = 0;
  for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
    if (std::ranges::any_of(levels[ch], [](float v) { return v > kLevelFloor; })) bar_channels[n++] = ch;
  }
  // Also protects the next line, where n = 0 would wrap n - 1 and divide by zero.
  if (n == 0) return;
  // Four bars are (1080 - 9) / 4 = 267 wide. The last starts at 810 and takes the remainder, 270,
  // to reach the right edge.
  const std::uint32_t width = (kFrameSize - kBarGap * (n - 1)) / n;
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::size_t ch = bar_channels[j];
    const float level = level_at(levels[ch], window);
    float& state = states[ch];
    // Rises fast and falls slowly: from 0 to a level of 1 the bar reaches 0.92 in one frame, while
    // from 1 to silence it goes 0.7, 0.49, 0.343.
    const float k = level > state ? 0.92F : 0.3F;
    state = level * k + (1.0F - k) * state;
    // Rounding up gives any state above zero at least one row; 0.5 gives 375.
    const std::uint32_t height =
        std::min(core::saturating_cast<std::uint32_t>(std::ceil(std::clamp(state, 0.0F, 1.0F) * kBarMaxHeight)),
                 static_cast<std::uint32_t>(kBarMaxHeight));
    const std::uint32_t left = j * (width + kBarGap);
    const std::uint32_t bar_width = j + 1 == n ? kFrameSize - left : width;
    if (height == 0 || bar_width == 0) continue;
    // What the bar makes of each byte value, per component.
    const Rgb colour = colours[ch];
    const float added[3] = {0.35F * colour.r, 0.35F * colour.g, 0.35F * colour.b};
    // The added light is the same across the bar, so the float work is done once per byte value
    // and the pixel loop only looks results up.
    std::array<std::array<std::uint8_t, 256>, 3> lifted{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t v = 0; v < 256; ++v) lifted[k][v] = to_byte(static_cast<float>(v) + added[k]);
    }
    for (std::uint32_t y = kBarBottom + 1 - height; y <= kBarBottom; ++y) {
      std::uint8_t* p = pixel(buffer, left, y);
      for (std::uint32_t x = 0; x < bar_width; ++x, p += 3) {
        p[0] = lifted[0][p[0]];
        p[1] = lifted[1][p[1]];
        p[2] = lifted[2][p[2]];
      }
    }
  }
}

// --- Title

void render_title(FrameBuffer buffer, const TitleFont& font) {
  float advance_sum = 0.0F;
  for (const char c : kTitle) advance_sum += font.advance(c);
  // Centres the line by its summed advances; a title wider than the picture would start at the
  // left edge.
  float pen = std::max(0.0F, (static_cast<float>(kFrameSize) - advance_sum) * 0.5F);
  for (const char c : kTitle) {
    const GlyphBitmap& glyph = font.glyph(c);
    // Only the drawing position is rounded. The pen keeps its fraction, so rounding errors don't
    // build up along the title.
    const std::int64_t left = static_cast<std::int64_t>(std::floor(pen)) + glyph.left;
    const std::int64_t top = kTitleBaseline - glyph.top;
    for (std::uint32_t v = 0; v < glyph.rows; ++v) {
      for (std::uint32_t u = 0; u < glyph.width; ++u) {
        const std::uint8_t coverage = glyph.coverage[static_cast<std::size_t>(v) * glyph.width + u];
        const std::int64_t x = left + u;
        const std::int64_t y = top + v;
        if (coverage == 0 || !inside(x, y)) continue;
        const float alpha = static_cast<float>(coverage) / 255.0F;
        std::uint8_t* p = pixel(buffer, x, y);
        // Blends by coverage over whatever lies below. Coverage 51 is alpha 0.2: on the plain
        // background, blue becomes 200 x 0.2 + 7 x 0.8 = 45.6, stored as 45.
        p[0] = to_byte(kTitleColour.r * alpha + static_cast<float>(p[0]) * (1.0F - alpha));
        p[1] = to_byte(kTitleColour.g * alpha + static_cast<float>(p[1]) * (1.0F - alpha));
        p[2] = to_byte(kTitleColour.b * alpha + static_cast<float>(p[2]) * (1.0F - alpha));
      }
    }
    pen += glyph.advance;
  }
}

// Every pixel becomes the background colour: one row is painted, the others
// are copies of it.
void fill_background(FrameBuffer buffer) {
  constexpr std::size_t kRowBytes = 3 * std::size_t{kFrameSize};
  std::array<std::uint8_t, kRowBytes> row{};
  for (std::size_t i = 0; i < kRowBytes; i += 3) {
    row[i] = kBackground.r;
    row[i + 1] = kBackground.g;
    row[i + 2] = kBackground.b;
  }
  // Only whole pixels are filled, and the last copy is shortened if the buffer ends within a row.
  const std::size_t whole = buffer.size() / 3 * 3;
  for (std::size_t at = 0; at < whole; at += kRowBytes) std::memcpy(buffer.data() + at, row.data(), std::min(kRowBytes, whole - at));
}

}  // namespace

// Frames 1, 2 and 3 lie at 33, 66 and 100 ms and give bins 3, 6 and 10.
std::uint32_t level_bin(std::uint32_t frame) {
  const double millis = static_cast<double>(frame) / kFramesPerSecond * 1000.0;
  return core::clamp_cast<std::uint32_t>(core::saturating_cast<std::uint64_t>(millis) / 10);
}

// Measures the art by its line count and longest line, then centres it and lifts it by 108 pixels.
// 40 columns by 20 lines give 720 x 600 at x = 180, y = 240 - 108 = 132. Art too large for this
// starts at 0 instead of wrapping below it. A newline at the very end counts as one more, empty
// line.
LogoRect logo_layout(std::uint32_t frame) {
  const std::string_view art = art_frame(frame);
  std::uint32_t lines = 0;
  std::uint32_t longest = 0;
  std::size_t start = 0;
  while (start <= art.size() && !art.empty()) {
    const std::size_t end = std::min(art.find('\n', start), art.size());
    longest = std::max(longest, static_cast<std::uint32_t>(end - start));
    ++lines;
    if (end == art.size()) break;
    start = end + 1;
  }
  const std::uint32_t width = kCellStepX * longest;
  const std::uint32_t height = kCellStepY * lines;
  const std::uint32_t x = core::saturating_sub(kFrameSize, width) / 2;
  const std::uint32_t y = core::saturating_sub(core::saturating_sub(kFrameSize, height) / 2, std::uint32_t{108});
  return {x, y, width, height};
}

void render_orbital_waveform(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                             std::uint32_t window, bool front, float cx, float cy) {
  constexpr float kPi = std::numbers::pi_v<float>;
  for (std::uint32_t g = 0; g < kRingPoints; ++g) {
    // Starts 15 degrees right of the bottom and runs up the right side, over the top and down the
    // left, so the newest point ends beside the oldest.
    const float theta = static_cast<float>(g) * 2.0F * kPi / static_cast<float>(kRingPoints) - kPi / 2.0F + 0.2617994F;
    const float x = cx + kRingHalfWidth * std::cos(theta);
    const float y = cy - kRingHalfHeight * std::sin(theta);
    // Each point passes this test in exactly one of the two passes, so none is drawn twice.
    if ((y >= cy) != front) continue;
    const auto ix = static_cast<std::int64_t>(x);
    const auto iy = static_cast<std::int64_t>(y);
    const auto dim_dot = [&] { set_pixel(buffer, std::max<std::int64_t>(ix, 0), std::max<std::int64_t>(iy, 0), kDimDot); };

    // Point 0 shows the oldest window and point 899 the one just before the current: at window
    // 1000 these are 600 and 999. Multiplying before dividing keeps the steps even.
    const std::int64_t i =
        static_cast<std::int64_t>(window) - kRingWindows + static_cast<std::int64_t>(kRingWindows * g / kRingPoints);
    // Before the first four seconds have passed, part of the ring has no past to show. The length
    // of channel 0 stands for all channels; shorter ones read as 0.
    if (i < 0 || static_cast<std::uint64_t>(i) >= levels[0].size()) {
      dim_dot();
      continue;
    }
    float peak = 0.0F;
    float sum = 0.0F;
    for (const std::vector<float>& envelope : levels) {
      const float value = level_at(envelope, i);
      if (value <= kLevelFloor) continue;
      peak = std::max(peak, value);
      sum += value;
    }
    if (peak < kLevelFloor) {
      dim_dot();
      continue;
    }
    sum = std::max(sum, 0.001F);
    float cr = 0.0F, cg = 0.0F, cb = 0.0F;
    for (std::size_t ch = 0; ch < kChannelCount; ++ch) {
      const float value = level_at(levels[ch], i);
      if (value <= kLevelFloor) continue;
      // Shares add up to 1, so loudness doesn't affect the mixed colour: levels 0.6 and 0.2 weigh
      // 0.75 and 0.25.
      const float share = value / sum;
      cr += share * colours[ch].r;
      cg += share * colours[ch].g;
      cb += share * colours[ch].b;
    }
    // Depth along the ring: 1 at the bottom, 0.5 at the sides, 0 at the top. It dims the far
    // points and, above 0.6, doubles the column width.
    const float near = 0.5F - 0.5F * std::sin(theta);
    const float brightness = 0.3F + 0.7F * near;
    // Fades both ends to nothing, which hides the seam where oldest and newest meet: point 225 is
    // full, 890 is 9 / 18 = 0.5 and 899 is 0.
    const float fade = g < 225 ? static_cast<float>(g) / 225.0F
                       : g <= 881 ? 1.0F
                                  : static_cast<float>(899 - g) / 18.0F;
    // Peak 0.5 at full brightness and fade gives 100, a column of 201 rows.
    const auto half = core::saturating_cast<std::int64_t>(std::ceil(peak * 200.0F * brightness * fade));
    const Rgb colour{to_byte(brightness * cr), to_byte(brightness * cg), to_byte(brightness * cb)};
    for (std::int64_t j = -half; j <= half; ++j) {
      const std::int64_t row = iy + j;
      if (row < 0 || row >= kSize) continue;
      set_pixel(buffer, ix, row, colour);
      if (near > 0.6F) set_pixel(buffer, ix + 1, row, colour);
    }
  }
}

void render_frame(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                  const DuckSources& duck_sources, std::uint32_t window, std::uint32_t frame, RendererCarry& carry,
                  const TitleFont* font) {
  fill_background(buffer);
  const LogoRect rect = logo_layout(frame);
  const float cx = static_cast<float>(rect.x) + static_cast<float>(rect.width) * 0.5F;
  const float cy = static_cast<float>(rect.y) + static_cast<float>(rect.height) * 0.5F;

  render_orbital_waveform(buffer, levels, colours, window, false, cx, cy);
  for_each_logo_cell_row(buffer, frame, [](std::uint8_t* row, std::uint32_t length, float d) {
    const float intensity = 0.6F * d;
    // Replaces the pixels, so the logo covers the far half of the ring. Full density gives green
    // 158 and blue 127.
    const Rgb colour{5, to_byte(255.0F * intensity + 5.0F), to_byte(200.0F * intensity + 7.0F)};
    for (std::uint32_t x = 0; x < length; ++x, row += 3) {
      row[0] = colour.r;
      row[1] = colour.g;
      row[2] = colour.b;
    }
  });
  render_orbital_waveform(buffer, levels, colours, window, true, cx, cy);
  spawn_and_draw_particles(buffer, levels, colours, duck_sources, window, frame, cx, cy, carry.particles);
  render_bars(buffer, levels, colours, window, carry.bar_levels);
  if (font != nullptr) render_title(buffer, *font);
}

// Adds light only to green and blue, at most 84 and 66, and leaves red alone. It needs the same
// frame number as the picture below for the cells to coincide.
void render_logo_overlay(FrameBuffer buffer, std::uint32_t frame) {
  for_each_logo_cell_row(buffer, frame, [](std::uint8_t* row, std::uint32_t length, float d) {
    const float intensity = 0.33F * d;
    const float green = 255.0F * intensity;
    const float blue = 200.0F * intensity;
    for (std::uint32_t x = 0; x < length; ++x, row += 3) {
      row[1] = to_byte(static_cast<float>(row[1]) + green);
      row[2] = to_byte(static_cast<float>(row[2]) + blue);
    }
  });
}

}  // namespace video
