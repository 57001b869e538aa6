/*
 * Brings an AppState to the browser or trim view as if a file had been chosen there, decoding on
 * the calling thread. Both openers decode the file, then use store_selection() to put the audio
 * into the playback cache and the interface state alike.
 */
#include "support/create_screen_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "audio/decode/decode.hpp"
#include "playback/workers.hpp"

namespace test_support {
namespace {

void store_selection(app::AppState& state, const std::filesystem::path& file, audio::decode::DecodedAudio audio) {
  state.ui.selected_path = file;
  // The cache must get the audio before the next line moves it away.
  state.services.playback->insert_decoded(file, audio);
  state.ui.selected_audio = std::move(audio);
}

}  // namespace

core::Result<audio::decode::DecodedAudio> decode_for_view(const std::filesystem::path& file) {
  return audio::decode::decode_audio_file_with_mode(file, playback::kDecodePeaks, nullptr, true);
}

// A folder without audio is no error: the browser is shown and the result holds no path. If
// decoding fails, the file stays selected but selected_audio is not replaced.
core::Result<std::optional<std::filesystem::path>> show_browser_with_first_audio(app::AppState& state) {
  state.location.navigate(app::Route::Pads{0, app::PadView::Browser});
  fs::FsNavigator& navigator = state.services.navigator;
  const auto& entries = navigator.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != fs::EntryKind::Audio) continue;
    navigator.select(i);
    const std::filesystem::path file = entries[i].path;
    state.ui.selected_path = file;
    auto audio = decode_for_view(file);
    if (!audio) return core::fail(std::move(audio).error());
    store_selection(state, file, std::move(*audio));
    return std::optional(file);
  }
  return std::optional<std::filesystem::path>();
}

core::Result<void> open_trim_view(app::AppState& state, const std::filesystem::path& file) {
  if (auto shown = state.services.navigator.navigate_to_path(file); !shown) return core::fail(std::move(shown).error());
  auto audio = decode_for_view(file);
  if (!audio) return core::fail(std::move(audio).error());

  app::TrimViewState view;
  view.path = file;
  // Samples are counted across channels: 44,100 samples in stereo are 22,050 frames. The lower
  // bound of 1 prevents a division by zero.
  view.total_frames = audio->samples ? audio->samples->size() / std::max<std::uint16_t>(audio->channels, 1) : 0;
  view.duration_secs = std::chrono::duration<float>(audio->duration).count();
  view.looping = state.services.sample_types.get_loop_mode(file).value_or(false);
  // Moves the audio away, so the view's length and duration have to be read before this.
  store_selection(state, file, std::move(*audio));
  state.ui.trim_view = std::move(view);
  state.location.navigate(app::Route::Trim{file});
  return {};
}

}  // namespace test_support
