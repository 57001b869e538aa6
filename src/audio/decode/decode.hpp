#pragma once
// Decoding sample files and downloaded audio. Any background thread may call
// these (the playback service's decode workers, the library's batch analysis,
// the stem service's loader, the remote-preview threads), several at once;
// the main thread never decodes. Each call builds and frees its own decoder;
// nothing is locked here, but a decode with a library handle blocks on the
// library database thread's answers.
//
// Fast mode decodes the whole file and takes the sample's kind from the
// library's stored classification or else from its name; it runs neither the
// classifier nor the loop detector. Full mode classifies the sample and
// detects loop and tempo, reusing the results the library holds for the
// unchanged file and storing new ones through it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/decode/classify.hpp"
#include "audio/decode/decoded_audio.hpp"
#include "audio/loop_detect/loop_analysis.hpp"
#include "core/error.hpp"

namespace library {
class LibraryHandle;
}

namespace audio::decode {

// The analyses of a full decode; tests put counting versions in their place.
struct Analyzers {
  std::function<SampleClassification(std::span<const float>, std::uint16_t, std::uint32_t,
                                     const std::filesystem::path&)>
      classify;
  std::function<loop_detect::LoopAnalysis(std::span<const float>, std::uint16_t, std::uint32_t,
                                          const std::filesystem::path&)>
      detect_loop;
};

// classify_sample_full and loop_detect::detect_loop.
Analyzers shipping_analyzers();

// Decodes the whole file at `path` with max(peak_count, 8) waveform peaks and
// the analysis of the mode. `library` may be null (no library database).
// Failures, outermost message first, cause after it:
//   "open(<path>)": the operating system's error;
//   "probe/format(<path>)": no allowed container reader recognises the file;
//   "no default audio track found"; "unsupported codec (CODEC_TYPE_NULL)";
//   "failed to create decoder": the codec is not one we decode;
//   "format.next_packet failed", "decoder.decode failed": reading or decoding
//   broke off (a file of only corrupt packets fails here too);
//   "missing sample rate/channels after decode".
// The library exchange never fails the decode: no answer counts as none.
// Once `stop` is requested the decode fails with kDecodeStopped at its next
// check: before each packet, before the classification and before the loop
// analysis.
[[nodiscard]] core::Result<DecodedAudio> decode_audio_file_with_mode(
    const std::filesystem::path& path, std::size_t peak_count,
    const library::LibraryHandle* library, bool fast, std::stop_token stop = {});
[[nodiscard]] core::Result<DecodedAudio> decode_audio_file_with_mode(
    const std::filesystem::path& path, std::size_t peak_count,
    const library::LibraryHandle* library, bool fast, const Analyzers& analyzers,
    std::stop_token stop = {});

struct DecodedBytes {
  SharedSamples samples;  // interleaved, faded in over the first 20 ms
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Decodes audio received over the network; `extension_hint` (such as "mp3")
// helps the probe. No peaks, no analysis. A linear fade-in over the first
// 20 ms keeps a preview that starts mid-waveform from clicking. Fails with
// "failed to probe audio format from bytes" or the decoding failures above.
[[nodiscard]] core::Result<DecodedBytes> decode_audio_from_bytes(
    std::vector<std::uint8_t> bytes, const std::optional<std::string>& extension_hint);

// The fade of decode_audio_from_bytes, in place: sample i of the first
// rate ÷ 50 frames is scaled by (i ÷ channels) ÷ (rate ÷ 50); no fade below
// 50 Hz.
void fade_in(std::vector<float>& samples, std::uint16_t channels, std::uint32_t sample_rate);

}  // namespace audio::decode
