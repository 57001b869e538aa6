#pragma once
// The start-up steps of the interactive program that stand on their own, so
// that `run` reads as the order of the steps and each rule can be tested
// without starting anything:
//   - where the browser starts: the start folder from the command line, and
//     the saved folder of the session taking the place of the home or the
//     current folder;
//   - the log file that the VELKO_LOG variable asks for;
//   - whether a failed service assembly was refused by the operating system
//     for lack of permission (then the folder-permission screen is shown);
//   - the start-up analytics event.
// The home and current folders come in as values (FolderContext), so the
// folder rules are pure apart from asking the file system what a path names.
//
// Main thread, during start-up.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "core/error.hpp"

namespace app::init {

// The two folders the start folder is worked out against.
struct FolderContext {
  std::optional<std::filesystem::path> home;  // none: the home folder is unknown
  // The process's current folder, or why it cannot be determined.
  std::expected<std::filesystem::path, core::Error> current;

  // The process's own: platform::home_dir() and the current working folder.
  static FolderContext of_process();
};

// The folder the browser starts in, from the start path as typed:
//   - a path naming a file: its parent folder made canonical (the parent
//     unchanged when that fails); a bare file name ("kick.wav") stands for
//     the current folder;
//   - any other path (a folder, or a path that does not exist): the path
//     made canonical, or as typed when that fails;
//   - an empty argument: the current folder;
//   - no start path: the home folder, else the current folder.
// Fails only when the current folder is needed and cannot be determined.
[[nodiscard]] core::Result<std::filesystem::path> resolve_start_folder(const std::optional<std::string>& start_path,
                                                                       const FolderContext& folders);

// The saved-folder rule: when `start` is the home folder (or, without one,
// the current folder, or else ".") or the current folder, and the session's
// `last_directory` names an existing folder, the browser starts there
// instead. An explicit start folder elsewhere wins. Paths compare component
// by component.
[[nodiscard]] std::filesystem::path apply_saved_folder(const std::filesystem::path& start,
                                                       const FolderContext& folders,
                                                       const std::optional<std::filesystem::path>& last_directory);

// The variable whose value is the log filter ("info",
// "velko_sampler::fs=debug,warn", ...).
inline constexpr char kLogVariable[] = "VELKO_LOG";

// The variable's value as a filter text; none when unset or not valid
// UTF-8 (which counts as unset).
std::optional<std::string> log_filter_value(const char* raw_value);

// Where the log file goes: "sampler.log" in the configuration folder, or in
// the current folder when that folder is unknown.
std::filesystem::path log_file_path(const std::optional<std::filesystem::path>& config_dir);

// The log file of this run, installed as a sink of the logging facade while
// it lives; empty when no log was asked for or the file could not be
// opened. Destruction flushes and removes the sink.
class LogFile {
 public:
  LogFile() = default;
  // Owns the installed sink `sink_id`, which writes to `path`.
  LogFile(std::uint64_t sink_id, std::filesystem::path path) : sink_id_(sink_id), path_(std::move(path)) {}
  ~LogFile();
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&&) = delete;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool active() const { return sink_id_.has_value(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<std::uint64_t> sink_id_;
  std::filesystem::path path_;
};

// With a filter value: creates the file's folder (a failure is ignored),
// opens `path` emptied, writes "Logging to \"<path>\" (VELKO_LOG=<value>)"
// and a line break to `console`, and installs the file with the value as its
// filter, plus the noise filters of the log export. Without a value, or when the file cannot be opened, nothing
// happens and nothing is printed.
[[nodiscard]] LogFile open_log_file(const std::optional<std::string>& filter_value, const std::filesystem::path& path,
                                    std::FILE* console);

// True when the error, or any error of its chain, is the operating system's
// refusal for lack of permission (EACCES or EPERM).
bool is_permission_error(const core::Error& error);

// "app_started" with its context and "is_fresh_install" / "has_config_file":
// a fresh install is one without auth.json in the configuration folder (or
// without a known configuration folder).
analytics::event::AnalyticsEvent app_started_event(const std::optional<std::filesystem::path>& config_dir);

}  // namespace app::init
