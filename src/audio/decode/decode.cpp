/*
 * Decodes a file or a byte buffer to PCM and packs the result into shared, read-only buffers. The
 * file path opens a FileSource, decodes it, derives duration and peaks, and then picks the type
 * and loop analysis by mode, asking the library before running an analyzer. The byte path wraps
 * the data in a MemorySource, fades in the start and skips analysis. In both, the samples are
 * moved into their shared buffer last, because the earlier steps still read or change them.
 */
#include "audio/decode/decode.hpp"

#include <fmt/format.h>

#include <memory>

#include "audio/decode/byte_source.hpp"
#include "audio/decode/ffmpeg_decoder.hpp"
#include "audio/decode/peaks.hpp"
#include "audio/loop_detect/detect.hpp"
#include "audio/loop_detect/path_names.hpp"
#include "core/path.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "json/number_format.hpp"
#include "library/handle.hpp"
#include "logging/log.hpp"
#include "sample_type/classifier.hpp"

namespace audio::decode {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::decode"};

// The probe's hint: the text after the last dot of the final name, when that
// name does not start with its only dot and the text is valid UTF-8.
std::optional<std::string> format_hint(const std::filesystem::path& path) {
  const std::optional<std::string> name = loop_detect::raw_name(path);
  if (!name) return std::nullopt;
  std::optional<std::string> extension = loop_detect::extension_of(*name);
  // A bad extension only costs the probe its hint; the file is still decoded.
  if (extension && !core::is_valid_utf8(*extension)) return std::nullopt;
  return extension;
}

// The file name in quotes: a name may hold escapes, bells or line feeds,
// which must not reach the log as they are.
std::string name_for_log(const std::filesystem::path& path) { return core::quoted(path.filename()); }

std::string tempo_text(const std::optional<double>& bpm) {
  return bpm ? fmt::format("Some({})", json::format_f64(*bpm)) : "None";
}

// The kind from the library's stored classification, when it holds one for
// the file as it is now.
std::optional<types::SampleType> stored_type(const library::LibraryHandle& library,
                                             const std::filesystem::path& path) {
  const auto record = library.get_classification(path);
  if (!record) return std::nullopt;
  kLog.debug("Library cache hit for {}: {}", name_for_log(path), record->sample_type);
  return record->sample_type;
}

types::SampleType classify_and_store(const library::LibraryHandle& library,
                                     const std::filesystem::path& path, const PcmAudio& pcm,
                                     const Analyzers& analyzers) {
  // A hit skips both the classifier and the store. Only the type is taken from the record, as
  // DecodedAudio has no place for the confidence or the probabilities.
  if (const auto stored = stored_type(library, path)) return *stored;
  const SampleClassification c =
      analyzers.classify(pcm.samples, pcm.channels, pcm.sample_rate, path);
  library.store_classification({
      .path = path,
      .sample_type = c.sample_type,
      .confidence = c.confidence,
      .prob_kick = c.prob_kick,
      .prob_snare = c.prob_snare,
      .prob_hihat = c.prob_hihat,
      .prob_oneshot = c.prob_oneshot,
  });
  kLog.debug("Stored classification for {}: {} (confidence: {:.2f})", name_for_log(path),
             c.sample_type, c.confidence);
  return c.sample_type;
}

loop_detect::LoopAnalysis detect_and_store(const library::LibraryHandle& library,
                                           const std::filesystem::path& path, const PcmAudio& pcm,
                                           const Analyzers& analyzers) {
  // Same pattern as classify_and_store, but the whole record is handed back, so a hit yields the
  // tempo, bars and both confidences as well.
  if (const auto record = library.get_loop_analysis(path)) {
    kLog.debug("Loop analysis cache hit for {}: is_loop={}, bpm={}", name_for_log(path),
               record->is_loop, tempo_text(record->detected_bpm));
    // These values are matched by position, not by name, so their order must follow what
    // LoopAnalysis expects.
    return {record->is_loop, record->confidence, record->detected_bpm, record->detected_bars,
            record->bpm_confidence};
  }
  const loop_detect::LoopAnalysis loop =
      analyzers.detect_loop(pcm.samples, pcm.channels, pcm.sample_rate, path);
  library.store_loop_analysis({
      .path = path,
      .is_loop = loop.is_loop,
      .confidence = loop.confidence,
      .detected_bpm = loop.bpm,
      .detected_bars = loop.bars,
      .bpm_confidence = loop.bpm_confidence,
  });
  kLog.debug("Stored loop analysis for {}: is_loop={}, bpm={}, bars={}", name_for_log(path),
             loop.is_loop, tempo_text(loop.bpm), core::debug_option(loop.bars));
  return loop;
}

}  // namespace

std::chrono::nanoseconds duration_of(std::uint64_t frames, std::uint32_t sample_rate) {
  if (sample_rate == 0) return std::chrono::nanoseconds{0};
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  // Whole seconds and the remainder are scaled apart because frames × 1,000,000,000 would wrap
  // beyond about 18 billion frames. The remainder is below a 32-bit rate, so its product fits in
  // 64 bits. For 66,150 frames at 44,100 Hz: 1 second, 22,050 left over, giving 1,500,000,000 ns.
  // Fractions of a nanosecond are dropped.
  const std::uint64_t seconds = frames / sample_rate;
  const std::uint64_t rest = frames % sample_rate;
  return std::chrono::nanoseconds{
      static_cast<std::int64_t>(seconds * kNanosPerSecond + rest * kNanosPerSecond / sample_rate)};
}

