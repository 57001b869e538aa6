/*
 * Does the file reading and the logging for load_json_with_backup, which calls read_ladder_step
 * for the primary and, when that gives no usable value, for the backup. The step sets the log
 * level: a primary's failure is a warning because the backup is still to be tried, a backup's is
 * an error because only the defaults remain.
 */
#include "fs/load.hpp"

#include <cerrno>

#include "core/path.hpp"
#include "fs/text_file.hpp"
#include "logging/log.hpp"

namespace fs::detail {
namespace {

constexpr logging::Logger kLog{"velko_sampler::fs"};

}  // namespace

LadderRead read_ladder_step(const std::filesystem::path& path, LadderStep step, const FileSystem& files) {
  auto text = read_text_file(path, files);
  if (text) return {.text = std::move(*text)};
  if (text.error().has_os_errno(ENOENT)) return {.text = std::nullopt, .missing = true};

  const std::string shown = core::path_text(path);
  const std::string reason = text.error().full_message();
  if (step == LadderStep::Primary) {
    kLog.warn("Failed to read {}, attempting backup recovery: {}", shown, reason);
  } else {
    kLog.error("Failed to read backup {}: {}. Resetting to defaults.", shown, reason);
  }
  // `missing` stays false here, so the caller does not follow the error about an unreadable backup
  // with log_no_backup.
  return {};
}

void log_rejected(const std::filesystem::path& path, LadderStep step, const core::Error& error) {
  const std::string shown = core::path_text(path);
  const std::string reason = error.full_message();
  if (step == LadderStep::Primary) {
    kLog.warn("Corrupt JSON in {}, attempting backup recovery: {}", shown, reason);
  } else {
    kLog.error("Backup {} is also corrupt: {}. Resetting to defaults.", shown, reason);
  }
}

void log_recovered(const std::filesystem::path& backup) {
  kLog.warn("Recovered data from backup: {}", core::path_text(backup));
}

void log_no_backup(const std::filesystem::path& primary) {
  kLog.warn("No usable backup of {}; using defaults", core::path_text(primary));
}

}  // namespace fs::detail
