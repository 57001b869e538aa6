#pragma once
// The folder walk of the file search: every folder and audio file below a
// folder, each folder's own entry before everything inside it, siblings in
// the order the operating system lists them. Nothing about the walk is
// reported: a folder that cannot be listed adds nothing below itself, an
// entry whose type cannot be read is skipped, and a listing that fails part
// way keeps what it had read. Symbolic links met inside are never followed
// or listed, so the walk cannot loop or leave the folder (the folder itself
// may be a link). Hidden names are walked like any other.
//
// The walk keeps its own stack of open folders instead of recursing, so only
// the length of a path bounds how deep it goes. Main thread (the search opens
// synchronously).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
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

// Appends every folder and audio file below `folder` to `out`, in walk
// order (see above). No result and no error.
void collect_all_recursive_inner(const std::filesystem::path& folder, std::vector<SearchEntry>& out,
                                 const ListingGate& may_list = {});

}  // namespace search::collector
