// velko-video: runs the bounce's video export on a WAV file, as the program
// does after a bounce: the WAV is the master, channel 0 carries its level
// envelope in red, and the MP4 goes to --out.
//
//   velko-video --master M.wav --out V.mp4 [--encoder auto|ffmpeg|software] [--ffmpeg-limit S]
//
// Prints encoder=, frames= and result= lines; exits 1 when the export fails.

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "video/export.hpp"
#include "video/ffmpeg_export.hpp"
#include "video/h264_software.hpp"

namespace {

namespace fs = std::filesystem;

// Empty master and out paths mark a flag that was not given, which parse() tests at its end.
struct Options {
  fs::path master;
  fs::path out;
  std::string encoder = "auto";
  std::chrono::milliseconds ffmpeg_limit{std::chrono::seconds(60)};
};

// Samples lie as left, right pairs even for a mono source, so the frame count is stereo.size() /
// 2.
struct Wav {
  std::vector<float> stereo;
  std::uint32_t rate = 0;
};

// Builds a little-endian value by starting at the highest offset and shifting left: bytes 44 AC
// give 0xAC44, or 44100. There is no bounds check, so callers must make sure that at + bytes stays
// within b.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// A 16-bit PCM WAV, mono or stereo, as interleaved stereo floats.
std::optional<Wav> read_wav(const fs::path& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = fmt::format("cannot open {}", path.string());
    return std::nullopt;
  }
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    why = "not a WAV file";
    return std::nullopt;
  }
  std::uint32_t channels = 0, bits = 0;
  Wav wav;
  // Walks the RIFF chunks after the 12-byte header. The condition guarantees that the 4-byte id
  // and 4-byte size can be read.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = le(b, at + 4, 4);
    const std::size_t body = at + 8;
    // A data chunk that claims more bytes than the file holds is cut at the end of the file, so a
    // truncated recording still loads.
    const std::size_t end = std::min(b.size(), body + size);
    if (id == "fmt " && size >= 16 && body + 16 <= b.size()) {
      channels = le(b, body + 2, 2);
      wav.rate = le(b, body + 4, 4);
      bits = le(b, body + 14, 2);
    } else if (id == "data") {
      // These values come from a fmt chunk met earlier in the walk. If data comes first, bits is
      // still 0 and the file is refused.
      if (bits != 16 || (channels != 1 && channels != 2) || wav.rate == 0) {
        why = "only 16-bit mono or stereo PCM is read";
        return std::nullopt;
      }
      // Stops before an incomplete last frame: 10 bytes of stereo data give two 4-byte frames and
      // the last 2 bytes are dropped.
      for (std::size_t i = body; i + 2 * channels <= end; i += 2 * channels) {
        // The cast to int16_t restores the sign, so 0xFFFF becomes -1 and not 65535. The lowest
        // sample, -32768, lands slightly below -1.0.
        const float left = static_cast<float>(static_cast<std::int16_t>(le(b, i, 2))) / 32'767.0F;
        const float right = channels == 2 ? static_cast<float>(static_cast<std::int16_t>(le(b, i + 2, 2))) / 32'767.0F : left;
        wav.stereo.push_back(left);
        wav.stereo.push_back(right);
      }
      return wav;
    }
    // RIFF pads chunks to an even length without counting the pad byte in size, so a 5-byte body
    // advances by 6.
    at = body + size + (size & 1);
  }
  why = "no data chunk";
  return std::nullopt;
}

// The peak of each 10 ms window, the loudest scaled to 0.95, capped at 1.
std::vector<float> envelope(const Wav& wav) {
  // At 44100 Hz a window is 441 frames. The minimum of 1 keeps rates below 100 from causing a
  // division by zero.
  const std::size_t window = std::max<std::size_t>(wav.rate / 100, 1);
  const std::size_t frames = wav.stereo.size() / 2;
  // Rounds up so a partial last window gets its own level: 1000 frames with a window of 441 need 3
  // levels, the last covering 118 frames.
  std::vector<float> levels((frames + window - 1) / window, 0.0F);
  for (std::size_t i = 0; i < frames; ++i) {
    float& level = levels[i / window];
    level = std::max({level, std::fabs(wav.stereo[2 * i]), std::fabs(wav.stereo[2 * i + 1])});
  }
  const float peak = levels.empty() ? 0.0F : *std::ranges::max_element(levels);
  // Near silence is left unscaled, which avoids dividing by zero and blowing faint noise up to
  // full height. With a peak of 0.5, a level of 0.25 becomes 0.475.
  if (peak >= 0.001F) {
    for (float& level : levels) level = std::min(level * 0.95F / peak, 1.0F);
  }
  return levels;
}

