#pragma once
// Reading a whole file as UTF-8 text, for the JSON readers of persistence.
// Callable from any thread.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace fs {

// The file's content when it is well-formed UTF-8. Fails with the OS error
// (a missing file carries ENOENT, see core::Error::has_os_errno) or with
// "stream did not contain valid UTF-8".
[[nodiscard]] core::Result<std::string> read_text_file(const std::filesystem::path& path,
                                                       const FileSystem& files = os_file_system());

}  // namespace fs
