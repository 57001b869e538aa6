#pragma once
// Installing and removing the stem-separation tool. The install runs on the
// download thread (run_download): it looks up the latest version on the
// storage server, downloads that version's bundle for this system, checks its
// SHA-256 against the published one before anything is unpacked or run,
// unpacks it beside the current install, validates it with "--help" and only
// then swaps it in, so a failed install never destroys a working one:
//
//   demucs/demucs-bundle.tar.gz.part  the download, renamed once its checksum passes
//   demucs/demucs-bundle.tar.gz       the verified bundle, deleted once unpacked
//   demucs/bin.new                    the unpacked bundle, validated here
//   demucs/bin  ->  demucs/bin.old    the previous install, removed after the swap
//   demucs/version.json               written last, through fs::atomic
//
// Every step reports a DemucsDownloadEvent; Complete or Failed comes last.
// The thread owns nothing of the stem service's state. A stop request ends
// the transfer, the unpacking or the probe at once.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "audio/stems/download_status.hpp"
#include "audio/stems/extract.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "net/http.hpp"
#include "platform/process.hpp"

namespace audio::stems::install {

inline constexpr std::string_view kFallbackVersion = "1.0.2";

struct DemucsVersionInfo {
  std::string version;
  std::string architecture;
  std::string os;
  std::string checksum;  // as published; empty when an old record has none

  friend bool operator==(const DemucsVersionInfo&, const DemucsVersionInfo&) = default;
};

// version.json: an object (keys in any order, unknown keys skipped,
// `checksum` optional) or an array of three or four texts.
[[nodiscard]] core::Result<DemucsVersionInfo> parse_version_info(std::string_view text);
// Pretty-printed, keys in the order version, architecture, os, checksum.
std::string version_info_json(const DemucsVersionInfo& info);
std::optional<DemucsVersionInfo> read_version_info(const std::filesystem::path& install_dir);

// latest.json's version: an object with `version` or a one-element array;
// the version must read [0-9A-Za-z][0-9A-Za-z._+-]{0,63}, since it becomes
// a piece of the bundle's address.
[[nodiscard]] core::Result<std::string> parse_latest_manifest(std::string_view text);

// Everything the install depends on, so tests can point it elsewhere.
struct InstallSetup {
  std::optional<std::filesystem::path> cache_dir;
  std::string base_url;  // scheme and host, no trailing slash
  std::string system = "linux";
  std::string processor = "x64";
  platform::ProcessRunner* runner = nullptr;
  ExtractLimits extract_limits;
  std::chrono::milliseconds probe_limit{std::chrono::seconds(60)};
  net::Limits small_request{std::chrono::seconds(30), std::chrono::seconds(30), true};
  net::Limits archive_request{std::chrono::seconds(600), std::chrono::seconds(600), false};
  std::stop_token stop;
};

// The production setup: platform::cache_dir, the storage base address,
// this system's names, the given runner.
InstallSetup default_setup(platform::ProcessRunner& runner, std::stop_token stop = {});

using EventSender = core::Sender<DemucsDownloadEvent>;

// Never fails: falls back to kFallbackVersion (logged).
std::string fetch_latest_version(const InstallSetup& setup);

// The install's steps after the version lookup; the final executable's path
// or the failure text.
std::expected<std::filesystem::path, std::string> download_and_install(const std::string& version,
                                                                      const InstallSetup& setup,
                                                                      const EventSender& events);

// The download thread's body: FetchingVersion, the version, the install, and
// Complete or Failed (logged and reported to analytics).
void run_download(const InstallSetup& setup, const EventSender& events);

// The installed executable when it exists and passes the probe, with its
// version record when one reads.
struct BundledDemucs {
  std::filesystem::path executable;
  std::optional<DemucsVersionInfo> version;
};
std::optional<BundledDemucs> check_bundled_demucs(const std::optional<std::filesystem::path>& cache_dir,
                                                  platform::ProcessRunner& runner,
                                                  std::chrono::milliseconds probe_limit = std::chrono::seconds(60));

// Removes the installation folder with everything in it (a link named
// "demucs" goes as a link; nothing is followed). A missing folder succeeds.
// Fails with the CacheError texts "Could not find cache dir" and
// "Failed to remove demucs: {}".
[[nodiscard]] core::Result<void> uninstall_demucs(const std::optional<std::filesystem::path>& cache_dir,
                                                  const fs::FileSystem& files = fs::os_file_system());

}  // namespace audio::stems::install
