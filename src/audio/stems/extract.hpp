#pragma once
// Unpacking the stem tool's gzip-compressed tar bundle in-process, with
// libarchive, into a folder of its own. Only plain files and folders come
// out: absolute names, ".." pieces, links, device nodes and FIFOs are
// refused; no owner and no set-ID bit is applied; the number of entries and
// the bytes written are bounded, so a hostile bundle cannot fill the disk.
// Blocks; any thread.

#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "core/error.hpp"

namespace audio::stems {

struct ExtractLimits {
  std::uint64_t max_bytes = std::uint64_t{8} << 30;  // unpacked content, all files together
  std::uint64_t max_entries = 200'000;
};

// Unpacks `archive` into `destination` (which must exist). On failure the
// message says why (without a prefix); what was written so far stays.
[[nodiscard]] core::Result<void> extract_tar_gz(const std::filesystem::path& archive,
                                                const std::filesystem::path& destination,
                                                const ExtractLimits& limits = {}, std::stop_token stop = {});

}  // namespace audio::stems
