#pragma once
// Replacing the running executable with a release from the storage server.
//
// The release is never run or installed before its published SHA-256 digest
// matches, and the executable is never without a program at its path:
//   1. the digest file "{release}.sha256" is fetched first (a missing one
//      writes nothing);
//   2. the release streams into a staged file beside the executable
//      (".{name}.download-{ns}", created exclusively, not through a link,
//      owner-only), hashed while written, its length checked against the
//      announced one and at most 512 MiB;
//   3. the digests are compared, the file made executable (0755) and run
//      once with "--version" (no shell, input /dev/null, a time limit), which
//      must print the expected version word "v{version}";
//   4. one rename puts it over the executable, atomically: the running
//      process keeps its old file.
// Every failure deletes the staged file and leaves the executable as it was.
//
// Blocks the calling thread (never the main thread's interface loop).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "platform/process.hpp"
#include "update/check.hpp"

namespace update {

// The file operations of an install: the seam through which tests refuse a
// write or a rename (the tests run as root, where permissions refuse nothing).
struct InstallFiles {
  // Creates a new file for writing (O_EXCL, O_NOFOLLOW, mode 0600).
  std::function<std::expected<core::UniqueFd, std::error_code>(const std::filesystem::path&)> create_staged;
  std::function<std::error_code(int fd, std::string_view bytes)> write;
  std::function<std::error_code(int fd, std::uint32_t mode)> set_mode;
  std::function<std::error_code(int fd)> sync;
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<std::error_code(const std::filesystem::path&)> remove;
};
InstallFiles system_install_files();

struct InstallOptions {
  // The storage server, the stop token and the wall clock (for the staged
  // file's name) come from here.
  CheckOptions check;
  // For each request, body included.
  std::chrono::milliseconds download_time_limit{std::chrono::seconds(300)};
  std::chrono::milliseconds probe_time_limit{std::chrono::seconds(10)};
  std::uint64_t max_release_bytes = std::uint64_t{512} << 20;
  // The file to replace (tests: a copy in a temporary folder).
  std::function<core::Result<std::filesystem::path>()> executable;
  std::shared_ptr<platform::ProcessRunner> runner;
  InstallFiles files = system_install_files();
};

// The real executable, runner and files, over default_check_options().
InstallOptions default_install_options();

// "linux-x64", "linux-arm64", "macos-x64", …: the release's platform tag.
std::string platform_tag();
// "{storage}/releases/velko-sampler-{normalized version}-{tag}".
std::string release_binary_url(std::string_view storage_base_url, std::string_view version);
// ".{executable's name}.download-{ns}"; the name is "velko-sampler" when the
// path has none or it is not UTF-8.
std::string staged_file_name(const std::filesystem::path& executable, std::uint64_t unix_nanoseconds);
// The first whitespace-separated word of a digest file.
std::optional<std::string_view> digest_word(std::string_view text);
// "exit status: 3", "signal: 9".
std::string describe_exit(const platform::ExitStatus& status);

// Downloads, verifies and installs `version` (as published). Errors,
// outermost first (the cause below where one exists):
//   "Refusing to download a program over plain http"
//   "Failed to fetch checksum from {url}", "Checksum download failed: 404 Not Found",
//   "Failed to read checksum response", "Checksum file did not contain a SHA256 hash"
//   "Failed to get current exe path", "Failed to determine executable directory"
//   "Failed to write downloaded binary"
//   "Download failed", "Download failed: {status}", "Failed to read response"
//   "Checksum verification failed: expected {word}, got {digest}"
//   "Failed to set executable permissions"
//   "Failed to run downloaded binary for version verification",
//   "Downloaded binary did not answer --version within 10 s",
//   "Downloaded binary failed version check with status exit status: 3",
//   "Downloaded binary version mismatch: expected v0.17.0, got \"…\""
//   "Failed to install new binary"
[[nodiscard]] core::Result<void> download_and_replace_binary(std::string_view version,
                                                            const InstallOptions& options = default_install_options());

}  // namespace update
