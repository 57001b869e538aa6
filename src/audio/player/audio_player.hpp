#pragma once
// AudioPlayer: the interface through which the rest of the program makes
// sound. The playback service owns one (an OutputPlayer, the only
// implementation) and calls it from the main thread only; the device's
// render thread pulls the samples behind it.
//
// Pads are numbered 0 to 9; every operation that takes a pad ignores a
// higher index (setters do nothing, queries answer false, none or 0.0, and
// play_pad succeeds without starting anything). The setters clamp their
// values (audio/effects/param_ranges.hpp) and take effect at the pad
// chain's next sample.
//
// Borrowed paths (playing_path, pad_playing_path) stay valid until the next
// call on the player.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/decode/decoded_audio.hpp"
#include "audio/player/arc_samples_buffer.hpp"
#include "core/error.hpp"
#include "trim/points.hpp"

namespace audio::player {

class OutputPlayer;

// Audio that is not a decoded file (a downloaded preview).
struct RawAudio {
  SharedSamples samples;  // interleaved 32-bit floats
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// What poll_audio_health reports.
struct AudioHealth {
  std::uint64_t stall_count = 0;         // since the player was created, saturating
  std::uint64_t stream_error_count = 0;  // since the player was created, saturating
  std::uint32_t max_lag_ms = 0;          // the largest lag seen by this poll

  friend bool operator==(const AudioHealth&, const AudioHealth&) = default;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;

  // The preview voice, without effects. Both replace the preview (the old one ends at its next control
  // point): play_decoded with a copy of the audio or its trimmed region, play_raw with a view of the
  // shared, read-only samples (a fetched preview is too large to copy on the main thread). A buffer
  // with 0 channels or 0 Hz starts nothing (play_decoded returns an error, play_raw does nothing).
  virtual core::Result<void> play_decoded(const decode::DecodedAudio& audio, bool looped,
                                          std::optional<trim::TrimPoints> trim) = 0;
  virtual void play_raw(RawAudio audio, bool looped, std::optional<trim::TrimPoints> trim) = 0;
  // Ends the preview at its next control point, without a fade.
  virtual void stop() = 0;
  virtual bool is_playing() const = 0;
  virtual bool is_finished() const = 0;
  // The file on the preview voice (none for raw audio).
  virtual const std::filesystem::path* playing_path() const = 0;
  virtual std::optional<std::chrono::nanoseconds> position() const = 0;

  // Plays `samples` on the pad through its effect chain (see OutputPlayer).
  // A buffer with 0 channels or 0 Hz starts nothing and is an error.
  virtual core::Result<void> play_pad(std::size_t pad, const std::filesystem::path& path,
                                      std::uint16_t channels, std::uint32_t sample_rate,
                                      SharedSamples samples, bool looped,
                                      std::optional<trim::TrimPoints> trim) = 0;
  // Fades the pad's voice out; the pad reports silent at once.
  virtual void stop_pad(std::size_t pad) = 0;
  virtual bool is_pad_playing(std::size_t pad) const = 0;
  virtual std::optional<std::chrono::nanoseconds> pad_position(std::size_t pad) const = 0;
  virtual const std::filesystem::path* pad_playing_path(std::size_t pad) const = 0;
  virtual float pad_amplitude(std::size_t pad) const = 0;

  virtual void set_pad_gain(std::size_t pad, float value) = 0;
  virtual void set_pad_sat(std::size_t pad, float value) = 0;
  virtual void set_pad_pan(std::size_t pad, float value) = 0;
  virtual void set_pad_width(std::size_t pad, float value) = 0;
  virtual void set_pad_pitch(std::size_t pad, float value) = 0;
  virtual void set_pad_hpf(std::size_t pad, float value) = 0;
  virtual void set_pad_lpf(std::size_t pad, float value) = 0;
  virtual void set_pad_reverb(std::size_t pad, float value) = 0;
  virtual void set_pad_muted(std::size_t pad, bool muted) = 0;
  virtual void set_pad_duck_source(std::size_t pad, std::optional<std::size_t> source) = 0;
  virtual void set_pad_duck_amount(std::size_t pad, float value) = 0;
  virtual void set_pad_duck_ratio(std::size_t pad, float value) = 0;
  virtual void set_pad_duck_threshold(std::size_t pad, float value) = 0;
  virtual void set_pad_duck_attack(std::size_t pad, float value) = 0;
  virtual void set_pad_duck_release(std::size_t pad, float value) = 0;
  virtual float get_pad_duck_reduction(std::size_t pad) const = 0;
  // Once per interface tick: lets the displayed reductions of quiet pads decay.
  virtual void cleanup_duck_reductions() = 0;

  // Once per interface tick: measures lag, counts stalls and errors, and
  // does the player's main-thread housekeeping.
  virtual AudioHealth poll_audio_health() = 0;
  virtual std::optional<std::uint32_t> output_sample_rate() const = 0;

  // The concrete player behind the interface, or null for another
  // implementation (a test double).
  virtual OutputPlayer* as_output_player() = 0;
  virtual const OutputPlayer* as_output_player() const = 0;
};

}  // namespace audio::player
