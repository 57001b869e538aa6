/*
 * Installs the stem tool from the network and replaces an older copy. run_download asks for the
 * latest version; download_and_install then writes the bundle to a partial file, compares it with
 * the published checksum, unpacks it into a staging folder, runs the tool there and only then
 * swaps it in. That order matters: a failure before the swap leaves the working copy in place. The
 * stop token in the setup reaches the requests, the unpacking and the test run. The remaining
 * functions read the version record, check an installed copy and remove it.
 */
#include "audio/stems/install.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "analytics/service/service.hpp"
#include "audio/stems/demucs.hpp"
#include "core/quoted.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "fs/atomic.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "net/base_url.hpp"
#include "platform/folders.hpp"
#include "platform/system_names.hpp"

namespace audio::stems::install {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::audio::stems::install"};

// The bundle carries this name only once its checksum has matched; until then it is under the
// partial name beside it.
constexpr std::string_view kArchiveName = "demucs-bundle.tar.gz";
constexpr std::string_view kPartialName = "demucs-bundle.tar.gz.part";

using Failure = std::unexpected<std::string>;

bool is_version_char(char c, bool first) {
  const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return alnum || (!first && (c == '.' || c == '_' || c == '+' || c == '-'));
}

// The version becomes part of the download address, so slashes, percent signs and blanks must not
// get in. 4.0.1-rc1 passes; ../x fails at its first character, which has to be a letter or digit.
bool valid_version(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (!is_version_char(version[i], i == 0)) return false;
  }
  return true;
}

// Unicode white space, as the checksum file's words are split on.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence of valid text; returns its length.
std::size_t decode_one(std::string_view text, std::size_t at, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // For C2 A0 the lead gives 2, and 2 shifted by 6 joined with 0x20 is 0xA0, the no-break space.
  char32_t value = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  out = value;
  return std::min(length, text.size() - at);
}

// Makes one pass that marks the first character that is not blank and cuts at the next blank. A
// body of ab12, two spaces and a file name gives ab12; an empty or blank body gives nothing.
std::optional<std::string> first_word(std::string_view raw_body) {
  // The repair guarantees valid UTF-8, which decode_one relies on to take lengths from lead bytes.
  const std::string body = core::from_utf8_lossy(raw_body);
  std::size_t at = 0;
  std::size_t start = std::string::npos;
  while (at < body.size()) {
    char32_t c = 0;
    const std::size_t length = decode_one(body, at, c);
    if (is_white_space(c)) {
      if (start != std::string::npos) return body.substr(start, at - start);
    } else if (start == std::string::npos) {
      start = at;
    }
    at += length;
  }
  if (start != std::string::npos) return body.substr(start);
  return std::nullopt;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string os_text(const std::error_code& error) { return error.message(); }

// Looks at the entry itself, so a link whose target is gone still counts as present and gets moved
// or removed.
bool exists_no_follow(const stdfs::path& path) {
  std::error_code error;
  return stdfs::exists(stdfs::symlink_status(path, error));
}

// The download's target file, closed on every path.
struct PartialFile {
  // Null means not opened yet or already closed by hand; either way the destructor leaves it
  // alone.
  std::FILE* file = nullptr;
  ~PartialFile() {
    if (file != nullptr) std::fclose(file);
  }
};

// The callbacks in download_archive word their own failures in full, so Sink and Rejected pass
// unchanged; the other kinds get a prefix here.
std::string send_failure_text(const net::StreamFailure& failure) {
  switch (failure.kind) {
    case net::StreamFailureKind::Read: return fmt::format("Read error: {}", failure.message);
    case net::StreamFailureKind::Sink:
    case net::StreamFailureKind::Rejected: return failure.message;
    case net::StreamFailureKind::Request:
    case net::StreamFailureKind::Cancelled: return fmt::format("Failed to download: {}", failure.message);
  }
  return failure.message;
}

// Steps 5 to 8: the bundle into the partial file, a Progress after each chunk.
std::expected<void, std::string> download_archive(const std::string& url, const stdfs::path& partial,
                                                  const InstallSetup& setup, const EventSender& events) {
  PartialFile out;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  auto on_head = [&](const net::StreamHead& head) -> core::Result<void> {
    // The status is checked before the file is opened, so an error page neither creates the
    // partial file nor overwrites an earlier one.
    if (head.status < 200 || head.status > 299) {
      return core::fail(fmt::format("Download failed with status: {}", net::status_text(head.status, head.reason)));
    }
    total = head.content_length.value_or(0);
    std::error_code error;
    stdfs::create_directories(partial.parent_path(), error);
    if (error) return core::fail(fmt::format("Failed to create directory: {}", os_text(error)));
    out.file = std::fopen(partial.c_str(), "wb");
    if (out.file == nullptr) return core::fail(fmt::format("Failed to create file: {}", std::strerror(errno)));
    return {};
  };
  auto on_chunk = [&](std::string_view bytes) -> core::Result<void> {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) {
      return core::fail(fmt::format("Write error: {}", std::strerror(errno)));
    }
    downloaded += bytes.size();
    events.send(download_event::Progress{downloaded, total});
    return {};
  };
  net::GetOptions options{setup.archive_request, setup.stop};
  if (auto done = net::http_get_stream(url, options, on_head, on_chunk); !done) {
    return std::unexpected(send_failure_text(done.error()));
  }
  // The file is opened only in on_head, so a null pointer here means no head was accepted, and the
  // flush below would have no file.
  if (out.file == nullptr) return std::unexpected(std::string("Failed to create file: no response body"));
  // Buffered bytes may fail to reach the disk only now, for instance when it is full, so both
  // results count.
  const bool flushed = std::fflush(out.file) == 0;
  const int closed = std::fclose(out.file);
  out.file = nullptr;
  if (!flushed || closed != 0) return std::unexpected(fmt::format("Write error: {}", std::strerror(errno)));
  return {};
}

