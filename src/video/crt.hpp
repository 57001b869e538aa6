#pragma once
// The curved-screen look of the visualizer video: each finished frame is bent
// onto a curved screen inside a dark bezel, striped with scanlines, given a
// glow around bright areas and darker corners, then shaken by a faint
// per-row wobble, grain and flicker that change from frame to frame, and
// scaled back to the full frame. The work happens on a 540 x 540 picture
// (the glow on 135 x 135), split by rows over a thread pool.
//
// The result depends only on the frame and its index: every row is computed
// by one task from inputs that no task writes, so any thread count gives the
// same bytes. A CrtContext serves one export, one call at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "video/frame.hpp"

namespace video {

inline constexpr std::uint32_t kWorkSize = 540;
inline constexpr std::uint32_t kGlowSize = 135;

struct CrtTimings {
  double static_ms = 0.0;    // curve, scanlines, glow, vignette
  double dynamic_ms = 0.0;   // wobble, grain, flicker
  double upsample_ms = 0.0;  // back to the full frame
  double total_ms = 0.0;
  std::uint64_t frames = 0;
};

struct CrtContext {
  CrtContext();

  struct SourcePoint {
    float x = 0.0F;
    float y = 0.0F;
  };
  // Per working pixel, row-major: where it samples the frame, or none in the bezel.
  std::vector<std::optional<SourcePoint>> curve_map;
  std::vector<std::uint8_t> noise;  // 256 x 256 cells of 4 bytes
  std::vector<std::uint8_t> work;
  std::vector<std::uint8_t> jittered;
  std::vector<std::uint8_t> glow;
  std::vector<std::uint8_t> glow_scratch;  // the blur's first half
  std::array<float, kWorkSize> row_offsets{};
  CrtTimings timings;
};

// A fixed number of worker threads for the row passes.
class CrtPool {
 public:
  explicit CrtPool(unsigned threads);
  ~CrtPool();
  CrtPool(const CrtPool&) = delete;
  CrtPool& operator=(const CrtPool&) = delete;

  unsigned threads() const { return threads_; }
  // Runs body(row) for every row in [0, rows) and returns when all are done.
  void for_each_row(std::uint32_t rows, const std::function<void(std::uint32_t)>& body);

 private:
  struct Arena;
  unsigned threads_;
  std::unique_ptr<Arena> arena_;
};

// Reads an environment variable; none when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view)>;

// The pool's size: VELKO_CRT_THREADS when it is a decimal number above 0
// (a leading '+' allowed), else the processors online, else 1.
unsigned crt_thread_count(const EnvironmentReader& environment, unsigned processors_online);

// Sizes the process-wide pool from the environment and the processor count.
// Only the first call does anything.
void init_crt_thread_pool();
// The process-wide pool (set up by the first use when nobody did).
CrtPool& crt_thread_pool();

// Processes `buffer` in place for frame `frame`, on `pool` (default: the
// process-wide one), and adds the call's times to `context.timings`.
void apply_crt_effects(FrameBuffer buffer, CrtContext& context, std::uint32_t frame);
void apply_crt_effects(FrameBuffer buffer, CrtContext& context, std::uint32_t frame, CrtPool& pool);

}  // namespace video
