#pragma once
// Recursive folder copy, the fallback of the legacy migration when a rename
// cannot move an entry (for example across volumes). Main thread, before
// logging is set up; logs nothing itself.

#include <filesystem>

#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace migration {

// Copies the tree at `source` into `destination`: creates `destination` with
// its missing ancestors, then for each entry in listing order recurses into
// folders and copies everything else, replacing existing files. Symbolic
// links are followed for reading only (a link to a folder is copied as a
// folder, a link to a file as the file's bytes). Returns the first error;
// what was copied until then stays.
[[nodiscard]] core::Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination,
                                                    const fs::FileSystem& files = fs::os_file_system());

}  // namespace migration
