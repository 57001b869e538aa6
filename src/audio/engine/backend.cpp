/*
 * Turns stream configurations and error kinds into display text; the error texts are views of
 * string literals, so they stay valid for the program's lifetime.
 */
#include "audio/engine/backend.hpp"

#include <fmt/format.h>

namespace audio::engine {

std::string describe(const StreamConfig& config) {
  return fmt::format("{} ch, {} Hz, {}", config.channels, config.sample_rate, format_name(config.format));
}

std::string_view stream_error_text(StreamErrorKind kind) {
  switch (kind) {
    case StreamErrorKind::DeviceNotAvailable:
      return "The requested device is no longer available (it may have been unplugged)";
    case StreamErrorKind::BufferFailed:
      return "The output buffer could not be produced";
  }
  // Reached only for a value outside the enumerators.
  return "Unknown stream error";
}

}  // namespace audio::engine
