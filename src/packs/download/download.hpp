#pragma once
// Fetching the pack index and downloading packs from the storage server,
// on the background threads the pack browser starts (and in the tools).
//
// One pack: its archive streams in pieces of at most 8,192 bytes to
// "<id>.zip.tmp" in the packs folder, each written piece reported as one
// DownloadProgress, then installs through extract_pack_archive; the
// temporary file goes in every case. A pack's failure is its outermost
// message in the run's DownloadResult and never stops the run. Ids and
// names are checked before any request, so nothing lands outside the packs
// folder.
//
// Time limits: the index request has `index_timeout` for its head and again
// for its body; an archive has `head_timeout` for the connection and head,
// and then runs for as long as it moves at least `low_speed.bytes` within
// `low_speed.time`, so a large pack on a slow line completes while a stall
// or a trickle ends in "Failed to read from response".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "net/http.hpp"
#include "packs/download/extract.hpp"
#include "packs/index.hpp"

namespace packs::download {

struct DownloadProgress {
  std::string current_pack{};  // the pack's name, "Connecting..." before the first
  std::optional<std::uint32_t> pack_size_mb{};
  std::size_t pack_index = 0;  // from 1; 0 before the first pack
  std::size_t pack_count = 0;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;  // the response's length, 0 when it gave none
  double elapsed_secs = 0.0;
  float percent = 0.0f;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

struct DownloadResult {
  std::vector<std::string> succeeded;                          // pack ids, in run order
  std::vector<std::pair<std::string, std::string>> failed;     // (id, message), in run order

  friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
};

// The index thread's one message: the index or the failure's text.
using IndexMessage = std::variant<PacksIndex, std::string>;

struct DownloadOptions {
  std::string base_url;  // the storage server, without a trailing slash
  std::chrono::milliseconds index_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds head_timeout{std::chrono::seconds(300)};
  net::Limits::LowSpeed low_speed{};
  ExtractLimits extract_limits{};
  const PackFiles* files = &os_pack_files();
  std::shared_ptr<const core::Clock> clock = std::make_shared<core::SystemClock>();
  // Asked at quit: the transfer ends at its next check.
  std::stop_token stop{};
};

// The storage server's address from the environment (or built in).
DownloadOptions default_download_options();

// Letters and numbers (utf8proc's categories), space, "-", "_" and ".", in
// order; then the dots at both ends go. May be empty.
std::string sanitize_pack_name(std::string_view name);

// Fails with "Pack {id} has invalid name that cannot be sanitized" for an
// id that is empty, "." or "..", or holds "/", "\", NUL or a control
// character, and for a name that sanitizes to nothing; else the folder name.
[[nodiscard]] core::Result<std::string> checked_folder_name(const PackInfo& pack);

// The index, or "Failed to fetch packs index", "Failed to fetch packs
// index: HTTP {status}", "Failed to parse packs index JSON".
[[nodiscard]] core::Result<PacksIndex> fetch_index(const DownloadOptions& options);
// The index thread's body: sends exactly one message.
void fetch_packs_index(const core::Sender<IndexMessage>& tx, const DownloadOptions& options);

struct ProgressContext {
  const core::Sender<DownloadProgress>* progress = nullptr;
  std::span<const std::optional<std::uint32_t>> sizes_mb;
  std::size_t position = 0;  // from 0
  std::size_t pack_count = 0;
  std::chrono::steady_clock::time_point started{};
};

// Downloads and installs one pack into `packs_folder`.
[[nodiscard]] core::Result<void> download_pack(const PackInfo& pack, const std::filesystem::path& packs_folder,
                                               const ProgressContext& context, const DownloadOptions& options);

// The download thread's body: every pack in order, then exactly one result.
void download_selected_packs(const core::Sender<DownloadProgress>& progress, const core::Sender<DownloadResult>& result,
                             const std::vector<PackInfo>& packs, const std::vector<std::optional<std::uint32_t>>& sizes_mb,
                             const DownloadOptions& options);

}  // namespace packs::download
