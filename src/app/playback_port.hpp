#pragma once
// What the loop and scene transport, the engine tick and the loop replay use
// of playback: the session clock (the output's played-frame counter) and the
// pad voices. ServicePlaybackPort is the program's form over the playback
// service; tests hand the same operations a fake, so they can set the clock
// and see every stop and play. Main thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "audio/decode/decoded_audio.hpp"
#include "audio/stems/types.hpp"
#include "core/error.hpp"
#include "trim/points.hpp"

namespace playback {
class PlaybackService;
}

namespace app {

class AppState;

class PlaybackPort {
 public:
  virtual ~PlaybackPort() = default;

  // The output's played-frame counter; 0 without an output player.
  virtual std::uint64_t session_position() const = 0;
  // Stops the preview and every pad voice and forgets every waiting hit.
  virtual void stop_all() = 0;
  // Plays a sample on a pad: true when it sounds now, false when it waits for
  // a decode, stretch or stem; an error when it cannot play (no output).
  virtual core::Result<bool> play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                                      std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio,
                                      audio::stems::StemType stem) = 0;
  // Stops a pad: its voice when there is an output player, and its waiting
  // hit, which then never starts.
  virtual void stop_pad(std::size_t pad) = 0;
  // The decoded audio of a file, when cached; valid until the next call that
  // changes playback.
  virtual const audio::decode::DecodedAudio* get_decoded(const std::filesystem::path& path) const = 0;
};

class ServicePlaybackPort final : public PlaybackPort {
 public:
  // `service` must outlive the port.
  explicit ServicePlaybackPort(playback::PlaybackService& service) : service_(service) {}

  std::uint64_t session_position() const override;
  void stop_all() override;
  core::Result<bool> play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                              std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio,
                              audio::stems::StemType stem) override;
  void stop_pad(std::size_t pad) override;
  const audio::decode::DecodedAudio* get_decoded(const std::filesystem::path& path) const override;

 private:
  playback::PlaybackService& service_;
};

// The port over the state's playback service.
ServicePlaybackPort playback_port(AppState& state);

}  // namespace app
