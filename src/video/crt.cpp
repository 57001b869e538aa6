#include "video/crt.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/processors.hpp"
#include "video/pixel_math.hpp"

namespace video {
namespace {

using Clock = std::chrono::steady_clock;
using pixel::clamp_between;
using pixel::floor_small;
using pixel::to_byte;
namespace lanes = pixel::lanes;

constexpr std::uint32_t kW = kWorkSize;
constexpr std::uint32_t kG = kGlowSize;
constexpr std::uint32_t kNoiseSize = 256;
constexpr float kBezel[3] = {10.0F, 10.0F, 12.0F};

float frac(float x) { return x - std::floor(x); }
float frac_small(float x) { return x - floor_small(x); }

double elapsed_ms(Clock::time_point from, Clock::time_point to) {
  const double ms = std::chrono::duration<double, std::milli>(to - from).count();
  return ms > 0.0 ? ms : 0.0;
}

// What every frame shares and no frame changes: byte values as fractions,
// the scanline shading of every working row, the working pixels' positions
// and the columns and rows the upscale copies. Each entry is computed with
// the same float operations the per-pixel formula would use, so reading it
// gives the same bits.
struct FixedTables {
  std::array<float, 256> unit{};  // byte / 255
  // Row r's shading of a byte value: r x 256 entries.
  std::vector<std::uint8_t> scanline = std::vector<std::uint8_t>(std::size_t{kW} * 256);
  std::array<float, kW> centre_u{};       // (x + 0.5) / 540
  std::array<float, kW> vignette_d2{};    // (x / 540 - 0.5)^2
  std::array<std::uint16_t, kFrameSize> upscale_source{};  // frame index -> working index

