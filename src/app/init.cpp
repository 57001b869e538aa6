/*
 * Turns the command line, the saved session and the environment into the values start-up needs: a
 * start folder, a log sink, a permission verdict and a start-up event. The folder rules take a
 * FolderContext, so resolve_start_folder runs first and apply_saved_folder then judges its result
 * against the same context. For the log, the filter text and the path come first, and
 * open_log_file joins them into a LogFile whose lifetime is that of the installed sink. File
 * system queries use error codes, so a path that cannot be examined leads to a fallback and not to
 * an exception.
 */
#include "app/init.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/path.hpp"
#include "core/quoted.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "logging/otel.hpp"
#include "platform/folders.hpp"

namespace app::init {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kLogFileName = "sampler.log";
constexpr std::string_view kAuthFileName = "auth.json";

core::Result<stdfs::path> current_folder(const FolderContext& folders) {
  if (folders.current) return *folders.current;
  return core::fail(folders.current.error());
}

// Canonicalising fails for a path that does not exist, so the caller chooses what stands in for
// it.
stdfs::path canonical_or(const stdfs::path& path, stdfs::path fallback) {
  std::error_code error;
  stdfs::path canonical = stdfs::canonical(path, error);
  return error ? std::move(fallback) : canonical;
}

// An error counts as "not a file", so a missing path goes on to the folder branch of the caller.
bool names_file(const stdfs::path& path) {
  std::error_code error;
  return stdfs::is_regular_file(path, error);
}

bool names_folder(const stdfs::path& path) {
  std::error_code error;
  return stdfs::is_directory(path, error);
}

}  // namespace

FolderContext FolderContext::of_process() {
  // The empty current path is a placeholder; one of the two branches below replaces it.
  FolderContext folders{.home = platform::home_dir(), .current = stdfs::path()};
  std::error_code error;
  stdfs::path current = stdfs::current_path(error);
  if (error) {
    folders.current = std::unexpected(core::Error::from_os("Could not determine the current folder", error));
  } else {
    folders.current = std::move(current);
  }
  return folders;
}

core::Result<stdfs::path> resolve_start_folder(const std::optional<std::string>& start_path,
                                               const FolderContext& folders) {
  if (!start_path) {
    if (folders.home) return *folders.home;
    return current_folder(folders);
  }
  // An empty argument and a bare file name have no folder part: both mean
  // the folder the program was started in, not an empty path that no
  // browser could list.
  if (start_path->empty()) return current_folder(folders);
  const stdfs::path typed(*start_path);
  // A relative path is looked up in the current folder of `folders` (the
  // process's own in the program).
  const stdfs::path located = typed.is_relative() && folders.current ? *folders.current / typed : typed;
  if (names_file(located)) {
    // The typed path decides whether there is a folder part, while the located one is what gets
    // resolved. "kick.wav" has an empty parent and gives the current folder; "kits/kick.wav" gives
    // the canonical form of "kits" under the current folder, or plain "kits" when that fails.
    const stdfs::path parent = typed.parent_path();
    if (parent.empty()) return current_folder(folders);
    return canonical_or(located.parent_path(), parent);
  }
  return canonical_or(located, typed);
}

stdfs::path apply_saved_folder(const stdfs::path& start, const FolderContext& folders,
                               const std::optional<stdfs::path>& last_directory) {
  const stdfs::path reference_current = folders.current ? *folders.current : stdfs::path();
  const stdfs::path reference_home = folders.home      ? *folders.home
                                     : folders.current ? *folders.current
                                                       : stdfs::path(".");
  // Only the resulting path is compared, so typing the home folder explicitly counts as a default
  // start too.
  const bool default_start = core::same_path(start, reference_home) || core::same_path(start, reference_current);
  // A saved folder that has since been deleted fails the last test, and the start folder stands.
  if (default_start && last_directory && names_folder(*last_directory)) return *last_directory;
  return start;
}

std::optional<std::string> log_filter_value(const char* raw_value) {
  if (raw_value == nullptr) return std::nullopt;
  const std::string_view value(raw_value);
  if (!core::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

stdfs::path log_file_path(const std::optional<stdfs::path>& config_dir) {
  return config_dir ? *config_dir / kLogFileName : stdfs::path(kLogFileName);
}

LogFile::~LogFile() {
  // No id means nothing was installed, or that a move handed the sink to another LogFile.
  if (!sink_id_) return;
  // Flushing comes before removal, while the sink can still receive what is pending.
  logging::flush_all();
  logging::remove_sink(*sink_id_);
}

// Moving an optional leaves the source engaged, so the id is exchanged for none; otherwise both
// destructors would remove the same sink.
LogFile::LogFile(LogFile&& other) noexcept
    : sink_id_(std::exchange(other.sink_id_, std::nullopt)), path_(std::move(other.path_)) {}

LogFile open_log_file(const std::optional<std::string>& filter_value, const stdfs::path& path, std::FILE* console) {
  if (!filter_value) return {};
  if (path.has_parent_path()) {
    std::error_code ignored;
    // A failure here needs no handling of its own: opening the file below then decides.
    stdfs::create_directories(path.parent_path(), ignored);
  }
  std::shared_ptr<logging::Sink> sink = logging::open_file_sink(path.string());
  if (!sink) return {};
  // Printed after the sink has opened, so the console does not announce a log that could not be
  // created.
  fmt::print(console, "Logging to {} ({}={})\n", core::quoted(path), kLogVariable, *filter_value);
  std::fflush(console);
  // The network and telemetry machinery stays out of the file too.
  return LogFile(logging::add_sink(std::move(sink), logging::otel::apply_noise_filters(logging::Filter::parse(*filter_value))),
                 path);
}

bool is_permission_error(const core::Error& error) {
  return error.has_os_errno(EACCES) || error.has_os_errno(EPERM);
}

analytics::event::AnalyticsEvent app_started_event(const std::optional<stdfs::path>& config_dir) {
  std::error_code error;
  // An unknown folder or a failed lookup gives false, which reports the run as a fresh install.
  const bool has_config_file = config_dir && stdfs::exists(*config_dir / kAuthFileName, error);
  return analytics::event::AnalyticsEvent("app_started")
      .prop("is_fresh_install", !has_config_file)
      .prop("has_config_file", has_config_file)
      .with_context();
}

}  // namespace app::init
