#pragma once
// The installed packs: the scan of the packs folder (one folder per pack,
// each with its manifest.json and an optional LICENSE.md), the folder's
// creation and its marker file. Every call reads the file system afresh and
// keeps nothing; synchronous, any thread.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "packs/manifest.hpp"
#include "packs/paths.hpp"

namespace packs {

// One installed pack. Two are the same pack when their folders are.
struct Pack {
  std::filesystem::path dir;
  PackManifest manifest;
  std::optional<std::filesystem::path> license_file;

  friend bool operator==(const Pack&, const Pack&) = default;
};

// Creates the packs folder with its missing parents and returns it. Fails
// with "Could not determine packs directory" without a home folder, or
// "Failed to create packs directory" over the system's error.
[[nodiscard]] core::Result<std::filesystem::path> ensure_packs_dir();

// Writes the marker (content "1") into the packs folder, creating the
// folder first. Fails with "Failed to create factory packs marker" or the
// folder's failure.
[[nodiscard]] core::Result<void> create_factory_packs_marker();

// The installed packs in list order (sort_detected_packs). No packs folder
// (or no home folder) is an empty list; a folder that cannot be listed
// fails with "Failed to read packs directory". A pack whose manifest cannot
// be read or parsed is left out with a warning.
[[nodiscard]] core::Result<std::vector<Pack>> detect_packs();
[[nodiscard]] core::Result<std::vector<Pack>> detect_packs_in(const std::filesystem::path& folder);
// detect_packs, with a failed scan counting as no packs.
std::vector<Pack> detect_packs_or_none();

// Stable: `sort_order` ascending (none counts as the largest u32), then the
// manifest name byte by byte.
void sort_detected_packs(std::vector<Pack>& packs);

}  // namespace packs