Analyzers shipping_analyzers() { return {classify_sample_full, loop_detect::detect_loop}; }

core::Result<DecodedAudio> decode_audio_file_with_mode(const std::filesystem::path& path,
                                                       std::size_t peak_count,
                                                       const library::LibraryHandle* library,
                                                       bool fast, std::stop_token stop) {
  return decode_audio_file_with_mode(path, peak_count, library, fast, shipping_analyzers(),
                                     std::move(stop));
}

core::Result<DecodedAudio> decode_audio_file_with_mode(const std::filesystem::path& path,
                                                       std::size_t peak_count,
                                                       const library::LibraryHandle* library,
                                                       bool fast, const Analyzers& analyzers,
                                                       std::stop_token stop) {
  auto source = FileSource::open(path);
  if (!source) return core::fail(source.error());
  // The formatted text is the outer message decode_pcm puts on a failed probe, with FFmpeg's or
  // its own reason as the cause.
  auto pcm = decode_pcm(*source, format_hint(path),
                        fmt::format("probe/format({})", core::path_text(path)), stop);
  if (!pcm) return core::fail(pcm.error());
  const auto stopped = [&stop] { return stop.stop_requested(); };
  // decode_pcm looks at the token only before each packet, so a stop that arrives during the last
  // packet or the final flush is caught here, before the peaks are computed.
  if (stopped()) return core::fail(std::string(kDecodeStopped));

  DecodedAudio audio;
  audio.path = path;
  audio.sample_rate = pcm->sample_rate;
  audio.channels = pcm->channels;
  // The division is sound because decode_pcm fails rather than return zero channels or a zero
  // rate. Samples beyond the last whole frame do not count.
  audio.duration = duration_of(pcm->samples.size() / pcm->channels, pcm->sample_rate);
  audio.peaks = std::make_shared<const std::vector<float>>(
      compute_peaks(pcm->samples, pcm->channels, peak_count));

  if (fast) {
    // Fast mode only reads from the library. A type guessed from the path is not stored, so it
    // cannot later pass for a real classification when a full decode looks the file up.
    const auto stored = library != nullptr ? stored_type(*library, path) : std::nullopt;
    audio.sample_type = stored ? *stored : sample_type::guess_type_from_path(path);
  } else if (library != nullptr) {
    audio.sample_type = classify_and_store(*library, path, *pcm, analyzers);
    // A stop here gives up the decode, but the classification has already been handed to the
    // library for storing.
    if (stopped()) return core::fail(std::string(kDecodeStopped));
    audio.loop_analysis = detect_and_store(*library, path, *pcm, analyzers);
  } else {
    audio.sample_type =
        analyzers.classify(pcm->samples, pcm->channels, pcm->sample_rate, path).sample_type;
    if (stopped()) return core::fail(std::string(kDecodeStopped));
    audio.loop_analysis =
        analyzers.detect_loop(pcm->samples, pcm->channels, pcm->sample_rate, path);
  }
  // Must stay after the peaks and both analyses: they read pcm->samples, which the move empties.
  // Moving hands the buffer over without copying what may be minutes of audio.
  audio.samples = std::make_shared<const std::vector<float>>(std::move(pcm->samples));
  return audio;
}

void fade_in(std::vector<float>& samples, std::uint16_t channels, std::uint32_t sample_rate) {
  // One fiftieth of a second in frames: 882 at 44,100 Hz, or 1,764 samples in stereo.
  const std::size_t ramp_frames = sample_rate / 50;
  if (ramp_frames == 0 || channels == 0) return;
  // A clip shorter than the ramp is faded along the same slope and ends before reaching full
  // level.
  const std::size_t end = std::min(samples.size(), ramp_frames * channels);
  for (std::size_t i = 0; i < end; ++i) {
    // The integer division i / channels yields the frame number, so all channels of a frame get
    // the same gain. At 44,100 Hz frame 0 is silenced, frame 441 is halved, and frame 882 is the
    // first left untouched.
    samples[i] *= static_cast<float>(i / channels) / static_cast<float>(ramp_frames);
  }
}

core::Result<DecodedBytes> decode_audio_from_bytes(std::vector<std::uint8_t> bytes,
                                                   const std::optional<std::string>& extension_hint) {
  MemorySource source(std::move(bytes));
  // No stop token is passed, and a default one never reports a request, so this decode runs until
  // it finishes or fails.
  auto pcm = decode_pcm(source, extension_hint, "failed to probe audio format from bytes");
  if (!pcm) return core::fail(pcm.error());
  // Has to happen while the samples are still a plain mutable vector; once shared below they are
  // const.
  fade_in(pcm->samples, pcm->channels, pcm->sample_rate);
  // Used for the log line only. Neither divisor can be zero, as decode_pcm refuses such results.
  const float milliseconds = static_cast<float>(pcm->samples.size()) /
                             static_cast<float>(pcm->channels) /
                             static_cast<float>(pcm->sample_rate) * 1000.0f;
  kLog.debug("Decoded from bytes: {} samples, {} channels, {}Hz, {:.1f}ms", pcm->samples.size(),
             pcm->channels, pcm->sample_rate, milliseconds);
  return DecodedBytes{std::make_shared<const std::vector<float>>(std::move(pcm->samples)),
                      pcm->sample_rate, pcm->channels};
}

}  // namespace audio::decode
