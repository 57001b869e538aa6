#pragma once
// The messages between the playback service and its workers, the pending
// work it keeps for the pads and the preview, and the events its pump hands
// the main thread. Plain values; requests and responses cross threads by
// move, sharing their read-only sample buffers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/stems/types.hpp"
#include "audio/decode/decoded_audio.hpp"
#include "core/error.hpp"
#include "trim/points.hpp"

namespace playback {

using SharedSamples = std::shared_ptr<const std::vector<float>>;

// How much analysis a decode does (the stored byte values).
enum class DecodeMode : std::uint8_t {
  Full = 0,  // classification and loop/tempo analysis
  Fast = 1,  // stored or guessed classification only
};

struct DecodeRequest {
  std::filesystem::path path;
  DecodeMode mode = DecodeMode::Full;
};

struct DecodeResponse {
  core::Result<audio::decode::DecodedAudio> result;
  std::filesystem::path path;  // the request's, unchanged
  DecodeMode mode = DecodeMode::Full;  // the request's: a Fast result never replaces a Full one
};

struct StretchRequest {
  std::size_t pad = 0;
  std::filesystem::path path;  // as the pad names it
  SharedSamples samples;       // the trimmed region, or the whole file
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  float ratio = 1.0f;  // already clamped to 0.25–4
  std::int32_t ratio_milli = 1000;
  std::optional<std::uint64_t> trim_start;
  std::optional<std::uint64_t> trim_end;
};

struct StretchResponse {
  std::size_t pad = 0;
  std::filesystem::path path;
  SharedSamples samples;  // stretched
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::int32_t ratio_milli = 1000;
  std::optional<std::uint64_t> trim_start;
  std::optional<std::uint64_t> trim_end;
};

// A pad's last stretched audio, kept in memory.
struct StretchedSlot {
  std::filesystem::path path;
  std::optional<std::uint64_t> trim_start;
  std::optional<std::uint64_t> trim_end;
  std::int32_t ratio_milli = 1000;
  SharedSamples samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// A pad hit waiting for a decode or a stem.
struct PendingPadPlay {
  std::filesystem::path path;
  std::optional<trim::TrimPoints> trim;
  std::optional<float> stretch_ratio;
  bool looped = false;
  // The selection a stem play waits for: only that stem of that file starts it.
  audio::stems::StemType stem = audio::stems::StemType::All;
};

// A pad hit waiting for its stretched audio; plays only the stretch of its
// own (path, trim, ratio_milli).
struct PendingStretch {
  audio::decode::DecodedAudio audio;  // whole, untrimmed; shares the buffers
  std::optional<trim::TrimPoints> trim;
  bool looped = false;
  std::int32_t ratio_milli = 1000;
  float ratio = 1.0f;  // clamped; ratio_milli names it
};

struct UrlLoadResponse {
  std::string url;
  std::string name;
  core::Result<std::filesystem::path> result;
  std::size_t channel = 0;
};

struct FetchedAudio {
  SharedSamples samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct UrlFetchResponse {
  std::string url;
  std::string cache_key;
  core::Result<FetchedAudio> result;
};

namespace event {
struct DecodeComplete {
  std::filesystem::path path;
  audio::decode::DecodedAudio audio;
};
struct DecodeError {
  std::filesystem::path path;
  std::string message;  // the whole chain joined by ": "
};
struct StretchComplete {};
struct StemReady {};
struct StemFailed {
  std::string message;
};
struct UrlLoadComplete {
  std::filesystem::path path;
  std::string name;
  std::size_t channel = 0;
};
struct UrlLoadFailed {
  std::string message;  // the outermost message only
  std::size_t channel = 0;
};
struct PreviewStarted {
  std::vector<float> waveform_bins;
};
// A fetched preview that could not be decoded or played, so that the
// browser stops showing it as loading.
struct PreviewFailed {
  std::string url;
  std::string message;
};
}  // namespace event

using PlaybackEvent = std::variant<event::DecodeComplete, event::DecodeError, event::StretchComplete,
                                   event::StemReady, event::StemFailed, event::UrlLoadComplete,
                                   event::UrlLoadFailed, event::PreviewStarted, event::PreviewFailed>;

}  // namespace playback
