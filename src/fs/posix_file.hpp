#pragma once
// A WritableFile over a descriptor the caller opened itself (with flags the
// FileSystem methods do not offer, such as O_NOFOLLOW on an ordinary file).

#include <memory>

#include "fs/file_system.hpp"

namespace fs {

// Takes ownership of `fd`, an open descriptor for writing; the file closes it.
std::unique_ptr<WritableFile> adopt_writable_fd(int fd);

}  // namespace fs
