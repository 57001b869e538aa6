#pragma once
// Installing a downloaded pack archive (ZIP) as a pack folder.
//
// Entries unpack into a fresh staging folder, `.incoming/<prefix>-<random>`
// inside the packs folder (the destination's parent), never into the
// destination itself: the pack's manifest.json must be there at the end,
// and only then does the new folder replace the old one (old renamed aside,
// new renamed into place, old removed). Any failure removes the staging
// folder and leaves an installed pack exactly as it was, and a scan never
// lists half a pack.
//
// When every entry lies below one common top folder (manifest.json directly
// inside it), that folder level is removed. Entry names are taken only when
// they stay inside the pack: no root, and no ".." that climbs above the top
// when the components are followed from the start. Only plain folders and
// files are written (O_NOFOLLOW, 0666 before the umask); links, devices and
// FIFOs are skipped with a warning; no permission, owner or time is taken
// from the archive. What is written is bounded (a decompression bomb fails).
// Blocks; the download thread (and the tools).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "packs/download/files.hpp"

namespace packs::download {

struct ExtractLimits {
  // Bytes written may reach `size_factor` times the archive's size plus
  // `size_allowance`.
  std::uint64_t size_factor = 20;
  std::uint64_t size_allowance = std::uint64_t{16} << 20;
  std::uint64_t max_entries = 100'000;
};

struct ExtractOptions {
  ExtractLimits limits{};
  // Names the staging folder: the pack's id where there is one.
  std::string staging_prefix = "pack";
  const PackFiles* files = &os_pack_files();
};

inline constexpr std::string_view kIncomingFolder = ".incoming";

// Installs `archive` as `destination` (a folder inside the packs folder);
// `name` is the pack's display name for messages. Failures (the outermost
// message): "Failed to create pack directory: {:?}", "Failed to open temp
// ZIP file", "Failed to read ZIP archive", "Failed to read ZIP entry {}",
// "Failed to create directory: {:?}", "Failed to create parent directory:
// {:?}", "Failed to create file: {:?}", "Failed to extract file: {:?}",
// "Pack {} is too large when unpacked", and the missing-manifest text.
[[nodiscard]] core::Result<void> extract_pack_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& destination, std::string_view name,
                                                      const ExtractOptions& options = {});

}  // namespace packs::download
