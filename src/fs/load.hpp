#pragma once
// The read ladder of config.json and state.json: the file, else its backup,
// else the record's default. Never fails and never writes a file; what went
// wrong on the way is logged (target "velko_sampler::fs"):
//
//   primary unreadable (not missing)  warn  "Failed to read {}, attempting backup recovery: {}"
//   primary rejected by the parser    warn  "Corrupt JSON in {}, attempting backup recovery: {}"
//   backup unreadable (not missing)   error "Failed to read backup {}: {}. Resetting to defaults."
//   backup accepted                   warn  "Recovered data from backup: {}"
//   backup rejected by the parser     error "Backup {} is also corrupt: {}. Resetting to defaults."
//   primary failed, no backup there   warn  "No usable backup of {}; using defaults"
//
// Whenever the primary is not used, the last record names what was used
// instead (the backup or the defaults). A missing file is passed over
// silently, so a first start (neither file there) logs nothing. A text that is not UTF-8 counts as unreadable. The
// primary is not repaired here: the next save replaces it, and its backup step
// skips a corrupt primary.
//
// `parse` is the record's reader: any callable taking std::string_view and
// returning core::Result<T>. A document that is valid JSON but does not fit T
// is the parser's failure like any other. Callable from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "fs/derived_paths.hpp"
#include "fs/file_system.hpp"

namespace fs {
namespace detail {

enum class LadderStep { Primary, Backup };

struct LadderRead {
  std::optional<std::string> text;  // none when the file could not be read
  bool missing = false;             // the file does not exist
};

// The file's text, or nothing after logging why it could not be read
// (silently when it does not exist).
LadderRead read_ladder_step(const std::filesystem::path& path, LadderStep step, const FileSystem& files);
void log_rejected(const std::filesystem::path& path, LadderStep step, const core::Error& error);
void log_recovered(const std::filesystem::path& backup);
void log_no_backup(const std::filesystem::path& primary);

}  // namespace detail

template <typename T, typename Parse>
  requires std::is_default_constructible_v<T> &&
           std::is_invocable_r_v<core::Result<T>, Parse&, std::string_view>
[[nodiscard]] T load_json_with_backup(const std::filesystem::path& path, Parse&& parse,
                                      const FileSystem& files = os_file_system()) {
  using detail::LadderStep;
  const detail::LadderRead primary = detail::read_ladder_step(path, LadderStep::Primary, files);
  if (primary.text) {
    core::Result<T> value = parse(std::string_view(*primary.text));
    if (value) return std::move(*value);
    detail::log_rejected(path, LadderStep::Primary, value.error());
  }

  const std::filesystem::path backup = backup_path(path);
  const detail::LadderRead kept = detail::read_ladder_step(backup, LadderStep::Backup, files);
  if (kept.text) {
    core::Result<T> value = parse(std::string_view(*kept.text));
    if (value) {
      detail::log_recovered(backup);
      return std::move(*value);
    }
    detail::log_rejected(backup, LadderStep::Backup, value.error());
  } else if (kept.missing && !primary.missing) {
    detail::log_no_backup(path);
  }

  return T{};
}

}  // namespace fs
