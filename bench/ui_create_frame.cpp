// The CREATE screen's frame cost at 200x60: ui::draw with the toolkit's draw
// cycle into memory, in two pictures,
//   browse: a generated folder of 2,000 entries with the selection in its
//           middle decoded (details, waveform, browser) and the pads, loops
//           and scenes rows under the body;
//   mixer:  the output history over the ten mixer strips, with the rows.
// The budget is 15 % of the 33 ms interface tick (5 ms); nothing in a frame
// may grow with a sample's length. Each case also reports the bytes a
// second, unchanged frame sends for its cells ("cell_bytes", which must be
// 0; the flush itself always ends with the hide-cursor sequence).

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "audio/decode/decode.hpp"
#include "audio/wav/pcm16.hpp"
#include "playback/workers.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/ansi.hpp"
#include "tui/memory_backend.hpp"
#include "tui/terminal.hpp"
#include "ui/draw.hpp"

namespace {

constexpr tui::Size kScreen{200, 60};
constexpr int kFolders = 40;
constexpr int kFiles = 1960;

// A folder of 40 sub-folders and 1,960 audio files (empty files but one,
// a ten-second stereo WAV), removed afterwards.
class GeneratedFolder {
 public:
  GeneratedFolder() {
    path_ = std::filesystem::temp_directory_path() / ("velko-bench-create-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    for (int i = 0; i < kFolders; ++i) std::filesystem::create_directory(path_ / fmt::format("folder_{:03}", i));
    for (int i = 0; i < kFiles; ++i) {
      const std::filesystem::path file = path_ / fmt::format("sample_{:04}_kick.wav", i);
      if (std::FILE* f = std::fopen(file.c_str(), "wb")) std::fclose(f);
    }
    std::vector<float> samples(2 * 44100 * 10);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.8f * std::sin(0.01f * static_cast<float>(i));
    (void)audio::wav::write_pcm16(decoded_file(), samples, 2, 44100);
  }
  ~GeneratedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path decoded_file() const { return path_ / fmt::format("sample_{:04}_kick.wav", kFiles / 2); }

 private:
  std::filesystem::path path_;
};

test_support::AppStateOptions options_for(const GeneratedFolder& folder) {
  test_support::AppStateOptions options;
  options.browser_folder = folder.path();
  return options;
}

// The state of both pictures: four pads loaded, a loop and a scene in use.
void fill_rows(app::AppState& state, const std::filesystem::path& file) {
  for (std::size_t pad : {0, 3, 5, 9}) {
    state.services.drum_pads.pad(pad).path = file;
    state.services.drum_pads.pad(pad).name = fmt::format("Pad {}", pad);
  }
  state.services.loops.slots()[1].state = loops::LoopState::Stopped{};
  state.services.scenes.scenes[2].loop_mask[1] = true;
  state.services.scenes.scenes[2].state = scenes::SceneRunState::Stopped{};
}

void run_frames(benchmark::State& bench, app::AppState& state) {
  auto terminal = tui::Terminal::create(std::make_unique<tui::MemoryBackend>(kScreen));
  if (!terminal) {
    bench.SkipWithError("terminal");
    return;
  }
  auto draw = [&] { return terminal->draw([&](tui::Frame& frame) { ui::draw(frame, state); }); };
  if (!draw() || !draw()) {
    bench.SkipWithError("draw failed");
    return;
  }
  for (auto _ : bench) {
    auto drawn = draw();
    if (!drawn) bench.SkipWithError("draw failed");
  }
}

// The bytes of an unchanged frame beyond the flush's closing sequence.
double unchanged_cell_bytes(app::AppState& state) {
  auto backend = std::make_unique<tui::MemoryBackend>(kScreen);
  tui::MemoryBackend* memory = backend.get();
  auto terminal = tui::Terminal::create(std::move(backend));
  if (!terminal) return -1;
  auto draw = [&] { return terminal->draw([&](tui::Frame& frame) { ui::draw(frame, state); }); };
  if (!draw() || !draw()) return -1;
  const std::string& last = memory->last_write();
  const std::string_view closing = tui::ansi::kHideCursor;
  return static_cast<double>(last.size() - (last.ends_with(closing) ? closing.size() : 0));
}

void BM_CreateFrameBrowse(benchmark::State& bench) {
  const GeneratedFolder folder;
  test_support::AppStateFixture fixture(options_for(folder));
  app::AppState& state = fixture.state();
  fill_rows(state, folder.decoded_file());
  state.location.navigate(app::Route::Pads{0, app::PadView::Browser});
  auto& navigator = state.services.navigator;
  for (std::size_t i = 0; i < navigator.entries().size(); ++i) {
    if (navigator.entries()[i].path.filename() == folder.decoded_file().filename()) navigator.select(i);
  }
  auto audio = audio::decode::decode_audio_file_with_mode(folder.decoded_file(), playback::kDecodePeaks, nullptr, true);
  if (!audio) {
    bench.SkipWithError("decode failed");
    return;
  }
  state.ui.selected_path = folder.decoded_file();
  state.services.playback->insert_decoded(folder.decoded_file(), *audio);
  state.ui.selected_audio = std::move(*audio);
  state.services.sample_types.entry_for_change(folder.decoded_file()).trim_points = trim::TrimPoints{44100, 300000};

  bench.counters["entries"] = static_cast<double>(navigator.entries().size());
  bench.counters["cell_bytes"] = unchanged_cell_bytes(state);
  run_frames(bench, state);
}
BENCHMARK(BM_CreateFrameBrowse)->Unit(benchmark::kMillisecond);

void BM_CreateFrameMixer(benchmark::State& bench) {
  const GeneratedFolder folder;
  test_support::AppStateFixture fixture(options_for(folder));
  app::AppState& state = fixture.state();
  fill_rows(state, folder.decoded_file());
  state.services.mixer.selected_channel = 3;
  bench.counters["cell_bytes"] = unchanged_cell_bytes(state);
  run_frames(bench, state);
}
BENCHMARK(BM_CreateFrameMixer)->Unit(benchmark::kMillisecond);

}  // namespace