  FixedTables() {
    for (std::uint32_t b = 0; b < 256; ++b) unit[b] = static_cast<float>(b) / 255.0F;
    for (std::uint32_t r = 0; r < kW; ++r) {
      const float p = static_cast<float>(r) / static_cast<float>(kW) * 180.0F;
      const float tri = 1.0F - std::fabs(2.0F * (p - std::floor(p)) - 1.0F);
      for (std::uint32_t b = 0; b < 256; ++b) {
        const float a = unit[b];
        const float bright = a * (1.4F - 0.2F * a);
        const float dark = a * (0.5F + 0.1F * a);
        const float s = dark + (bright - dark) * tri;
        scanline[std::size_t{r} * 256 + b] = to_byte((a + (s - a) * 0.5F) * 255.0F);
      }
    }
    for (std::uint32_t x = 0; x < kW; ++x) {
      centre_u[x] = (static_cast<float>(x) + 0.5F) / static_cast<float>(kW);
      const float d = static_cast<float>(x) / static_cast<float>(kW) - 0.5F;
      vignette_d2[x] = d * d;
    }
    for (std::uint32_t i = 0; i < kFrameSize; ++i) {
      const float position =
          (static_cast<float>(i) + 0.5F) / static_cast<float>(kFrameSize) * static_cast<float>(kW - 1);
      upscale_source[i] = static_cast<std::uint16_t>(std::min(static_cast<std::uint32_t>(std::round(position)), kW - 1));
    }
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

std::uint8_t noise_byte(const std::vector<std::uint8_t>& noise, std::uint32_t row, std::uint32_t column, int byte) {
  return noise[4 * (std::size_t{row % kNoiseSize} * kNoiseSize + column % kNoiseSize) + byte];
}

// Where the working pixel at (u, v) (its centre, as fractions of the
// picture) samples the frame on the curved screen: a point farther from the
// centre, or none (`inside` false) beyond the screen's edge.
struct CurveSource {
  bool inside = false;
  float x = 0.0F;  // frame pixels
  float y = 0.0F;
};

inline CurveSource curve_source(float u, float v) {
  const float dx = 0.5F - u;
  const float dy = 0.5F - v;
  const float k = (dx * dx + dy * dy) * 0.12F;
  const float su = u - k * (1.0F + k) * dx;
  const float sv = v - k * (1.0F + k) * dy;
  return {su >= 0.0F && su <= 1.0F && sv >= 0.0F && sv <= 1.0F, su * 1079.0F, sv * 1079.0F};
}

// Where each pixel of a working row samples a side x side RGB picture
// bilinearly: the byte offset of its top-left source pixel, the steps to the
// one on its right and the one below (0 at the last column or row) and the
// weights along x and y.
struct RowTaps {
  alignas(16) std::array<std::int32_t, kW> offsets;
  alignas(16) std::array<std::int32_t, kW> rights;
  alignas(16) std::array<std::int32_t, kW> downs;
  alignas(16) std::array<float, kW> tx;
  alignas(16) std::array<float, kW> ty;
};

// One working row per component plane, values as fractions of 255.
using RowPlanes = std::array<std::array<float, kW>, 3>;

// The taps of the positions (xs[i], ys[i]), all at least 0 (vector code).
void find_taps(const std::array<float, kW>& xs, const std::array<float, kW>& ys, std::int32_t side, RowTaps& taps) {
  const auto last = static_cast<float>(side - 1);
  for (std::uint32_t i = 0; i < kW; ++i) {
    const float x0f = lanes::clamp_between(lanes::floor_small(xs[i]), 0.0F, last);
    const float y0f = lanes::clamp_between(lanes::floor_small(ys[i]), 0.0F, last);
    const auto x0 = static_cast<std::int32_t>(x0f);
    const auto y0 = static_cast<std::int32_t>(y0f);
    taps.offsets[i] = 3 * (y0 * side + x0);
    taps.rights[i] = x0 + 1 < side ? 3 : 0;
    taps.downs[i] = y0 + 1 < side ? 3 * side : 0;
    taps.tx[i] = lanes::clamp_between(xs[i] - x0f, 0.0F, 1.0F);
    taps.ty[i] = lanes::clamp_between(ys[i] - y0f, 0.0F, 1.0F);
  }
}

// The bilinear samples of `picture` at the taps, mixed along x, then y: the
// four source pixels are looked up, then mixed per plane (vector code).
void sample_row(const std::uint8_t* picture, const RowTaps& taps, RowPlanes& samples) {
  const std::array<float, 256>& unit = fixed_tables().unit;
  alignas(16) std::array<std::array<std::array<float, kW>, 4>, 3> corners;  // top left, top right, bottom left, bottom right
  for (std::uint32_t i = 0; i < kW; ++i) {
    const std::uint8_t* p = picture + taps.offsets[i];
    const std::int32_t right = taps.rights[i], down = taps.downs[i];
    for (std::uint32_t k = 0; k < 3; ++k) {
      corners[k][0][i] = unit[p[k]];
      corners[k][1][i] = unit[p[right + k]];
      corners[k][2][i] = unit[p[down + k]];
      corners[k][3][i] = unit[p[down + right + k]];
    }
  }
  for (std::uint32_t k = 0; k < 3; ++k) {
    const auto& [top_left, top_right, bottom_left, bottom_right] = corners[k];
    for (std::uint32_t i = 0; i < kW; ++i) {
      const float top = top_left[i] + (top_right[i] - top_left[i]) * taps.tx[i];
      const float bottom = bottom_left[i] + (bottom_right[i] - bottom_left[i]) * taps.tx[i];
      samples[k][i] = top + (bottom - top) * taps.ty[i];
    }
  }
}

// Curve and scanlines together: both change each working pixel on its own.
void curve_and_scanline_pass(FrameBuffer frame, CrtContext& ctx, CrtPool& pool) {
  const FixedTables& tables = fixed_tables();
  pool.for_each_row(kW, [&](std::uint32_t r) {
    // Where each pixel samples, worked out again per frame (vector code):
    // cheaper than reading a stored map. A bezel pixel samples (0, 0) and
    // keeps none of it.
    alignas(16) std::array<float, kW> xs, ys;
    alignas(16) std::array<std::uint8_t, kW> bezel;
    const float v = tables.centre_u[r];
    for (std::uint32_t c = 0; c < kW; ++c) {
      const CurveSource source = curve_source(tables.centre_u[c], v);
      bezel[c] = source.inside ? 0 : 1;
      xs[c] = source.inside ? source.x : 0.0F;
      ys[c] = source.inside ? source.y : 0.0F;
    }
    RowTaps taps;
    find_taps(xs, ys, static_cast<std::int32_t>(kFrameSize), taps);
    RowPlanes samples;
    sample_row(frame.data(), taps, samples);
    alignas(16) std::array<std::array<std::uint8_t, kW>, 3> bytes;
    for (std::uint32_t k = 0; k < 3; ++k) {
      for (std::uint32_t c = 0; c < kW; ++c) bytes[k][c] = lanes::to_byte(samples[k][c] * 255.0F);
    }
    const std::uint8_t* shade = &tables.scanline[std::size_t{r} * 256];
    std::uint8_t* out = &ctx.work[3 * std::size_t{r} * kW];
    for (std::uint32_t c = 0; c < kW; ++c, out += 3) {
      for (std::uint32_t k = 0; k < 3; ++k) out[k] = shade[bezel[c] != 0 ? static_cast<std::uint8_t>(kBezel[k]) : bytes[k][c]];
    }
  });
}

void build_glow(CrtContext& ctx) {
  constexpr std::uint32_t kStep = kW / kG;
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    for (std::uint32_t gc = 0; gc < kG; ++gc) {
      const std::uint8_t* source = &ctx.work[3 * (std::size_t{gr * kStep} * kW + gc * kStep)];
      std::copy(source, source + 3, &ctx.glow[3 * (std::size_t{gr} * kG + gc)]);
    }
  }
  // A box blur of radius 2, along rows into the scratch picture, then along
  // columns back; an index past either end takes the end's pixel. Each sum
  // runs over whole rows of components at once (vector code).
  constexpr std::size_t kRow = 3 * std::size_t{kG};
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    std::array<std::uint8_t, kRow + 12> padded{};  // two end pixels repeated on each side
    const std::uint8_t* row = &ctx.glow[gr * kRow];
    for (std::size_t k = 0; k < 3; ++k) {
      padded[k] = padded[3 + k] = row[k];
      padded[kRow + 6 + k] = padded[kRow + 9 + k] = row[kRow - 3 + k];
    }
    std::copy(row, row + kRow, padded.begin() + 6);
    std::uint8_t* out = &ctx.glow_scratch[gr * kRow];
    for (std::size_t i = 0; i < kRow; ++i) {
      const unsigned sum = padded[i] + padded[i + 3] + padded[i + 6] + padded[i + 9] + padded[i + 12];
      out[i] = static_cast<std::uint8_t>(sum / 5);
    }
  }
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    const std::uint8_t* rows[5];
    for (std::uint32_t d = 0; d < 5; ++d) {
      const std::uint32_t source = std::min(gr + d > 2 ? gr + d - 2 : 0, kG - 1);
      rows[d] = &ctx.glow_scratch[source * kRow];
    }
    std::uint8_t* out = &ctx.glow[gr * kRow];
    for (std::size_t i = 0; i < kRow; ++i) {
      const unsigned sum = rows[0][i] + rows[1][i] + rows[2][i] + rows[3][i] + rows[4][i];
      out[i] = static_cast<std::uint8_t>(sum / 5);
    }
  }
}

// Glow and vignette together: both change each working component on its own.
void glow_and_vignette_pass(CrtContext& ctx, CrtPool& pool) {
  constexpr std::uint32_t kStep = kW / kG;
  const FixedTables& tables = fixed_tables();
  pool.for_each_row(kW, [&](std::uint32_t y) {
    // What each component of this row gets from its glow pixel, and each
    // pixel's vignette factor, laid out per component.
    const std::uint8_t* glow_row = &ctx.glow[3 * std::size_t{std::min(y / kStep, kG - 1)} * kG];
    alignas(16) std::array<float, 3 * kW> lift, vignette;
    for (std::uint32_t gx = 0; gx < kG; ++gx) {
      const std::uint8_t* g = glow_row + 3 * gx;
      const float gr = tables.unit[g[0]], gg = tables.unit[g[1]], gb = tables.unit[g[2]];
      const float luma = 0.2126F * gr + 0.7152F * gg + 0.0722F * gb;
      const float added[3] = {std::min(0.5F, 0.4F * gr * luma), std::min(0.5F, 0.4F * gg * luma),
                              std::min(0.5F, 0.4F * gb * luma)};
      for (std::uint32_t i = 0; i < 3 * kStep; ++i) lift[3 * kStep * gx + i] = added[i % 3];
    }
    const float dy2 = tables.vignette_d2[y];
    for (std::uint32_t i = 0; i < 3 * kW; ++i) {
      const float q = 1.0F - 2.0F * 0.65F * (tables.vignette_d2[i / 3] + dy2);
      vignette[i] = 0.0F < q ? q : 0.0F;
    }
    std::uint8_t* p = &ctx.work[3 * std::size_t{y} * kW];
    for (std::uint32_t i = 0; i < 3 * kW; ++i) {
      const float lifted = static_cast<float>(p[i]) / 255.0F + lift[i];
      const std::uint8_t glowing = lanes::to_byte(lanes::clamp_between(lifted, 0.0F, 1.0F) * 255.0F);
      p[i] = lanes::to_byte(static_cast<float>(glowing) * vignette[i]);
    }
  });
}

struct FrameNoise {
  float flicker = 1.0F;
  float amplitude = 0.0F;
  float phase_x = 0.0F;
  float phase_y = 0.0F;
};

FrameNoise frame_parameters(CrtContext& ctx, std::uint32_t frame) {
  const float t = static_cast<float>(frame) * 1000.0F / 30.0F;
  const float nx = frac(t * (1.0F / 2048.0F)) * 256.0F;
  const float ny = frac(t * (1.0F / 1048576.0F)) * 256.0F;
  const auto i = static_cast<std::uint32_t>(std::floor(ny));
  const auto j = static_cast<std::uint32_t>(std::floor(nx));
  const float ty = ny - static_cast<float>(i);
  const float tx = nx - static_cast<float>(j);
  const auto mixed = [&](int byte) {
    const float top = noise_byte(ctx.noise, i, j, byte) * (1.0F - tx) + noise_byte(ctx.noise, i, j + 1, byte) * tx;
    const float bottom =
        noise_byte(ctx.noise, i + 1, j, byte) * (1.0F - tx) + noise_byte(ctx.noise, i + 1, j + 1, byte) * tx;
    return (top * (1.0F - ty) + bottom * ty) / 255.0F;
  };
  const float nz0 = mixed(0);
  const float nz1 = mixed(1);
  FrameNoise out;
  out.flicker = 1.0F + 0.1F * (nz1 - 0.5F);
  out.amplitude = nz0 <= 0.074F ? 0.074F * (0.074F - nz0) : 0.0F;
  const float w = 4.0F + 36.0F * nz1;
  out.phase_x = frac(t / 51.0F);
  out.phase_y = frac(t / 237.0F);
  for (std::uint32_t r = 0; r < kW; ++r) {
    ctx.row_offsets[r] = out.amplitude * std::sin(((static_cast<float>(r) + 0.5F) / static_cast<float>(kW) + t * 0.001F) * w);
  }
  return out;
}

std::uint32_t noise_index(float position) {
  return static_cast<std::uint32_t>(clamp_between(floor_small(frac_small(position) * 256.0F), 0.0F, 255.0F));
}

// What a noise byte does in the wobble pass, for each byte value.
struct NoiseShifts {
  std::array<float, 256> across{};  // (n - 0.5) x 0.0014
  std::array<float, 256> down{};    // (n - 0.5) x 0.0004
  std::array<float, 256> grain{};   // (0.03 + 7a) x n
  NoiseShifts(const std::array<float, 256>& unit, float amplitude) {
    for (std::size_t b = 0; b < 256; ++b) {
      across[b] = (unit[b] - 0.5F) * 0.0014F;
      down[b] = (unit[b] - 0.5F) * 0.0004F;
      grain[b] = (0.03F + 7.0F * amplitude) * unit[b];
    }
  }
};

void wobble_pass(CrtContext& ctx, const FrameNoise& fn, CrtPool& pool) {
  const FixedTables& tables = fixed_tables();
  const NoiseShifts shifts(tables.unit, fn.amplitude);
  pool.for_each_row(kW, [&](std::uint32_t y) {
    const float sv = tables.centre_u[y];
    const float offset = ctx.row_offsets[y];
    const std::uint32_t noise_row = noise_index(sv * 3.0F / 1024.0F + fn.phase_y);
    const std::uint8_t* noise_cells = &ctx.noise[4 * std::size_t{noise_row} * kNoiseSize];
    const float dv2 = (0.5F - sv) * (0.5F - sv);
    alignas(16) std::array<float, kW> su;
    alignas(16) std::array<std::int32_t, kW> column;
    for (std::uint32_t x = 0; x < kW; ++x) {
      su[x] = tables.centre_u[x] + offset;
      const float position = su[x] * 3.0F / 1024.0F + fn.phase_x;
      const float fraction = position - lanes::floor_small(position);
      column[x] = static_cast<std::int32_t>(lanes::clamp_between(lanes::floor_small(fraction * 256.0F), 0.0F, 255.0F));
    }
    alignas(16) std::array<float, kW> across, down, grain_scale;
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::uint8_t* cell = noise_cells + 4 * column[x];
      across[x] = shifts.across[cell[2]];
      down[x] = shifts.down[cell[3]];
      grain_scale[x] = shifts.grain[cell[3]];
    }
    alignas(16) std::array<float, kW> xs, ys, grains;
    for (std::uint32_t x = 0; x < kW; ++x) {
      xs[x] = lanes::clamp_between(su[x] + across[x], 0.0F, 1.0F) * static_cast<float>(kW - 1);
      ys[x] = lanes::clamp_between(sv + down[x], 0.0F, 1.0F) * static_cast<float>(kW - 1);
      const float d = std::sqrt((0.5F - su[x]) * (0.5F - su[x]) + dv2);
      grains[x] = 0.0001F + grain_scale[x] * (1.0F - 1.3F * d);
    }
    RowTaps taps;
    find_taps(xs, ys, static_cast<std::int32_t>(kW), taps);
    RowPlanes samples;
    sample_row(ctx.work.data(), taps, samples);
    alignas(16) std::array<std::array<std::uint8_t, kW>, 3> bytes;
    for (std::uint32_t k = 0; k < 3; ++k) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const float flickered = lanes::clamp_between(samples[k][x] + grains[x], 0.0F, 1.0F) * fn.flicker;
        bytes[k][x] = lanes::to_byte(lanes::clamp_between(flickered, 0.0F, 1.0F) * 255.0F);
      }
    }
    std::uint8_t* out = &ctx.jittered[3 * std::size_t{y} * kW];
    for (std::uint32_t x = 0; x < kW; ++x, out += 3) {
      for (std::uint32_t k = 0; k < 3; ++k) out[k] = bytes[k][x];
    }
  });
}

