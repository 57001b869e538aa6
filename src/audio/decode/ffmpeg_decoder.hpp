#pragma once
// Drives FFmpeg over a ByteSource: probes the container, picks the default
// audio track, decodes every packet and converts each frame to interleaved
// 32-bit floats at the stream's own rate and channel count. Used by
// audio::decode's file and byte decoders on their callers' background
// threads; each call builds and frees its own FFmpeg objects, so calls run
// concurrently without locks.
//
// FFmpeg parses untrusted input here, so only the demuxers and decoders of the
// formats the program supports ever run (WAV, AIFF, FLAC, MP4, Ogg, Matroska
// and WebM, raw MPEG audio and ADTS; PCM, MS and IMA ADPCM, FLAC, MP3, AAC and
// Vorbis): a playlist or reference demuxer never opens other files or
// addresses, and any nested open that a demuxer asks for is refused.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decode/byte_source.hpp"
#include "core/error.hpp"

namespace audio::decode {

struct PcmAudio {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// `hint` is an extension such as "mp3" that the probe may use, never a path.
// A probe failure (no demuxer recognises the bytes, or one that is not
// allowed) fails with `probe_failure` and FFmpeg's reason as cause; the other
// failures carry the texts of the decoding steps:
//   "no default audio track found", "unsupported codec (CODEC_TYPE_NULL)",
//   "failed to create decoder", "format.next_packet failed",
//   "decoder.decode failed", "missing sample rate/channels after decode",
//   and "File too long to load: …" for audio beyond the bound of
//   size_limit.hpp, refused from the container's announced length before
//   decoding or as soon as the decoded samples pass the bound.
// Corrupt packets among good ones are skipped; a stream whose packets were all
// corrupt fails with "decoder.decode failed". A failed decode returns no audio.
// `stop` is looked at before each packet: once it is requested the decode
// gives up with kDecodeStopped, so a worker that is asked to end does so
// within one packet instead of at the end of a long file.
[[nodiscard]] core::Result<PcmAudio> decode_pcm(ByteSource& source,
                                                const std::optional<std::string>& hint,
                                                const std::string& probe_failure,
                                                std::stop_token stop = {});

// The failure of a decode that was asked to stop.
inline constexpr std::string_view kDecodeStopped = "decode stopped";

}  // namespace audio::decode