// Step 9: the published checksum must match before anything is unpacked.
std::expected<std::string, std::string> verify_checksum(const std::string& archive_url, const stdfs::path& partial,
                                                        const InstallSetup& setup) {
  const std::string url = archive_url + ".sha256";
  auto response = net::http_get(url, net::GetOptions{setup.small_request, setup.stop});
  if (!response) {
    return std::unexpected(
        fmt::format("Checksum fetch failed ({}): {}", net::redact_url(url), response.error().full_message()));
  }
  const std::optional<std::string> expected = first_word(response->body);
  if (!expected) return std::unexpected(std::string("Checksum verification failed"));
  kLog.info("Verifying checksum...");
  auto computed = core::sha256_file_hex(partial);
  if (!computed) return std::unexpected(computed.error().message());
  kLog.debug("Expected checksum: {}", core::strip_control_chars(*expected));
  kLog.debug("Computed checksum: {}", *computed);
  if (!equal_ignoring_ascii_case(*expected, *computed)) return std::unexpected(std::string("Checksum verification failed"));
  return *expected;
}

// Steps 10 to 14: unpack into bin.new, validate there, then swap it in.
std::expected<stdfs::path, std::string> unpack_validate_and_swap(const stdfs::path& install_dir,
                                                                 const stdfs::path& archive,
                                                                 const InstallSetup& setup) {
  // All three are neighbours in one folder, so the swap is done with renames and copies no data.
  const stdfs::path staged = install_dir / "bin.new";
  const stdfs::path current = install_dir / "bin";
  const stdfs::path previous = install_dir / "bin.old";
  std::error_code error;
  // An interrupted earlier run may have left a staging folder, and its files must not mix with the
  // new ones.
  stdfs::remove_all(staged, error);
  kLog.info("Extracting archive...");
  error.clear();
  stdfs::create_directories(staged, error);
  if (error) return std::unexpected(fmt::format("Failed to create directory: {}", os_text(error)));
  auto discard_staged = [&] {
    std::error_code ignored;
    stdfs::remove_all(staged, ignored);
  };
  if (auto unpacked = extract_tar_gz(archive, staged, setup.extract_limits, setup.stop); !unpacked) {
    discard_staged();
    return std::unexpected(fmt::format("tar extraction failed: {}", unpacked.error().full_message()));
  }
  // Comes before the first start because macOS can refuse to run a quarantined program.
  // setup.runner must not be null from here on.
  platform::clear_quarantine(*setup.runner, staged / "demucs");
  const stdfs::path staged_tool = staged / "demucs" / "demucs";
  platform::Command help;
  help.program = staged_tool;
  help.arguments = {"--help"};
  help.time_limit = setup.probe_limit;
  help.cancel = setup.stop;
  // A tool that cannot be run and one that runs but does not succeed get different messages; in
  // both cases the working copy has not been touched.
  auto ran = setup.runner->run(help);
  if (!ran) {
    discard_staged();
    return std::unexpected(fmt::format("Failed to verify demucs: {}", ran.error().full_message()));
  }
  if (!ran->succeeded()) {
    discard_staged();
    return std::unexpected(std::string("Demucs executable verification failed"));
  }
  // The swap: the working install moves aside only now, and comes back if
  // the new one cannot take its place.
  stdfs::remove_all(previous, error);
  const bool had_current = exists_no_follow(current);
  if (had_current) {
    stdfs::rename(current, previous, error);
    if (error) {
      discard_staged();
      return std::unexpected(fmt::format("Failed to install: {}", os_text(error)));
    }
  }
  stdfs::rename(staged, current, error);
  if (error) {
    const std::string text = fmt::format("Failed to install: {}", os_text(error));
    std::error_code ignored;
    if (had_current) stdfs::rename(previous, current, ignored);
    discard_staged();
    return std::unexpected(text);
  }
  stdfs::remove_all(previous, error);
  return current / "demucs" / "demucs";
}

}  // namespace

