#pragma once
// Sends FFmpeg's own log lines, which it would otherwise print on stderr
// (where they would break the terminal interface), to the program's logger
// under the target "velko_sampler::audio::decode::ffmpeg". FFmpeg has one
// process-wide log callback; every user of libav* calls this before its first
// FFmpeg call. Idempotent and thread-safe.

namespace audio::decode {

void forward_ffmpeg_log();

}  // namespace audio::decode
