/*
 * Builds the ordered list of legacy and current folders; one unknown current folder empties the
 * whole list.
 */
#include "migration/pairs.hpp"

#include "platform/folders.hpp"

namespace migration {
namespace {

constexpr std::string_view kLegacyFolderName = "velko-sampler";

}  // namespace

std::vector<FolderPair> migration_pairs(const std::filesystem::path& home) {
  const auto config = platform::config_dir();
  const auto cache = platform::cache_dir();
  if (!config || !cache) return {};
  // The first two pairs share a destination, so their order decides: an entry moved from .config
  // makes its namesake in Application Support a skipped one.
  return {
      {home / ".config" / kLegacyFolderName, *config, "config (XDG legacy)"},
      {home / "Library" / "Application Support" / kLegacyFolderName, *config, "config"},
      {home / "Library" / "Caches" / kLegacyFolderName, *cache, "cache"},
  };
}

}  // namespace migration
