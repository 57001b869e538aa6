#include "audio/decode/ffmpeg_log.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string_view>

#include "logging/log.hpp"

namespace audio::decode {
namespace {

constexpr std::string_view kTarget = "velko_sampler::audio::decode::ffmpeg";

logging::Level level_for(int av_level) {
  if (av_level <= AV_LOG_ERROR) return logging::Level::Error;
  if (av_level <= AV_LOG_WARNING) return logging::Level::Warn;
  if (av_level <= AV_LOG_INFO) return logging::Level::Info;
  if (av_level <= AV_LOG_VERBOSE) return logging::Level::Debug;
  return logging::Level::Trace;
}

void forward_line(void* context, int av_level, const char* format, va_list args) {
  if (av_level == AV_LOG_QUIET) return;
  const logging::Level level = level_for(av_level);
  if (!logging::enabled(level, kTarget)) return;
  char line[1024];
  int print_prefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(context, av_level, format, copy, line, sizeof line, &print_prefix);
  va_end(copy);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return;
  logging::write(logging::Record{level, std::string(kTarget), std::string(text),
                                 std::source_location::current(),
                                 std::chrono::system_clock::now()});
}

}  // namespace

void forward_ffmpeg_log() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // Lines up to the verbose level reach the callback, which applies the
    // program's filter; FFmpeg's debug and trace output (costly to produce,
    // useful only to FFmpeg's own developers) stays off.
    av_log_set_level(AV_LOG_VERBOSE);
    av_log_set_callback(forward_line);
  });
}

}  // namespace audio::decode