// Only the checksum may be missing. The fields are filled through references, and a missing or
// unsuitable one shows up in the result of finish.
core::Result<DemucsVersionInfo> parse_version_info(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return core::fail(std::move(document).error());
  DemucsVersionInfo info;
  json::Record record(json::Node(*document), "struct DemucsVersionInfo");
  record.required("version", info.version)
      .required("architecture", info.architecture)
      .required("os", info.os)
      .optional("checksum", info.checksum);
  return record.finish(std::move(info));
}

// If writing fails the text is an empty object, which parse_version_info refuses for its missing
// fields, so the record then reads as no version.
std::string version_info_json(const DemucsVersionInfo& info) {
  json::Writer out(json::Style::Pretty);
  out.begin_object()
      .field("version", info.version)
      .field("architecture", info.architecture)
      .field("os", info.os)
      .field("checksum", info.checksum)
      .end_object();
  return std::move(out).finish().value_or(std::string("{}"));
}

std::optional<DemucsVersionInfo> read_version_info(const stdfs::path& install_dir) {
  auto text = fs::os_file_system().read_file(install_dir / "version.json");
  if (!text) return std::nullopt;
  auto info = parse_version_info(*text);
  if (!info) return std::nullopt;
  return *info;
}

// Checks twice: the text must be JSON with a version, and that version must satisfy valid_version
// before it can enter an address.
core::Result<std::string> parse_latest_manifest(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return core::fail(std::move(document).error());
  std::string version;
  json::Record record(json::Node(*document), "struct LatestManifest");
  record.required("version", version);
  auto read = record.finish(std::move(version));
  if (!read) return read;
  if (!valid_version(*read)) {
    return core::fail(fmt::format("invalid version {}", core::quoted(core::strip_control_chars(*read))));
  }
  return read;
}

// The setup keeps only the runner's address, so the runner must outlive it. The cache folder may
// be empty here; download_and_install reports that.
InstallSetup default_setup(platform::ProcessRunner& runner, std::stop_token stop) {
  InstallSetup setup;
  setup.cache_dir = platform::cache_dir();
  setup.base_url = net::base_url(net::Service::Storage);
  setup.system = std::string(platform::system_name());
  setup.processor = std::string(platform::processor_name());
  setup.runner = &runner;
  setup.stop = std::move(stop);
  return setup;
}

// Does not fail: when the request or the manifest is no good, it logs a warning and returns the
// built-in fallback version, which is then installed instead.
std::string fetch_latest_version(const InstallSetup& setup) {
  const std::string url = setup.base_url + "/cli/latest.json";
  auto response = net::http_get(url, net::GetOptions{setup.small_request, setup.stop});
  if (!response) {
    kLog.warn("Failed to fetch latest version from {}: {}", net::redact_url(url), response.error().full_message());
    return std::string(kFallbackVersion);
  }
  auto version = parse_latest_manifest(response->body);
  if (!version) {
    kLog.warn("Failed to parse latest.json: {}", version.error().full_message());
    return std::string(kFallbackVersion);
  }
  kLog.info("Fetched latest Demucs CLI version: {}", *version);
  return *version;
}

