#include "video/crt.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/processors.hpp"

namespace video {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = kWorkSize;
constexpr std::uint32_t kG = kGlowSize;
constexpr std::uint32_t kNoiseSize = 256;
constexpr float kBezel[3] = {10.0F, 10.0F, 12.0F};

std::uint8_t to_byte(float value) {
  if (!(value > 0.0F)) return 0;
  if (value >= 255.0F) return 255;
  return static_cast<std::uint8_t>(value);
}

float frac(float x) { return x - std::floor(x); }

double elapsed_ms(Clock::time_point from, Clock::time_point to) {
  const double ms = std::chrono::duration<double, std::milli>(to - from).count();
  return ms > 0.0 ? ms : 0.0;
}

// A bilinear sample of a size x size RGB picture at (fx, fy), components in 0..1.
std::array<float, 3> sample(const std::uint8_t* picture, std::uint32_t size, float fx, float fy) {
  const auto last = static_cast<float>(size - 1);
  const float x0f = std::clamp(std::floor(fx), 0.0F, last);
  const float y0f = std::clamp(std::floor(fy), 0.0F, last);
  const auto x0 = static_cast<std::uint32_t>(x0f);
  const auto y0 = static_cast<std::uint32_t>(y0f);
  const std::uint32_t x1 = std::min(x0 + 1, size - 1);
  const std::uint32_t y1 = std::min(y0 + 1, size - 1);
  const float tx = std::clamp(fx - x0f, 0.0F, 1.0F);
  const float ty = std::clamp(fy - y0f, 0.0F, 1.0F);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<float>(picture[3 * (std::size_t{y} * size + x) + c]) / 255.0F;
  };
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const float top = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * tx;
    const float bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * tx;
    out[c] = top + (bottom - top) * ty;
  }
  return out;
}

std::uint8_t noise_byte(const std::vector<std::uint8_t>& noise, std::uint32_t row, std::uint32_t column, int byte) {
  return noise[4 * (std::size_t{row % kNoiseSize} * kNoiseSize + column % kNoiseSize) + byte];
}

void curve_pass(FrameBuffer frame, CrtContext& ctx, CrtPool& pool) {
  pool.for_each_row(kW, [&](std::uint32_t r) {
    for (std::uint32_t c = 0; c < kW; ++c) {
      std::uint8_t* out = &ctx.work[3 * (std::size_t{r} * kW + c)];
      const std::optional<CrtContext::SourcePoint>& point = ctx.curve_map[std::size_t{r} * kW + c];
      if (!point) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(kBezel[k]);
        continue;
      }
      const std::array<float, 3> s = sample(frame.data(), kFrameSize, point->x, point->y);
      for (int k = 0; k < 3; ++k) out[k] = to_byte(s[k] * 255.0F);
    }
  });
}

void scanline_pass(CrtContext& ctx, CrtPool& pool) {
  pool.for_each_row(kW, [&](std::uint32_t r) {
    const float p = static_cast<float>(r) / static_cast<float>(kW) * 180.0F;
    const float tri = 1.0F - std::fabs(2.0F * (p - std::floor(p)) - 1.0F);
    std::uint8_t* row = &ctx.work[3 * std::size_t{r} * kW];
    for (std::uint32_t i = 0; i < 3 * kW; ++i) {
      const float a = static_cast<float>(row[i]) / 255.0F;
      const float bright = a * (1.4F - 0.2F * a);
      const float dark = a * (0.5F + 0.1F * a);
      const float s = dark + (bright - dark) * tri;
      row[i] = to_byte((a + (s - a) * 0.5F) * 255.0F);
    }
  });
}

void build_glow(CrtContext& ctx) {
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    const std::uint32_t r = std::min(gr * kW / kG, kW - 1);
    for (std::uint32_t gc = 0; gc < kG; ++gc) {
      const std::uint32_t c = std::min(gc * kW / kG, kW - 1);
      for (int k = 0; k < 3; ++k) ctx.glow[3 * (std::size_t{gr} * kG + gc) + k] = ctx.work[3 * (std::size_t{r} * kW + c) + k];
    }
  }
  std::vector<std::uint8_t> scratch(ctx.glow.size());
  const auto clamp_index = [](std::int64_t i) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, kG - 1)); };
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    for (std::uint32_t gc = 0; gc < kG; ++gc) {
      for (int k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::int64_t d = -2; d <= 2; ++d) sum += ctx.glow[3 * (std::size_t{gr} * kG + clamp_index(gc + d)) + k];
        scratch[3 * (std::size_t{gr} * kG + gc) + k] = static_cast<std::uint8_t>(sum / 5);
      }
    }
  }
  for (std::uint32_t gr = 0; gr < kG; ++gr) {
    for (std::uint32_t gc = 0; gc < kG; ++gc) {
      for (int k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::int64_t d = -2; d <= 2; ++d) sum += scratch[3 * (std::size_t{clamp_index(gr + d)} * kG + gc) + k];
        ctx.glow[3 * (std::size_t{gr} * kG + gc) + k] = static_cast<std::uint8_t>(sum / 5);
      }
    }
  }
}