void upscale_pass(FrameBuffer frame, const CrtContext& ctx, CrtPool& pool) {
  const FixedTables& tables = fixed_tables();
  pool.for_each_row(kFrameSize, [&](std::uint32_t y) {
    const std::uint8_t* source_row = &ctx.jittered[3 * std::size_t{tables.upscale_source[y]} * kW];
    std::uint8_t* out = &frame[3 * std::size_t{y} * kFrameSize];
    // Four bytes at a time: the fourth is the next pixel's first, which its
    // own copy then overwrites; the last pixel takes its three alone. (Only
    // the last frame column reads the last working column, so no read
    // passes the row's end.)
    for (std::uint32_t x = 0; x + 1 < kFrameSize; ++x) std::memcpy(out + 3 * x, source_row + 3 * std::size_t{tables.upscale_source[x]}, 4);
    std::memcpy(out + 3 * (kFrameSize - 1), source_row + 3 * std::size_t{tables.upscale_source[kFrameSize - 1]}, 3);
  });
}

std::optional<unsigned> positive_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateHappensBefore(const char* file, int line, void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, void* address);
void announce_before(void* edge) { AnnotateHappensBefore(__FILE__, __LINE__, edge); }
void announce_after(void* edge) { AnnotateHappensAfter(__FILE__, __LINE__, edge); }
#else
void announce_before(void*) {}
void announce_after(void*) {}
#endif

