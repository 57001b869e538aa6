#include "audio/wav/file_output.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "core/quoted.hpp"
#include "fs/file_system.hpp"

namespace audio::wav {
namespace {

core::Error temp_file_error(std::string_view step, const std::filesystem::path& temp,
                            std::error_code error) {
  return core::Error::from_os(fmt::format("Failed to {} temp file {}", step, core::quoted(temp)),
                              error);
}

// Writes the bytes to the temporary file and flushes them to the device; the
// file exists afterwards even when a step failed.
core::Result<void> fill_temp_file(const std::filesystem::path& temp,
                                  std::span<const std::uint8_t> bytes,
                                  const fs::FileSystem& files) {
  auto file = files.create_file(temp);
  if (!file) return core::fail(temp_file_error("create", temp, file.error()));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const std::error_code error = (*file)->write_all(text)) {
    return core::fail(temp_file_error("write", temp, error));
  }
  if (const std::error_code error = (*file)->sync()) {
    return core::fail(temp_file_error("fsync", temp, error));
  }
  return {};
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return temp;
}

core::Result<void> replace_file(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) {
  const fs::FileSystem& files = fs::os_file_system();
  const std::filesystem::path temp = temp_path_for(path);
  auto result = fill_temp_file(temp, bytes, files);
  if (result) {
    if (const std::error_code error = files.rename(temp, path)) {
      result = core::fail(core::Error::from_os(
          fmt::format("Failed to rename {} -> {}", core::quoted(temp), core::quoted(path)), error));
    }
  }
  if (!result) {
    // The temporary file is ours (we created or truncated it); a half-written
    // WAV file is of no use to anyone.
    (void)files.remove_file(temp);
  }
  return result;
}

}  // namespace audio::wav
