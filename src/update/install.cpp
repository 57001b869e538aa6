/*
 * Downloads a release beside the running executable, verifies it and renames it into place. The
 * digest is fetched first, then the body is hashed and written chunk by chunk through the
 * replaceable file operations in InstallOptions. StagedFile owns the partial file throughout, so a
 * plain return at any step also cleans up. The order of the last steps matters: compare, sync, set
 * the mode, close, run the probe, rename, and only then mark the file as installed.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/quoted.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "net/host.hpp"
#include "net/http.hpp"
#include "platform/system_names.hpp"
#include "update/executable.hpp"
#include "update/version.hpp"

namespace update {
namespace {

constexpr logging::Logger kLog{"velko_sampler::update"};

// A digest file is one line; a server sending more is not sending one.
constexpr std::size_t kMaxDigestFileBytes = 64 * 1024;

// Must be called directly after the failed system call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// An existing file of that name makes the call fail instead of being overwritten. The descriptor
// is closed on exec, so the program started for the version probe does not inherit it.
std::expected<core::UniqueFd, std::error_code> create_staged_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error());
  return core::UniqueFd(fd);
}

// One write may take only part of the bytes, so the loop goes on with the rest: if 10000 of 16384
// are taken, the next call offers 6384. A call interrupted by a signal is repeated with the same
// bytes.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code set_mode(int fd, std::uint32_t mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? std::error_code{} : last_error();
}

std::error_code sync_file(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
}

std::error_code remove_file(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
}

core::Error os_failure(std::string message, std::error_code code) {
  return core::Error::from_os(std::move(message), code);
}

// A fixed set of characters, so the result does not depend on the locale, and negative char values
// need no cast as they would with isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Compares whole words, not substrings: in "sampler v0.17.0" the word "v0.17.0" is found, but in
// "sampler v0.17.01" it is not. Text that is empty or all blanks holds no word.
bool has_word(std::string_view text, std::string_view word) {
  while (true) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    if (text.empty()) return false;
    std::size_t end = 0;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (text.substr(0, end) == word) return true;
    text.remove_prefix(end);
  }
}

// The server's word as the console may show it: as sent when it is plain
// printable text, else in quoted form.
std::string printable(std::string_view word) {
  for (const char c : word) {
    // The range leaves out the space and control characters. Bytes from 0x80 up fall outside it
    // whether char is signed (below 0x21) or unsigned (above 0x7e).
    if (c < 0x21 || c > 0x7e) return core::quoted(word);
  }
  return std::string(word);
}

// The one time limit covers waiting for the answer, each read and the whole transfer. An empty
// max_body leaves the size check to the caller, as the release download does in its own callbacks.
net::GetOptions request_options(const InstallOptions& options, std::optional<std::size_t> max_body) {
  net::GetOptions request;
  request.limits.response = options.download_time_limit;
  request.limits.read = options.download_time_limit;
  request.limits.total = options.download_time_limit;
  request.limits.max_body = max_body;
  request.stop = options.check.stop;
  return request;
}

// The digest the release must have.
core::Result<std::string> fetch_digest(const std::string& url, const InstallOptions& options) {
  core::Result<net::Response> response = net::http_get(url, request_options(options, kMaxDigestFileBytes));
  if (!response) {
    return std::unexpected(std::move(response).error().context(fmt::format("Failed to fetch checksum from {}", url)));
  }
  if (response->status < 200 || response->status > 299) {
    return core::fail(
        fmt::format("Checksum download failed: {}", net::status_text(response->status, response->reason)));
  }
  // Tested before the word is cut out, because that word may later be shown in an error message.
  if (!core::is_valid_utf8(response->body)) {
    return std::unexpected(core::Error("the digest file is not UTF-8 text").context("Failed to read checksum response"));
  }
  const std::optional<std::string_view> word = digest_word(response->body);
  if (!word) return core::fail("Checksum file did not contain a SHA256 hash");
  // The word is a view into the response body, which ends with this function, so it is copied.
  return std::string(*word);
}

// The staged file from its creation until it is renamed into place; removed
// on every other way out.
class StagedFile {
 public:
  // Takes over a file that already exists under `path`. Only a reference to `files` is kept, so
  // the options it belongs to must outlive this object.
  StagedFile(const InstallFiles& files, std::filesystem::path path, core::UniqueFd fd)
      : files_(files), path_(std::move(path)), fd_(std::move(fd)) {}
  ~StagedFile() {
    fd_.reset();
    if (!installed_) {
      // A destructor cannot return an error, so a leftover file is only logged and the failure
      // that led here stays the one reported.
      if (const std::error_code error = files_.remove(path_)) {
        kLog.warn("Failed to remove staged update binary {}: {}", core::quoted(path_), error.message());
      }
    }
  }
  // A copy would remove the file in its own destructor while the original was still using it.
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Closes the file; running a file still open for writing fails (ETXTBSY).
  void close() { fd_.reset(); }
  void mark_installed() { installed_ = true; }

 private:
  const InstallFiles& files_;
  std::filesystem::path path_;
  core::UniqueFd fd_;
  bool installed_ = false;
};

// Streams the release into the staged file; returns its digest.
core::Result<std::string> download_release(const std::string& url, const InstallOptions& options,
                                           const StagedFile& staged) {
  core::Sha256 digest;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> announced;
  // The callbacks can only end the transfer with a short error, so they leave the full one, with
  // its context, in these two variables for the switch below.
  std::optional<core::Error> rejected;
  std::optional<core::Error> sink_error;
  const auto on_head = [&](const net::StreamHead& head) -> core::Result<void> {
    if (head.status < 200 || head.status > 299) {
      rejected = core::Error(fmt::format("Download failed: {}", net::status_text(head.status, head.reason)));
      return core::fail("rejected");
    }
    // Refuses an oversized release before any of its body is written. A missing length passes here
    // and is caught by the running count in on_chunk.
    if (head.content_length && *head.content_length > options.max_release_bytes) {
      rejected = core::Error(fmt::format("the release announces {} bytes, more than the {} allowed",
                                         *head.content_length, options.max_release_bytes))
                     .context("Download failed");
      return core::fail("rejected");
    }
    announced = head.content_length;
    return {};
  };
  const auto on_chunk = [&](std::string_view chunk) -> core::Result<void> {
    received += chunk.size();
    // Counted before hashing and writing, so the staged file never grows beyond the limit, even
    // when no length was announced. Exactly max_release_bytes is still allowed.
    if (received > options.max_release_bytes) {
      sink_error = core::Error(fmt::format("the release is larger than {} bytes", options.max_release_bytes))
                       .context("Download failed");
      return core::fail("too large");
    }
    digest.update(chunk);
    if (const std::error_code error = options.files.write(staged.fd(), chunk)) {
      sink_error = os_failure("Failed to write downloaded binary", error);
      return core::fail("write failed");
    }
    return {};
  };
  // No body limit is passed, since on_head and on_chunk enforce max_release_bytes with messages of
  // their own.
  auto streamed = net::http_get_stream(url, request_options(options, std::nullopt), on_head, on_chunk);
  if (!streamed) {
    // Rejected and Sink read the optionals filled by on_head and on_chunk, so each failing path in
    // those callbacks must set its variable before it returns an error.
    switch (streamed.error().kind) {
      case net::StreamFailureKind::Rejected: return std::unexpected(std::move(*rejected));
      case net::StreamFailureKind::Sink: return std::unexpected(std::move(*sink_error));
      case net::StreamFailureKind::Read:
        return std::unexpected(core::Error(streamed.error().message).context("Failed to read response"));
      case net::StreamFailureKind::Request:
      case net::StreamFailureKind::Cancelled:
        return std::unexpected(core::Error(streamed.error().message).context("Download failed"));
    }
  }
  // Names a cut transfer as such, for instance 900 of 1000 bytes, instead of letting it surface
  // later as a checksum mismatch.
  if (announced && received != *announced) {
    return std::unexpected(
        core::Error(fmt::format("received {} of {} bytes", received, *announced)).context("Failed to read response"));
  }
  return digest.finish_hex();
}

// Runs the staged program once with "--version"; it must name `expected`.
core::Result<void> probe_version(const StagedFile& staged, std::string_view expected, const InstallOptions& options) {
  platform::Command command;
  command.program = staged.path();
  command.arguments = {"--version"};
  command.time_limit = options.probe_time_limit;
  command.cancel = options.check.stop;
  core::Result<platform::ProcessOutput> output = options.runner->run(command);
  if (!output) {
    return std::unexpected(
        std::move(output).error().context("Failed to run downloaded binary for version verification"));
  }
  // Cancellation and the time limit are tested before the exit status, so a probe ended for either
  // reason is not reported as a program that failed by itself.
  if (output->cancelled) return core::fail("Update stopped");
  if (output->timed_out) {
    // Whole seconds, rounded down: a limit of 10000 ms is reported as 10 s, and one of 1500 ms as
    // 1 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.probe_time_limit).count();
    return core::fail(fmt::format("Downloaded binary did not answer --version within {} s", seconds));
  }
  if (!output->status.succeeded()) {
    return core::fail(fmt::format("Downloaded binary failed version check with status {}", describe_exit(output->status)));
  }
  if (!has_word(output->standard_output, expected)) {
    return core::fail(fmt::format("Downloaded binary version mismatch: expected {}, got {}", expected,
                                  core::quoted(trimmed(output->standard_output))));
  }
  return {};
}

bool is_plain_http_elsewhere(std::string_view base_url) {
  if (!base_url.starts_with("http://")) return false;
  // An address whose host cannot be read counts as elsewhere and is refused.
  const std::optional<std::string> host = net::url_host(base_url);
  return !host || !net::is_loopback_host(*host);
}

}  // namespace

InstallFiles system_install_files() {
  return InstallFiles{
      .create_staged = create_staged_file,
      .write = write_all,
      .set_mode = set_mode,
      .sync = sync_file,
      .rename = rename_file,
      .remove = remove_file,
  };
}

InstallOptions default_install_options() {
  InstallOptions options;
  options.check = default_check_options();
  options.executable = running_executable;
  options.runner = std::make_shared<platform::SystemProcessRunner>();
  return options;
}

std::string platform_tag() { return fmt::format("{}-{}", platform::system_name(), platform::processor_name()); }

std::string release_binary_url(std::string_view storage_base_url, std::string_view version) {
  return fmt::format("{}/releases/velko-sampler-{}-{}", storage_base_url, normalized_version(version), platform_tag());
}

// For "/opt/tools/sampler" and 1750000000000000000 this gives
// ".sampler.download-1750000000000000000". The time keeps a file left by an earlier attempt from
// blocking the exclusive creation.
std::string staged_file_name(const std::filesystem::path& executable, std::uint64_t unix_nanoseconds) {
  std::string name = executable.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) name = "velko-sampler";
  return fmt::format(".{}.download-{}", name, unix_nanoseconds);
}

// Accepts both a bare digest and the common "digest  file name" line, of which only the digest is
// returned. The word is not checked for length or hex digits. The result points into `text` and is
// valid only as long as that is.
std::optional<std::string_view> digest_word(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  return text.substr(0, end);
}

std::string describe_exit(const platform::ExitStatus& status) {
  // A process ended by a signal has no exit code of its own, so the signal goes first; -1 stands
  // for a status that holds neither.
  if (status.signal) return fmt::format("signal: {}", *status.signal);
  return fmt::format("exit status: {}", status.exit_code.value_or(-1));
}

core::Result<void> download_and_replace_binary(std::string_view version, const InstallOptions& options) {
  // Checked here too: the version becomes part of an address and a file's
  // expected output.
  if (!is_valid_release_version(version)) {
    return std::unexpected(core::Error("invalid version").context("Failed to parse manifest"));
  }
  const std::string& base = options.check.storage_base_url;
  // The digest comes from the same server: over plain http anyone on the way
  // could replace both. Only this machine (the tests) is exempt.
  if (is_plain_http_elsewhere(base)) return core::fail("Refusing to download a program over plain http");
  const std::string release_url = release_binary_url(base, version);
  const std::string digest_url = release_url + ".sha256";

  // Fetched before the executable is looked up and before a file is created, so a release without
  // a digest costs one small request and leaves the disk untouched.
  core::Result<std::string> expected_digest = fetch_digest(digest_url, options);
  if (!expected_digest) return std::unexpected(std::move(expected_digest).error());

  core::Result<std::filesystem::path> executable = options.executable();
  if (!executable) return std::unexpected(std::move(executable).error());
  // Staging in the executable's own folder keeps both names on one file system, which rename needs
  // to swap them in a single step. A bare file name has an empty parent and is refused.
  const std::filesystem::path folder = executable->parent_path();
  if (folder.empty()) return core::fail("Failed to determine executable directory");

  const std::uint64_t nanoseconds = [&] {
    const auto since_epoch = options.check.wall_clock().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock before 1970 gives 0; casting the negative count would turn it into a huge number.
    return count < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(count);
  }();
  const std::filesystem::path staged_path = folder / staged_file_name(*executable, nanoseconds);
  auto created = options.files.create_staged(staged_path);
  if (!created) return std::unexpected(os_failure("Failed to write downloaded binary", created.error()));
  // From here on every return removes the staged file, until mark_installed is called.
  StagedFile staged(options.files, staged_path, std::move(*created));

  core::Result<std::string> digest = download_release(release_url, options, staged);
  if (!digest) return std::unexpected(std::move(digest).error());
  // An exact text comparison, so the published digest must be spelt as finish_hex writes it,
  // letter case included.
  if (*digest != *expected_digest) {
    return core::fail(
        fmt::format("Checksum verification failed: expected {}, got {}", printable(*expected_digest), *digest));
  }
  // The data must reach the disk before the rename; otherwise a crash soon afterwards could leave
  // the executable's name on an incomplete file.
  if (const std::error_code error = options.files.sync(staged.fd())) {
    return std::unexpected(os_failure("Failed to write downloaded binary", error));
  }
  // Syncing and changing the mode both work on the open descriptor, so they come before close. The
  // file becomes executable only once its digest has matched.
  if (const std::error_code error = options.files.set_mode(staged.fd(), 0755)) {
    return std::unexpected(os_failure("Failed to set executable permissions", error));
  }
  staged.close();

  // The probe looks for this word with its leading "v", so a program printing only "0.17.0" counts
  // as a mismatch.
  const std::string expected_word = fmt::format("v{}", normalized_version(version));
  if (auto probed = probe_version(staged, expected_word, options); !probed) return probed;

  // The path found before the download is used again here. A failure leaves the old program in
  // place, and the staged file is then removed on return.
  if (const std::error_code error = options.files.rename(staged.path(), *executable)) {
    return std::unexpected(os_failure("Failed to install new binary", error));
  }
  // The staged name is gone after the rename, so without this the destructor would try to remove
  // it and log a false warning.
  staged.mark_installed();
  return {};
}

}  // namespace update
