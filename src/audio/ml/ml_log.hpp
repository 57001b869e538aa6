#pragma once
// The classifier's plain-text log: one line per event, each beginning with
// "[ML] ", without time stamp or level, appended to "velko_ml.log" in the
// working folder (the shipping setup) and never truncated or rotated. When the
// file cannot be opened the lines go to the null device; when even that fails
// they are dropped, so classification goes on unchanged in every case.
// Thread-safe: lines from different threads never mix within a line.

#include <filesystem>
#include <mutex>
#include <string_view>

namespace audio::ml {

class MlLog {
 public:
  MlLog() = default;
  ~MlLog();
  MlLog(const MlLog&) = delete;
  MlLog& operator=(const MlLog&) = delete;

  // Opens `path` for appending, creating it with permissions 0666 less the
  // umask, else `null_device` for writing. Called once, before any line.
  void open(const std::filesystem::path& path, const std::filesystem::path& null_device);

  // Writes `text` and a line feed; nothing before open(). Write errors are
  // ignored.
  void write(std::string_view text);

 private:
  std::mutex mutex_;
  int fd_ = -1;  // guarded by mutex_
};

}  // namespace audio::ml
