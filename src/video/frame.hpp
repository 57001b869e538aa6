#pragma once
// One picture of the visualizer video: a 1080 x 1080 RGB frame showing the
// text-art logo, an elliptical ring of the last four seconds of every
// channel's level, particle bursts where a ducking source hits hard, a level
// bar per sounding channel and the title. A second, faint pass of the logo
// goes over the finished picture after the screen effects (crt.hpp).
//
// Everything here is pure drawing on the export's thread: it never fails,
// blocks or allocates beyond the particle list. Colour arithmetic is in
// float; a stored byte is clamped to 0..255 and truncated. Writes outside the
// picture are skipped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "video/job.hpp"

namespace video {

class TitleFont;

inline constexpr std::uint32_t kFrameSize = 1080;  // width and height in pixels
inline constexpr std::size_t kFrameBytes = std::size_t{kFrameSize} * kFrameSize * 3;
inline constexpr std::uint32_t kFramesPerSecond = 30;

using FrameBuffer = std::span<std::uint8_t>;  // kFrameBytes, rows from the top
using LevelEnvelopes = std::array<std::vector<float>, kChannelCount>;
using ChannelColours = std::array<Rgb, kChannelCount>;
using DuckSources = std::array<std::optional<std::uint8_t>, kChannelCount>;

struct Particle {
  float x = 0.0F;
  float y = 0.0F;
  float vx = 0.0F;  // pixels per frame
  float vy = 0.0F;
  float life = 0.0F;  // frames left
  float max_life = 0.0F;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// What one export carries from frame to frame: the bars' smoothing and the
// flying particles. Frames must be drawn in order from 0.
struct RendererCarry {
  std::array<float, kChannelCount> bar_levels{};
  std::vector<Particle> particles;
};

struct LogoRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LogoRect&, const LogoRect&) = default;
};

// The envelope index of video frame `frame`: its time in whole milliseconds
// (saturating) divided by 10.
std::uint32_t level_bin(std::uint32_t frame);

// Draws frame `frame` completely into `buffer`. `window` is its level bin.
void render_frame(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                  const DuckSources& duck_sources, std::uint32_t window, std::uint32_t frame, RendererCarry& carry,
                  const TitleFont* font);

// One half of the level ring around (cx, cy): the points in front of the
// centre (`front`) or behind it.
void render_orbital_waveform(FrameBuffer buffer, const LevelEnvelopes& levels, const ChannelColours& colours,
                             std::uint32_t window, bool front, float cx, float cy);

// Where the logo of frame `frame` lies.
LogoRect logo_layout(std::uint32_t frame);

// Adds the faint logo of frame `frame` over a finished picture.
void render_logo_overlay(FrameBuffer buffer, std::uint32_t frame);

}  // namespace video