std::once_flag g_pool_once;
std::unique_ptr<CrtPool> g_pool;

}  // namespace

CrtContext::CrtContext()
    : curve_map(std::size_t{kW} * kW),
      noise(std::size_t{kNoiseSize} * kNoiseSize * 4),
      work(std::size_t{kW} * kW * 3),
      jittered(std::size_t{kW} * kW * 3),
      glow(std::size_t{kG} * kG * 3),
      glow_scratch(glow.size()) {
  for (std::uint32_t r = 0; r < kW; ++r) {
    for (std::uint32_t c = 0; c < kW; ++c) {
      const CurveSource source =
          curve_source((static_cast<float>(c) + 0.5F) / static_cast<float>(kW), (static_cast<float>(r) + 0.5F) / static_cast<float>(kW));
      if (source.inside) curve_map[std::size_t{r} * kW + c] = SourcePoint{source.x, source.y};
    }
  }
  for (std::uint32_t i = 0; i < kNoiseSize; ++i) {
    for (std::uint32_t j = 0; j < kNoiseSize; ++j) {
      std::uint32_t s = ((1973U * j) ^ (9277U * i)) | 1U;
      for (int byte = 0; byte < 4; ++byte) {
        s = s * 1664525U + 1013904223U;
        noise[4 * (std::size_t{i} * kNoiseSize + j) + byte] = static_cast<std::uint8_t>(s >> 24);
      }
    }
  }
}

