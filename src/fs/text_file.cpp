/*
 * Reads the bytes, checks them all as UTF-8 and keeps the OS error, by which callers recognise a
 * missing file.
 */
#include "fs/text_file.hpp"

#include "core/utf8.hpp"

namespace fs {

core::Result<std::string> read_text_file(const std::filesystem::path& path, const FileSystem& files) {
  auto bytes = files.read_file(path);
  if (!bytes) return core::fail(core::Error::os(bytes.error()));
  if (!core::is_valid_utf8(*bytes)) return core::fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace fs
