#pragma once
// What the file browser, the flattened view, the search, the batch analysis
// and the folder prefetch treat as audio, and the folder listings they show
// or walk:
//   is_audio_file            a name ending in .wav, .aif or .aiff (any case);
//   list_dir                 one folder's sub-folders and audio files, sorted;
//   collect_audio_recursive  every audio file below a folder.
// Symbolic links are never listed or followed, so no walk can loop. The main
// thread lists folders; the batch analysis thread walks them. Each call
// stands alone; nothing is cached.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace fs {

// In sort order.
enum class EntryKind : std::uint8_t { Parent = 0, Dir = 1, Audio = 2 };

// One row of a listing.
struct FsEntry {
  std::filesystem::path path;  // the item; for the ".." row, the parent folder
  // The item's file name with invalid UTF-8 replaced by U+FFFD, kept as the
  // file system gives it (rows are found again by it); strip control
  // characters before drawing it. ".." for the parent row.
  std::string name;
  EntryKind kind = EntryKind::Audio;

  friend bool operator==(const FsEntry&, const FsEntry&) = default;
};

// True when the final component's extension (the text after its last dot,
// that dot not being the first character; valid UTF-8, not empty) is wav,
// aif or aiff, ignoring ASCII case. Pure; touches no file.
bool is_audio_file(const std::filesystem::path& path);

// The folder's sub-folders (Dir) and regular audio files (Audio), without a
// parent row. Hidden names are listed; links, other files, devices and
// sockets are not. Sorted by kind, then by name with ASCII letters lowered,
// then by the name as stored, comparing bytes as unsigned. Fails with the
// context "read_dir({folder})" over the OS error (which stays findable
// with core::Error::has_os_errno); a listing that fails part-way gives no rows.
[[nodiscard]] core::Result<std::vector<FsEntry>> list_dir(const std::filesystem::path& folder);

// Every audio file at any depth below `folder`, sorted by path component by
// component (bytes as unsigned). Folders that cannot be listed and entries
// whose type cannot be read are passed over. Never fails.
std::vector<FsEntry> collect_audio_recursive(const std::filesystem::path& folder);

// The walk behind it: appends, depth first in listing order, without sorting.
void collect_audio_recursive_inner(const std::filesystem::path& folder, std::vector<FsEntry>& out);

}  // namespace fs