struct CrtPool::Arena {
  explicit Arena(unsigned threads) : arena(static_cast<int>(threads)) {}
  oneapi::tbb::task_arena arena;
};

CrtPool::CrtPool(unsigned threads) : threads_(std::max(threads, 1U)), arena_(std::make_unique<Arena>(threads_)) {}

CrtPool::~CrtPool() = default;

void CrtPool::for_each_row(std::uint32_t rows, const std::function<void(std::uint32_t)>& body) {
  // The pool hands work over and joins it inside the system's oneTBB, which
  // the race checker does not see into; these edges tell it what the
  // fork-join guarantees: the caller's writes come before every task, and
  // every task before the caller goes on.
  int forked = 0;
  int joined = 0;
  announce_before(&forked);
  arena_->arena.execute([&] {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::uint32_t>(0, rows),
                              [&](const oneapi::tbb::blocked_range<std::uint32_t>& range) {
                                announce_after(&forked);
                                for (std::uint32_t row = range.begin(); row != range.end(); ++row) body(row);
                                announce_before(&joined);
                              });
  });
  announce_after(&joined);
}

unsigned crt_thread_count(const EnvironmentReader& environment, unsigned processors_online) {
  if (const std::optional<std::string> value = environment("VELKO_CRT_THREADS")) {
    if (const std::optional<unsigned> count = positive_decimal(*value)) return *count;
  }
  return processors_online > 0 ? processors_online : 1;
}