void glow_pass(CrtContext& ctx, CrtPool& pool) {
  constexpr std::uint32_t kStep = kW / kG;
  pool.for_each_row(kW, [&](std::uint32_t y) {
    const std::uint32_t gy = std::min(y / kStep, kG - 1);
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::uint32_t gx = std::min(x / kStep, kG - 1);
      const std::uint8_t* g = &ctx.glow[3 * (std::size_t{gy} * kG + gx)];
      const float gr = g[0] / 255.0F, gg = g[1] / 255.0F, gb = g[2] / 255.0F;
      const float luma = 0.2126F * gr + 0.7152F * gg + 0.0722F * gb;
      const float gc[3] = {gr, gg, gb};
      std::uint8_t* p = &ctx.work[3 * (std::size_t{y} * kW + x)];
      for (int k = 0; k < 3; ++k) {
        const float lifted = static_cast<float>(p[k]) / 255.0F + std::min(0.5F, 0.4F * gc[k] * luma);
        p[k] = to_byte(std::clamp(lifted, 0.0F, 1.0F) * 255.0F);
      }
    }
  });
}

void vignette_pass(CrtContext& ctx) {
  for (std::uint32_t y = 0; y < kW; ++y) {
    const float dy = static_cast<float>(y) / static_cast<float>(kW) - 0.5F;
    for (std::uint32_t x = 0; x < kW; ++x) {
      const float dx = static_cast<float>(x) / static_cast<float>(kW) - 0.5F;
      const float q = std::max(0.0F, 1.0F - 2.0F * 0.65F * (dx * dx + dy * dy));
      std::uint8_t* p = &ctx.work[3 * (std::size_t{y} * kW + x)];
      for (int k = 0; k < 3; ++k) p[k] = to_byte(static_cast<float>(p[k]) * q);
    }
  }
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
  return static_cast<std::uint32_t>(std::clamp(std::floor(frac(position) * 256.0F), 0.0F, 255.0F));
}

void wobble_pass(CrtContext& ctx, const FrameNoise& fn, CrtPool& pool) {
  pool.for_each_row(kW, [&](std::uint32_t y) {
    const float sv = (static_cast<float>(y) + 0.5F) / static_cast<float>(kW);
    for (std::uint32_t x = 0; x < kW; ++x) {
      const float su = (static_cast<float>(x) + 0.5F) / static_cast<float>(kW) + ctx.row_offsets[y];
      const std::uint32_t column = noise_index(su * 3.0F / 1024.0F + fn.phase_x);
      const std::uint32_t row = noise_index(sv * 3.0F / 1024.0F + fn.phase_y);
      const float nz2 = noise_byte(ctx.noise, row, column, 2) / 255.0F;
      const float nz3 = noise_byte(ctx.noise, row, column, 3) / 255.0F;
      const float sx = std::clamp(su + (nz2 - 0.5F) * 0.0014F, 0.0F, 1.0F) * static_cast<float>(kW - 1);
      const float sy = std::clamp(sv + (nz3 - 0.5F) * 0.0004F, 0.0F, 1.0F) * static_cast<float>(kW - 1);
      const std::array<float, 3> s = sample(ctx.work.data(), kW, sx, sy);
      const float d = std::sqrt((0.5F - su) * (0.5F - su) + (0.5F - sv) * (0.5F - sv));
      const float grain = 0.0001F + (0.03F + 7.0F * fn.amplitude) * nz3 * (1.0F - 1.3F * d);
      std::uint8_t* out = &ctx.jittered[3 * (std::size_t{y} * kW + x)];
      for (int k = 0; k < 3; ++k) {
        out[k] = to_byte(std::clamp(std::clamp(s[k] + grain, 0.0F, 1.0F) * fn.flicker, 0.0F, 1.0F) * 255.0F);
      }
    }
  });
}

std::uint32_t nearest_work_index(std::uint32_t i) {
  const float position = (static_cast<float>(i) + 0.5F) / static_cast<float>(kFrameSize) * static_cast<float>(kW - 1);
  return std::min(static_cast<std::uint32_t>(std::round(position)), kW - 1);
}

void upscale_pass(FrameBuffer frame, const CrtContext& ctx, CrtPool& pool) {
  std::array<std::uint32_t, kFrameSize> columns{};
  for (std::uint32_t x = 0; x < kFrameSize; ++x) columns[x] = nearest_work_index(x);
  pool.for_each_row(kFrameSize, [&](std::uint32_t y) {
    const std::uint8_t* source_row = &ctx.jittered[3 * std::size_t{nearest_work_index(y)} * kW];
    std::uint8_t* out = &frame[3 * std::size_t{y} * kFrameSize];
    for (std::uint32_t x = 0; x < kFrameSize; ++x) {
      const std::uint8_t* s = source_row + 3 * columns[x];
      out[3 * x] = s[0];
      out[3 * x + 1] = s[1];
      out[3 * x + 2] = s[2];
    }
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
      glow(std::size_t{kG} * kG * 3) {
  for (std::uint32_t r = 0; r < kW; ++r) {
    for (std::uint32_t c = 0; c < kW; ++c) {
      const float u = (static_cast<float>(c) + 0.5F) / static_cast<float>(kW);
      const float v = (static_cast<float>(r) + 0.5F) / static_cast<float>(kW);
      const float dx = 0.5F - u;
      const float dy = 0.5F - v;
      const float k = (dx * dx + dy * dy) * 0.12F;
      const float su = u - k * (1.0F + k) * dx;
      const float sv = v - k * (1.0F + k) * dy;
      if (su >= 0.0F && su <= 1.0F && sv >= 0.0F && sv <= 1.0F) {
        curve_map[std::size_t{r} * kW + c] = SourcePoint{su * 1079.0F, sv * 1079.0F};
      }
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
  curve_pass(buffer, context, pool);
  scanline_pass(context, pool);
  build_glow(context);
  glow_pass(context, pool);
  vignette_pass(context);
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
