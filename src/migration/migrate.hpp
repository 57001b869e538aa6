#pragma once
// The start-up move of what earlier versions left in their folders into the
// current folders, followed by the rewrite of the legacy folder paths stored
// inside state.json. Runs once per interactive start on the main thread,
// before the settings are loaded and before logging is set up.
//
// Its records go through the logging facade (target
// "velko_sampler::migration"). Since no sink is installed yet at that point,
// the start-up installs a logging::BufferedRecords sink around the call and
// replays the records once logging is set up; nothing here needs to know.

#include <filesystem>
#include <string>
#include <vector>

#include "fs/file_system.hpp"
#include "migration/pairs.hpp"

namespace migration {

// For each pair of migration_pairs(home), in order: when the legacy folder
// exists, creates the current folder and moves every entry into it that does
// not exist there yet (existing entries in the current folder always win and
// are counted as skipped); an entry that cannot be renamed is copied and its
// source removed. A failed copy is removed again and its source left alone;
// a complete copy whose source cannot be removed completely is kept, as is
// what remains of the source, so every file stays in at least one place. The
// legacy folder is removed when it ends up empty.
//
// Then, in the current configuration folder's state.json, every occurrence
// of a legacy folder's path followed by "/" is replaced by the current
// folder's path followed by "/"; the result is written through
// fs::atomic_json_write (keeping the old text as the backup) only when it
// changed and still parses as JSON.
//
// Never fails: every problem is logged and passed over.
// REQUIRES: `home` is the platform's home folder (platform::home_dir()).
void migrate_legacy_dirs(const std::filesystem::path& home,
                         const fs::FileSystem& files = fs::os_file_system());

// The rewrite inside state.json's text: every legacy folder path followed by
// "/", in its escaped JSON-string form, becomes the current folder's path
// followed by "/". Pairs whose paths are not UTF-8 are passed over. True when
// the text changed.
bool rewrite_legacy_paths(std::string& text, const std::vector<FolderPair>& pairs);

}  // namespace migration