void init_crt_thread_pool() {
  std::call_once(g_pool_once, [] {
    const EnvironmentReader environment = [](std::string_view name) -> std::optional<std::string> {
      const char* value = std::getenv(std::string(name).c_str());
      return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<long> online = platform::online_processor_count();
    const unsigned processors = online && *online > 0 ? static_cast<unsigned>(*online) : 0;
    g_pool = std::make_unique<CrtPool>(crt_thread_count(environment, processors));
  });
}

CrtPool& crt_thread_pool() {
  init_crt_thread_pool();
  return *g_pool;
}

void apply_crt_effects(FrameBuffer buffer, CrtContext& context, std::uint32_t frame) {
  apply_crt_effects(buffer, context, frame, crt_thread_pool());
}

void apply_crt_effects(FrameBuffer buffer, CrtContext& context, std::uint32_t frame, CrtPool& pool) {
  const Clock::time_point start = Clock::now();
  curve_and_scanline_pass(buffer, context, pool);
  build_glow(context);
  glow_and_vignette_pass(context, pool);
  const Clock::time_point static_done = Clock::now();
  const FrameNoise noise = frame_parameters(context, frame);
  wobble_pass(context, noise, pool);
  const Clock::time_point dynamic_done = Clock::now();
  upscale_pass(buffer, context, pool);
  const Clock::time_point end = Clock::now();

  CrtTimings& t = context.timings;
  t.static_ms += elapsed_ms(start, static_done);
  t.dynamic_ms += elapsed_ms(static_done, dynamic_done);
  t.upsample_ms += elapsed_ms(dynamic_done, end);
  t.total_ms += elapsed_ms(start, end);
  ++t.frames;
}

}  // namespace video
