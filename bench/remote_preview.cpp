// The main thread's share of the online catalogue's work: taking one fetched
// 30-second stereo preview in the playback service's tick (256 waveform
// bins, the preview cache insertion and play_raw on an output player over
// the null backend), and parsing a 50-row search reply. Each should stay at
// or below 2 ms in a Release build.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "playback/service.hpp"
#include "splice_browse/api.hpp"

namespace {

// The null device below is set to 48,000 Hz, so the preview's rate differs from the output's.
constexpr std::uint32_t kRate = 44100;

// Builds interleaved stereo with the same 440 Hz sine at half amplitude in both channels: 30 *
// 44,100 = 1,323,000 frames, so 2,646,000 floats, about 10 MB.
playback::SharedSamples thirty_second_tone() {
  const std::size_t frames = 30 * kRate;
  auto samples = std::make_shared<std::vector<float>>(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    // The product is already a double when it is divided by kRate, so f / kRate is never an
    // integer division that would flatten the tone to a constant.
    const auto value = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * f / kRate));
    (*samples)[f * 2] = value;
    (*samples)[f * 2 + 1] = value;
  }
  return samples;
}

std::unique_ptr<playback::PlaybackService> service_on(const std::shared_ptr<audio::engine::NullAudioSystem>& system) {
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(4); };
  // The benchmark hands over samples that are already decoded, so a decode has nothing to do here
  // and just fails.
  deps.decode = [](const std::filesystem::path&, std::size_t, const library::LibraryHandle*, playback::DecodeMode,
                   std::stop_token) -> core::Result<audio::decode::DecodedAudio> { return core::fail("unused"); };
  // The lambda holds its own reference to the system, so the backend's owner lives as long as the
  // factory does.
  deps.make_player = [system]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    auto made = audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
  };
  deps.make_stems = playback::unavailable_stem_side;
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

void BM_remote_preview_main_thread_share(benchmark::State& state) {
  auto system = audio::engine::NullAudioSystem::create();
  const audio::engine::StreamConfig config{2, 48'000, audio::engine::SampleFormat::F32};
  // The device is listed before the service is built, because the service's factory opens its
  // output on this system.
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  std::unique_ptr<playback::PlaybackService> service = service_on(system);
  if (service->player() == nullptr) {
    state.SkipWithError("the null-backend player did not open");
    return;
  }
  // Built once and shared: each round's response carries a handle to the same block, so no tone is
  // generated inside the loop.
  const playback::SharedSamples samples = thirty_second_tone();
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter gives each round its own URL (0.mp3, 1.mp3 and so on), so no round repeats a
    // preview that an earlier one delivered.
    const std::string url = fmt::format("https://files.invalid/{}.mp3", round++);
    (void)service->url_fetch_sender().send(
        playback::UrlFetchResponse{url, url, playback::FetchedAudio{samples, kRate, 2}});
    state.ResumeTiming();
    // Only this call is timed; formatting the URL and queueing the response happen while the clock
    // is paused.
    benchmark::DoNotOptimize(service->tick_url_fetches());
  }
}
BENCHMARK(BM_remote_preview_main_thread_share)->Unit(benchmark::kMicrosecond);

std::string fifty_row_reply() {
  std::string items;
  for (int i = 0; i < 50; ++i) {
    if (i > 0) items += ',';
    // Doubled braces are literal JSON braces. Row 7 gets a uuid ending in 000000000007, bpm 87 and
    // "Pack 7", with its number zero-padded to 64 digits in both file names.
    items += fmt::format(
        R"({{"uuid":"0b8e3f4a-1111-4c3d-9e55-{:012}","name":"Sample {}","bpm":{},"key":"C","duration":2.5,)"
        R"("files":[{{"url":"https://files.invalid/audio_samples/{:064}-s.wav","asset_file_type_slug":"wav"}},)"
        R"({{"url":"https://files.invalid/audio_samples/{:064}-s.mp3","asset_file_type_slug":"mp3"}}],)"
        R"("parents":{{"items":[{{"name":"Pack {}","permalink_base_url":"https://web","permalink_slug":"p"}}]}}}})",
        i, i, 80 + i, i, i, i);
  }
  // The tail closes the items array, then assetsSearch, data and the outer object.
  return R"({"data":{"assetsSearch":{"items":[)" + items + "]}}}";
}

void BM_remote_search_reply_parse_50_rows(benchmark::State& state) {
  const std::string reply = fifty_row_reply();
  for (auto _ : state) {
    auto rows = splice_browse::api::parse_search_reply(reply, "https://catalogue.invalid");
    // A rejected or partial reply could parse faster than a full one, so the row count is checked
    // too.
    if (!rows || rows->size() != 50) state.SkipWithError("the reply did not parse");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_remote_search_reply_parse_50_rows)->Unit(benchmark::kMicrosecond);

}  // namespace
