#pragma once
// A playback port for tests and benchmarks of the loop and scene glue: a
// settable played-frame counter, every play_pad / stop_pad / stop_all
// recorded, play_pad answering sounding, waiting or an error as the test
// sets it, and decoded audio on demand. One thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/playback_port.hpp"

namespace transport_test {

inline constexpr std::uint32_t kRate = 44'100;

struct PadPlay {
  std::size_t pad = 0;
  std::filesystem::path path;
  bool looped = false;
  std::optional<trim::TrimPoints> trim;
  std::optional<float> ratio;
  audio::stems::StemType stem = audio::stems::StemType::All;
  std::uint64_t position = 0;  // the played-frame counter when it was asked
};

class FakePlayback final : public app::PlaybackPort {
 public:
  enum class Answer { Sounding, Waiting, Error };

  std::uint64_t session_position() const override { return position; }
  void stop_all() override { ++stop_alls; }
  core::Result<bool> play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                              std::optional<trim::TrimPoints> trim, std::optional<float> stretch_ratio,
                              audio::stems::StemType stem) override {
    plays.push_back(PadPlay{pad, path, looped, trim, stretch_ratio, stem, position});
    if (answer == Answer::Error) return core::fail("audio output device unavailable");
    return answer == Answer::Sounding;
  }
  void stop_pad(std::size_t pad) override { stops.push_back(pad); }
  const audio::decode::DecodedAudio* get_decoded(const std::filesystem::path& path) const override {
    const auto found = decoded.find(path);
    return found == decoded.end() ? nullptr : &found->second;
  }

  // A decoded file of `seconds` at 44.1 kHz, mono.
  void decode(const std::filesystem::path& path, double seconds) {
    audio::decode::DecodedAudio audio;
    audio.path = path;
    audio.sample_rate = kRate;
    audio.channels = 1;
    audio.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    decoded[path] = std::move(audio);
  }

  std::uint64_t position = 0;  // the settable played-frame counter
  Answer answer = Answer::Sounding;
  std::vector<PadPlay> plays;
  std::vector<std::size_t> stops;
  int stop_alls = 0;
  std::map<std::filesystem::path, audio::decode::DecodedAudio> decoded;
};

}  // namespace transport_test
