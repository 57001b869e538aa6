#pragma once
// The folder walk of the file search: every folder and audio file below a
// folder, each folder's own entry before everything inside it, siblings in
// the order the operating system lists them. Nothing about the walk is
// reported: a folder that cannot be listed adds nothing below itself, and an
// entry that cannot be read, or whose type cannot be read, is skipped while
// the listing goes on with the next one (a listing whose reads keep failing
// is given up after kMaxFailedReads in a row, keeping what it had read). Symbolic links met inside are never followed
// or listed, so the walk cannot loop or leave the folder (the folder itself
// may be a link). Hidden names are walked like any other.
//
// The walk keeps its own stack of open folders instead of recursing, so only
// the length of a path bounds how deep it goes. Main thread (the search opens
// synchronously).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fs/listing.hpp"

namespace search::collector {

// One item found by the walk.
struct SearchEntry {
  std::filesystem::path path;  // the walked folder joined with the file name
  std::string name;            // the file name, invalid UTF-8 replaced by U+FFFD
  fs::EntryKind kind = fs::EntryKind::Audio;  // Dir or Audio, never Parent

  friend bool operator==(const SearchEntry&, const SearchEntry&) = default;
};

// Decides whether a folder may be listed; the default lists every folder.
// Tests use it to stand in for folders the operating system refuses (they
// run as root, where no folder refuses).
using ListingGate = std::function<bool(const std::filesystem::path& folder)>;

// One folder's listing, read one entry at a time; the seam through which
// tests fail a single entry in the middle of a folder.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // The next entry's full path; an error for an entry that could not be
  // read (the next call goes on after it); none at the end of the listing.
  virtual std::optional<std::expected<std::filesystem::path, std::error_code>> next() = 0;
};

// Opens a folder's listing; null when the folder cannot be listed.
using FolderOpener = std::function<std::unique_ptr<FolderReader>(const std::filesystem::path& folder)>;

// The operating system's listing, in the order it gives the entries, "."
// and ".." left out.
std::unique_ptr<FolderReader> open_folder(const std::filesystem::path& folder);

// How many failed reads in a row end a folder's listing: a read that fails
// for good would otherwise fail again at the same place forever.
inline constexpr int kMaxFailedReads = 8;

// Appends every folder and audio file below `folder` to `out`, in walk
// order (see above). No result and no error.
void collect_all_recursive_inner(const std::filesystem::path& folder, std::vector<SearchEntry>& out,
                                 const ListingGate& may_list = {}, const FolderOpener& open = open_folder);

}  // namespace search::collector
