// The toolkit's draw cycle at 200x60: a frame with every cell changed (24-bit
// colours) rendered, diffed and flushed to the memory backend; an unchanged
// frame (bytes written); and the 256-colour downgrade pass over a frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/waveform_util.hpp"

namespace {

// Times three paths over one fixed screen size. The two frame benchmarks push render_frame through
// a Rig's terminal and read the flushed bytes back from its backend, while the downgrade benchmark
// works on a bare buffer with no terminal. The phase argument decides whether successive frames
// differ or match.
constexpr std::uint16_t kWidth = 200;
constexpr std::uint16_t kHeight = 60;

// The terminal takes ownership of the backend, so the raw pointer is saved before the move; it is
// used only while the terminal lives.
struct Rig {
  Rig() {
    auto owned = std::make_unique<tui::MemoryBackend>(tui::Size{kWidth, kHeight});
    backend = owned.get();
    terminal.emplace(*tui::Terminal::create(std::move(owned)));
  }
  tui::MemoryBackend* backend;
  std::optional<tui::Terminal> terminal;
};

// Fills every cell with text and a colour that depend on `phase`, so two
// phases differ in every cell.
void render_frame(tui::Frame& frame, int phase) {
  static const std::string kRows[2] = {std::string(kWidth, 'a'), std::string(kWidth, 'b')};
  tui::Buffer& buffer = frame.buffer();
  for (std::uint16_t y = 0; y < kHeight; ++y) {
    // The mask wraps the shade into a byte: row 59 at phase 1 gives 236 + 97 = 333, which becomes
    // 77.
    const auto shade = static_cast<std::uint8_t>((y * 4 + phase * 97) & 0xFF);
    buffer.set_string(0, y, kRows[phase & 1],
                      tui::Style{.fg = tui::rgb(shade, 255, 200), .bg = tui::rgb(8, 10, static_cast<std::uint8_t>(18 + phase % 2))});
  }
}

void BM_TuiFullFrame(benchmark::State& state) {
  Rig rig;
  int phase = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    rig.backend->clear_written();
    auto drawn = rig.terminal->draw([&](tui::Frame& frame) { render_frame(frame, phase); });
    if (!drawn) state.SkipWithError("draw failed");
    // Overwritten each pass, so the counter reports the last frame's size, not an average.
    bytes = rig.backend->last_write().size();
    ++phase;
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TuiFullFrame)->Unit(benchmark::kMillisecond);

void BM_TuiUnchangedFrame(benchmark::State& state) {
  Rig rig;
  // The phase stays at 0, and the draws ahead of the timed loop put this picture in place first,
  // so the initial full paint is not measured.
  auto render = [](tui::Frame& frame) { render_frame(frame, 0); };
  (void)rig.terminal->draw(render);
  (void)rig.terminal->draw(render);
  std::size_t bytes = 0;
  for (auto _ : state) {
    rig.backend->clear_written();
    auto drawn = rig.terminal->draw(render);
    if (!drawn) state.SkipWithError("draw failed");
    bytes = rig.backend->last_write().size();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TuiUnchangedFrame)->Unit(benchmark::kMillisecond);

void BM_TuiDowngrade(benchmark::State& state) {
  tui::Buffer source = tui::Buffer::empty(tui::Rect{0, 0, kWidth, kHeight});
  for (std::uint16_t y = 0; y < kHeight; ++y) {
    for (std::uint16_t x = 0; x < kWidth; ++x) {
      // Foregrounds differ in every cell, since x stays below 200 and y * 4 below 240; the
      // background sum can wrap, as 199 + 59 = 258 becomes 2.
      source.set_style(tui::Rect{x, y, 1, 1},
                       tui::Style{.fg = tui::rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 4), 200),
                                  .bg = tui::rgb(8, static_cast<std::uint8_t>(x + y), 18)});
    }
  }
  tui::Buffer buffer = source;
  for (auto _ : state) {
    state.PauseTiming();
    // The pass rewrites the buffer in place, so each iteration needs the 24-bit colours restored,
    // with the copy kept off the clock.
    buffer = source;
    state.ResumeTiming();
    ui::waveform_util::downgrade_buffer(buffer);
    benchmark::DoNotOptimize(buffer.content().data());
  }
}
BENCHMARK(BM_TuiDowngrade)->Unit(benchmark::kMicrosecond);

}  // namespace
