#pragma once
// What the stem tool's download thread reports, and the install state that
// the stem service keeps from those reports for the add-on dialog. Pure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace audio::stems {

namespace download_event {
struct FetchingVersion {};
struct DownloadStarted {};
struct Progress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // 0 when the server announced no length
};
struct Extracting {};
struct Complete {
  std::filesystem::path executable;
};
struct Failed {
  std::string message;
};
}  // namespace download_event

// Exactly one of Complete and Failed ends every install, as its last event.
using DemucsDownloadEvent =
    std::variant<download_event::FetchingVersion, download_event::DownloadStarted, download_event::Progress,
                 download_event::Extracting, download_event::Complete, download_event::Failed>;

namespace download_status {
struct Idle {};
struct FetchingVersion {};
struct Downloading {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Extracting {};
struct Complete {};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
inline bool operator==(Idle, Idle) { return true; }
inline bool operator==(FetchingVersion, FetchingVersion) { return true; }
inline bool operator==(Extracting, Extracting) { return true; }
inline bool operator==(Complete, Complete) { return true; }
}  // namespace download_status

using DemucsDownloadStatus =
    std::variant<download_status::Idle, download_status::FetchingVersion, download_status::Downloading,
                 download_status::Extracting, download_status::Complete, download_status::Failed>;

// The figures the add-on dialog and the status line show for a download:
// the whole percentage (0 while the total is unknown, at most 100 when a
// server sends more than it announced) and both counts in whole mebibytes.
struct DownloadFigures {
  std::uint32_t percent = 0;
  std::uint64_t received_mib = 0;
  std::uint64_t total_mib = 0;
};

constexpr DownloadFigures download_figures(std::uint64_t downloaded, std::uint64_t total) {
  DownloadFigures figures{0, downloaded >> 20, total >> 20};
  if (total == 0) return figures;
  // downloaded × 100 ÷ total without overflowing: split off the whole part.
  const std::uint64_t whole = downloaded / total;
  const std::uint64_t rest = downloaded % total;
  const std::uint64_t percent = whole >= 1 ? 100 : (rest > UINT64_MAX / 100 ? rest / (total / 100) : rest * 100 / total);
  figures.percent = static_cast<std::uint32_t>(percent > 100 ? 100 : percent);
  return figures;
}

}  // namespace audio::stems