// Sends the start, progress, unpacking and completion events but no Failed event; its error goes
// back to run_download, which sends that one.
std::expected<stdfs::path, std::string> download_and_install(const std::string& version, const InstallSetup& setup,
                                                            const EventSender& events) {
  events.send(download_event::DownloadStarted{});
  if (!setup.cache_dir) return Failure("Failed to get cache dir: Cache error: Could not find cache dir");
  const stdfs::path install_dir = demucs::install_dir(*setup.cache_dir);
  std::error_code error;
  stdfs::create_directories(install_dir, error);
  if (error) return Failure(fmt::format("Failed to create cache dir: {}", os_text(error)));

  // Version 1.2.0 gives cli/1.2.0/demucs-cli-1.2.0 followed by system and processor; the
  // checksum's address is this one with .sha256 added.
  const std::string url = fmt::format("{}/cli/{}/demucs-cli-{}-{}.tar.gz", setup.base_url, version, setup.system,
                                      setup.processor);
  kLog.info("Downloading Demucs from: {}", net::redact_url(url));
  const stdfs::path partial = install_dir / kPartialName;
  const stdfs::path archive = install_dir / kArchiveName;
  if (auto downloaded = download_archive(url, partial, setup, events); !downloaded) {
    return Failure(std::move(downloaded).error());
  }
  auto checksum = verify_checksum(url, partial, setup);
  if (!checksum) return Failure(std::move(checksum).error());
  stdfs::rename(partial, archive, error);
  if (error) return Failure(fmt::format("Failed to create file: {}", os_text(error)));

  events.send(download_event::Extracting{});
  auto installed = unpack_validate_and_swap(install_dir, archive, setup);
  if (!installed) return Failure(std::move(installed).error());
  stdfs::remove(archive, error);

  // Processor comes before system here, the reverse of their order in the bundle's name. Both are
  // strings, so a swap would compile.
  const DemucsVersionInfo info{version, setup.processor, setup.system, *checksum};
  // The tool works without this record, so a failed write costs only the known version and the
  // install still counts as complete.
  if (auto written = fs::atomic_json_write(install_dir / "version.json", version_info_json(info)); !written) {
    kLog.warn("Failed to write the Demucs version record: {}", written.error().full_message());
  }
  events.send(download_event::Complete{*installed});
  return *installed;
}

// Returns nothing because the outcome travels as an event: Complete was sent inside
// download_and_install, Failed is sent here, never both.
void run_download(const InstallSetup& setup, const EventSender& events) {
  events.send(download_event::FetchingVersion{});
  const std::string version = fetch_latest_version(setup);
  auto installed = download_and_install(version, setup, events);
  if (installed) {
    kLog.info("Demucs installed successfully at: {}", core::quoted(*installed));
    return;
  }
  const std::string& message = installed.error();
  kLog.error("Demucs download failed: {}", message);
  // A stop is the program quitting, not a failure worth reporting.
  if (!setup.stop.stop_requested()) {
    analytics::service::capture_operation_error(message, "DemucsDownloadError", "download_and_install", "stems");
  }
  // Sent after a stop as well, so the receiver still gets its closing event.
  events.send(download_event::Failed{message});
}

// Answers nothing both for an absent tool and for one that fails the probe. Blocks while the tool
// runs, with probe_limit as its time limit; a missing version record does not hide a working tool.
std::optional<BundledDemucs> check_bundled_demucs(const std::optional<stdfs::path>& cache_dir,
                                                  platform::ProcessRunner& runner,
                                                  std::chrono::milliseconds probe_limit) {
  if (!cache_dir) return std::nullopt;
  stdfs::path executable = demucs::executable_path(*cache_dir);
  std::error_code error;
  if (!stdfs::exists(executable, error)) return std::nullopt;
  if (demucs::probe(runner, executable, probe_limit) != demucs::ProbeResult::Passed) return std::nullopt;
  return BundledDemucs{std::move(executable), read_version_info(demucs::install_dir(*cache_dir))};
}

// Removes the whole installation folder, so bundle leftovers and the version record go too. A
// folder that is not there counts as success, which lets a second call succeed.
core::Result<void> uninstall_demucs(const std::optional<stdfs::path>& cache_dir, const fs::FileSystem& files) {
  if (!cache_dir) return core::fail("Cache error: Could not find cache dir");
  const stdfs::path folder = demucs::install_dir(*cache_dir);
  if (!exists_no_follow(folder)) return {};
  if (const std::error_code removed = files.remove_all(folder)) {
    return core::fail(fmt::format("Cache error: Failed to remove demucs: {}", removed.message()));
  }
  return {};
}

}  // namespace audio::stems::install
