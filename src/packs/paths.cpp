/*
 * Builds the path afresh on each call, without checking that the folder exists.
 */
#include "packs/paths.hpp"

#include "platform/folders.hpp"

namespace packs {

std::optional<std::filesystem::path> packs_dir() {
  auto config = platform::config_dir();
  if (!config) return std::nullopt;
  return *config / kPacksFolderName;
}

}  // namespace packs
