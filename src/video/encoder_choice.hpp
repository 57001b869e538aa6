#pragma once
// The process's one encoder choice. The first reader runs the probe of
// encoder.hpp on its own thread; a reader that comes while the probe runs
// waits for the same answer; later reads return at once. Thread-safe.
//
// The video export reads it on its "video-gen" thread and may wait; the
// settings dialog's EncoderDetection fills it on a worker of its own (with
// the system's runner), so drawing never waits.

#include <optional>
#include <string_view>

#include "platform/process.hpp"
#include "video/encoder.hpp"

namespace video {

// Probes with `runner` when nobody has yet, else waits for or returns the
// answer.
VideoEncoder detected_encoder(platform::ProcessRunner& runner);
// The same with the system's runner.
VideoEncoder detected_encoder();
// The answer when it is known; never waits.
std::optional<VideoEncoder> known_encoder();
// encoder_name of detected_encoder().
std::string_view detected_encoder_display_name();

}  // namespace video
