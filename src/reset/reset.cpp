/*
 * Deletes the files of the reset table, their backups and then the factory-pack marker, counting
 * failures instead of stopping at the first. Both public forms share remove_reset_files, which
 * hands every attempt to a callback; they differ in how they report, one printing lines and the
 * other logging warnings and returning an error. Removal goes through the `files` argument, while
 * the check that a file exists does not.
 */
#include "reset/reset.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/path.hpp"
#include "core/quoted.hpp"
#include "fs/derived_paths.hpp"
#include "logging/log.hpp"
#include "packs/paths.hpp"
#include "platform/folders.hpp"

namespace reset {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::reset"};

// One attempted removal of an existing file of the table.
struct Removal {
  // A view into RESET_FILES, which lives as long as the program.
  std::string_view name;  // the table's name
  bool is_backup;
  stdfs::path path;
  std::error_code error;  // empty on success
};

// Removes each existing file of the table in `config_dir` and then its
// backup, in table order, reporting every attempt to `report`.
template <typename Report>
void remove_reset_files(const stdfs::path& config_dir, const fs::FileSystem& files, Report&& report) {
  for (std::string_view name : RESET_FILES) {
    const stdfs::path file = config_dir / name;
    // A missing file is passed over without a report, so it counts neither as removed nor as
    // failed.
    if (fs::metadata_readable(file)) report(Removal{name, false, file, files.remove_file(file)});
    // The backup is tried even when the file itself was missing or could not be removed.
    const stdfs::path backup = fs::backup_path(file);
    if (fs::metadata_readable(backup)) report(Removal{name, true, backup, files.remove_file(backup)});
  }
}

// None when the packs folder cannot be determined; both forms then skip the marker without
// counting a failure.
std::optional<stdfs::path> marker_path() {
  auto packs = packs::packs_dir();
  if (!packs) return std::nullopt;
  return *packs / packs::kFactoryPacksMarker;
}

}  // namespace

void console_factory_reset(std::ostream& out, std::ostream& err, const fs::FileSystem& files) {
  std::int32_t failures = 0;
  auto report_failure = [&](std::string_view shown, std::error_code ec) {
    // Both streams may end at the same terminal; flushing first keeps the failure line behind the
    // progress lines printed before it.
    out.flush();
    fmt::print(err, "  Failed to remove {}: {}\n", shown, core::os_error_text(ec));
    ++failures;
  };

  fmt::print(out, "Resetting Velko Zuzuzir to factory state...\n\n");

  // Without a configuration folder this part is skipped silently, and the marker is still tried.
  if (const auto config_dir = platform::config_dir()) {
    if (!fs::metadata_readable(*config_dir)) {
      fmt::print(out, "  Config directory does not exist (already clean)\n\n");
    } else {
      remove_reset_files(*config_dir, files, [&](const Removal& removal) {
        // A backup is shown as the table's name plus ".bak", whatever its
        // file is called on disk.
        const std::string shown = removal.is_backup ? fmt::format("{}.bak", removal.name)
                                                    : std::string(removal.name);
        if (removal.error) {
          report_failure(shown, removal.error);
        } else {
          fmt::print(out, "  Removed: {}\n", shown);
        }
      });
      fmt::print(out, "\n");
    }
  }

  if (const auto marker = marker_path(); marker && fs::metadata_readable(*marker)) {
    const std::string shown = core::path_text(*marker);
    if (const std::error_code ec = files.remove_file(*marker)) {
      report_failure(shown, ec);
    } else {
      fmt::print(out, "  Removed: {}\n", shown);
    }
  }
  fmt::print(out, "\n");

  // The count takes in files, backups and the marker: if config.json and its backup both fail, it
  // is 2.
  if (failures > 0) {
    fmt::print(out, "Reset completed with {} error(s). Some files may remain.\n", failures);
  } else {
    fmt::print(out,
               "Reset complete! Velko Zuzuzir will start fresh on next launch.\n\n"
               "Note: Downloaded sample packs were preserved.\n");
  }
  out.flush();
}

core::Result<void> factory_reset(const fs::FileSystem& files) {
  std::int32_t failures = 0;
  if (const auto config_dir = platform::config_dir()) {
    remove_reset_files(*config_dir, files, [&](const Removal& removal) {
      // Successful removals leave no log record in this form.
      if (!removal.error) return;
      ++failures;
      if (removal.is_backup) {
        kLog.warn("Factory reset: failed to remove backup {}: {}", core::quoted(removal.path),
                  core::os_error_text(removal.error));
      } else {
        kLog.warn("Factory reset: failed to remove {}: {}", core::quoted(removal.path),
                  core::os_error_text(removal.error));
      }
    });
  }

  // The marker comes last, so returning early on its failure leaves no configuration file untried.
  // That error hides the count: with two failed files and a failed marker, the caller hears only
  // of the marker, and the two files are in the log.
  if (const auto marker = marker_path(); marker && fs::metadata_readable(*marker)) {
    if (const std::error_code ec = files.remove_file(*marker)) {
      return core::fail(
          core::Error::from_os(fmt::format("Failed to remove packs marker: {}", core::quoted(*marker)), ec));
    }
  }

  if (failures > 0) return core::fail(fmt::format("Failed to remove {} file(s)", failures));
  return {};
}

}  // namespace reset
