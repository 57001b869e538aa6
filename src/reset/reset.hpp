#pragma once
// The factory reset: removes the program's own files from the configuration
// folder so that the next start behaves as a first start. Two forms run the
// same removals: the console form of `--reset` (progress on the console) and
// the in-application form of the settings dialog (log records, target
// "velko_sampler::reset").
//
// Removed, and nothing else: each file of RESET_FILES in the configuration
// folder together with its backup (fs::backup_path), and the factory-pack
// marker in the packs folder. Only files are removed, never a folder, so
// the downloaded packs, library.db, any other file, the cache folder and the
// projects stay.
//
// Main thread.

#include <array>
#include <ostream>
#include <string_view>

#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace reset {

// In the order of removal and of the console lines.
inline constexpr std::array<std::string_view, 8> RESET_FILES = {
    "config.json",       "state.json",   "auth.json",  "stars.json", "bookmarks.json",
    "update_cache.json", "anonymous_id", "sampler.log",
};

// The `--reset` form. Prints its progress to `out`, and to `err` one line per
// removal that failed; goes on past every failure and closes with the count
// of failures, or with the success text when there were none.
void console_factory_reset(std::ostream& out, std::ostream& err,
                           const fs::FileSystem& files = fs::os_file_system());

// The in-application form. Goes on past every failed removal of a
// configuration file or backup (each is logged as a warning). Fails with
// "Failed to remove packs marker: {:?}" (cause: the OS error) when an existing
// marker cannot be removed, else with "Failed to remove {} file(s)" when any
// configuration file or backup could not be removed. What was removed stays
// removed either way.
[[nodiscard]] core::Result<void> factory_reset(const fs::FileSystem& files = fs::os_file_system());

}  // namespace reset
