#include "app/handlers/util.hpp"

#include <fmt/format.h>

#include <optional>

#include "playback/messages.hpp"
#include "trim/points.hpp"

namespace app::handlers::util {

void play_path_internal(const std::filesystem::path& path, AppUiState& ui, AppServices& services, bool preview) {
  playback::PlaybackService& playback = *services.playback;
  if (playback.player() == nullptr) {
    ui.status = "audio: output device unavailable";
    return;
  }
  const bool looped = services.sample_types.get_loop_mode(path).value_or(false);
  const std::optional<trim::TrimPoints> trim = services.sample_types.get_trim_points(path);
  const playback::DecodeMode mode = preview ? playback::DecodeMode::Fast : playback::DecodeMode::Full;
  const core::Result<bool> started = playback.play_with_mode(path, looped, trim, mode);
  if (!started) {
    ui.status = fmt::format("play error: {}", started.error().full_message());
  } else if (!*started) {
    ui.status = "decoding…";
  } else {
    ui.status = looped ? "playing (loop)" : "playing";
  }
}

}  // namespace app::handlers::util
