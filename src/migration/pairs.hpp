#pragma once
// The folders that earlier versions of the program used (named after the
// command, "velko-sampler") and the current folders their content moves to.
// The legacy folders lie below the home folder on every platform; the
// current ones are the platform's configuration and cache folders
// (platform::config_dir, platform::cache_dir). Touches no file; callable from
// any thread that does not change the environment.

#include <filesystem>
#include <string_view>
#include <vector>

namespace migration {

struct FolderPair {
  std::filesystem::path old_dir;
  std::filesystem::path new_dir;
  std::string_view label;  // as the migration's log records name the pair
};

// In migration order:
//   1. home/.config/velko-sampler                    -> configuration folder  "config (XDG legacy)"
//   2. home/Library/Application Support/velko-sampler -> configuration folder  "config"
//   3. home/Library/Caches/velko-sampler             -> cache folder          "cache"
// Empty when the platform cannot name the current folders (no home folder).
std::vector<FolderPair> migration_pairs(const std::filesystem::path& home);

}  // namespace migration