// Reads flags strictly in pairs, so a flag without a value rejects the whole command line. A
// repeated flag keeps its last value.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (flag == "--master") {
      options.master = fs::path(std::string(value));
    } else if (flag == "--out") {
      options.out = fs::path(std::string(value));
    } else if (flag == "--encoder" && (value == "auto" || value == "ffmpeg" || value == "software")) {
      options.encoder = value;
    } else if (flag == "--ffmpeg-limit") {
      unsigned seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // Rejects trailing text such as "60s", a minus sign, numbers too large for unsigned, and
      // zero.
      if (error != std::errc() || end != value.data() + value.size() || seconds == 0) return std::nullopt;
      options.ffmpeg_limit = std::chrono::seconds(seconds);
    } else {
      // An unknown --encoder value also ends here, because the value test is part of that branch's
      // condition.
      return std::nullopt;
    }
  }
  if (options.master.empty() || options.out.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // With the signal ignored, writing to a pipe whose reader has gone returns an error instead of
  // killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "usage: velko-video --master M.wav --out V.mp4 [--encoder auto|ffmpeg|software] [--ffmpeg-limit S]\n");
    return 2;
  }
  std::string why;
  std::optional<Wav> wav = read_wav(options->master, why);
  if (!wav) {
    fmt::print("result=Video failed: {}\n", why);
    return 1;
  }
  // Settled once here, so the encoder printed below is the same one handed to the job.
  const video::VideoEncoder encoder = options->encoder == "ffmpeg"     ? video::VideoEncoder::Ffmpeg
                                      : options->encoder == "software" ? video::VideoEncoder::Software
                                                                       : video::detected_encoder();
  // Must run before the samples are moved into the job. The size passed counts floats, not stereo
  // frames.
  const std::uint32_t frames = encoder == video::VideoEncoder::Ffmpeg
                                   ? video::ffmpeg_frame_count(wav->stereo.size(), wav->rate)
                                   : video::software_frame_count(wav->stereo.size(), wav->rate);
  fmt::print("encoder={}\nframes={}\n", video::encoder_name(encoder), frames);
  // Shows the encoder and frame count before the export starts, even when stdout is a buffered
  // pipe.
  std::fflush(stdout);

  auto [result_tx, result_rx] = core::channel<std::string>();
  video::VideoJob job{.channel_levels = {},
                      .channel_colours = {},
                      .duck_sources = {},
                      .master = std::move(wav->stereo),
                      .sample_rate = wav->rate,
                      .output_path = options->out,
                      .duration_seconds = 0.0,
                      .progress = std::make_shared<std::atomic<std::uint32_t>>(0),
                      .cancel = std::make_shared<std::atomic<bool>>(false),
                      .result = std::move(result_tx)};
  // Reads job.master because wav->stereo has already been moved from. The temporary Wav copies the
  // samples, leaving the master intact for the export.
  job.channel_levels[0] = envelope(Wav{job.master, job.sample_rate});
  job.channel_colours[0] = video::Rgb{255, 0, 0};
  // read_wav() has refused a zero rate, so the division is sound: 96000 floats at 48000 Hz make
  // 1.0 second.
  job.duration_seconds = static_cast<double>(job.master.size() / 2) / job.sample_rate;
  const std::chrono::milliseconds limit = options->ffmpeg_limit;
  video::run_video_job(std::move(job), video::ExportSeams{
                                           .encoder = [encoder] { return encoder; },
                                           .encode = [limit](video::VideoEncoder chosen, const video::ExportInput& input,
                                                             const fs::path& file) -> core::Result<void> {
                                             if (chosen == video::VideoEncoder::Ffmpeg) {
                                               video::FfmpegOptions ffmpeg;
                                               ffmpeg.response_limit = limit;
                                               return video::encode_video_ffmpeg(input, file, ffmpeg);
                                             }
                                             return video::encode_video_software(input, file);
                                           }});
  // Read only after run_video_job() returns. If no message is there, the fallback text below makes
  // the exit code 1.
  const auto result = result_rx.try_recv();
  const std::string text = result ? *result : std::string("Video failed: no result");
  fmt::print("result={}\n", text);
  // Success is judged by the wording of the message, so this prefix must match the text the job
  // sends.
  return text.starts_with("Video exported: ") ? 0 : 1;
}
