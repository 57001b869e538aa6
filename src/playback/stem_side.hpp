#pragma once
// What the playback service needs of stem separation: the memory cache of
// separated stems, the tool-available flag, requesting a separation for a
// pad, collecting finished separations, and the fields the mixer view reads.
// The stem service implements it; `unavailable_stem_side` stands in on a
// machine without the separation tool.
//
// Main thread only (the implementation runs its own worker).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "audio/stems/download_status.hpp"
#include "audio/stems/types.hpp"
#include "core/error.hpp"
#include "playback/messages.hpp"

namespace playback {

struct StemAudio {
  SharedSamples samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// One finished separation.
struct StemResult {
  std::size_t pad = 0;
  audio::stems::StemType stem = audio::stems::StemType::All;
  std::filesystem::path path;         // the source file
  core::Result<StemAudio> result;     // the stem, or the separation's error
};

// How a poll of the tool's download ended.
enum class DownloadPoll {
  Running,    // no download, or one that has not ended yet
  Completed,  // the install succeeded in this poll
  Failed,     // the install failed in this poll
};

class StemSide {
 public:
  virtual ~StemSide() = default;

  // The memory cache's stem for (path, stem), if present; a hit counts as a
  // use of the stem.
  virtual std::optional<StemAudio> cached(const std::filesystem::path& path, audio::stems::StemType stem) = 0;
  // Whether the memory cache holds (path, stem), without counting a use:
  // for drawing.
  virtual bool contains(const std::filesystem::path& path, audio::stems::StemType stem) const;
  // The cached tool state: no call starts a process or touches the disk.
  virtual bool tool_available() const = 0;
  virtual void set_tool_available(bool available) = 0;
  // The install offer is due: no usable tool is installed (and none is
  // being checked).
  virtual bool needs_download() const { return !tool_available(); }
  // The stem at once, or none when a separation was queued for `pad`, or an
  // error.
  virtual core::Result<std::optional<StemAudio>> request_stem(const std::filesystem::path& path,
                                                              audio::stems::StemType stem,
                                                              std::size_t pad) = 0;
  // Drains finished separations without waiting, in arrival order.
  virtual std::vector<StemResult> collect_finished() = 0;

  // For the mixer view.
  virtual std::optional<std::size_t> separating_pad() const = 0;
  virtual const std::set<std::size_t>& waiting_pads() const = 0;

  // The tool's install: its state for the add-on dialog, starting one (no
  // effect while one runs), taking the download thread's reports, putting an
  // ended install's state back to Idle, and removing the installed tool.
  // A side without an installer (the default) stays Idle and installs
  // nothing.
  virtual const audio::stems::DemucsDownloadStatus& download_status() const;
  virtual bool download_running() const { return false; }
  virtual void start_download() {}
  virtual DownloadPoll poll_download() { return DownloadPoll::Running; }
  virtual void reset_download_status() {}
  virtual core::Result<void> uninstall() { return {}; }
};

// No separation tool: the flag is false and the cache empty. Logs
// "Demucs not found - stem separation will be unavailable" once, when made.
std::unique_ptr<StemSide> unavailable_stem_side();

}  // namespace playback
