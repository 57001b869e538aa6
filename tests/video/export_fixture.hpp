#pragma once
// What the video export tests share: a job's inputs owned by the test, a
// scratch folder removed afterwards, fake programs written into it, and
// ffprobe's reading of a written video.

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "video/pipeline.hpp"

namespace video_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velko-video-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // An executable shell script `name` with `body`.
  std::filesystem::path script(const std::string& name, const std::string& body) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }
  std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
    return found;
  }

 private:
  std::filesystem::path path_;
};

// A job's data: `seconds` of a 48 kHz master with a kick every half second
// on channel 0.
struct ExportData {
  explicit ExportData(double seconds = 0.0, std::uint32_t rate = 48'000) : sample_rate(rate) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    master.assign(frames * 2, 0.0F);
    for (std::size_t i = 0; i < frames; ++i) {
      const bool hit = (i % (rate / 2)) < rate / 20;
      master[2 * i] = master[2 * i + 1] = hit ? 0.5F : 0.0F;
    }
    levels[0].assign(static_cast<std::size_t>(seconds * 100), 0.0F);
    for (std::size_t w = 0; w < levels[0].size(); ++w) levels[0][w] = (w % 50) < 5 ? 0.95F : 0.0F;
    colours[0] = video::Rgb{220, 40, 40};
  }
  video::ExportInput input() {
    return video::ExportInput{.channel_levels = levels,
                              .channel_colours = colours,
                              .duck_sources = ducks,
                              .master = master,
                              .sample_rate = sample_rate,
                              .progress = progress,
                              .cancel = cancel};
  }

  video::LevelEnvelopes levels{};
  video::ChannelColours colours{};
  video::DuckSources ducks{};
  std::vector<float> master;
  std::uint32_t sample_rate;
  std::atomic<std::uint32_t> progress{0};
  std::atomic<bool> cancel{false};
};

inline std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ffprobe's view of the streams of `file`, one "key=value" a line: codec,
// profile, picture size and rate, frame count, channels and sample rate
// (or why ffprobe could not run).
inline std::string probe_streams(const std::filesystem::path& file) {
  platform::Command command;
  command.program = "ffprobe";
  command.arguments = {"-v", "error", "-of", "default=nw=1", "-show_entries",
                       "stream=codec_name,profile,width,height,r_frame_rate,nb_frames,channels,sample_rate",
                       file.string()};
  const auto output = platform::run_process(command);
  return output ? output->standard_output : output.error().full_message();
}

}  // namespace video_test
