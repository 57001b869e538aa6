#include "fs/atomic.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/path.hpp"
#include "fs/derived_paths.hpp"
#include "fs/text_file.hpp"
#include "logging/log.hpp"

namespace fs {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::fs"};

bool accepted_as_previous_version(std::string_view text, const JsonValidator& validator) {
  if (validator) return validator(text).has_value();
  return nlohmann::json::accept(text);
}

// Keeps the current file as the backup when it is a version worth keeping.
// Never fails the write: an unreadable current file is passed over silently.
void back_up_current(const stdfs::path& path, const JsonValidator& validator, const FileSystem& files) {
  const auto text = read_text_file(path, files);
  if (!text) return;
  if (!accepted_as_previous_version(*text, validator)) {
    kLog.warn("Skipping backup of corrupt primary file: {}", core::path_text(path));
    return;
  }
  const stdfs::path backup = backup_path(path);
  if (const std::error_code ec = files.copy_file(path, backup)) {
    kLog.warn("Failed to create backup {}: {}", core::path_text(backup), core::os_error_text(ec));
  }
}

core::Error step_error(std::string_view step, const stdfs::path& path, std::error_code ec) {
  return core::Error::from_os(fmt::format("{}: {}", step, core::path_text(path)), ec);
}

// Creates, fills and flushes the temporary file; it is closed on return.
core::Result<void> write_flushed(const stdfs::path& temp, std::string_view bytes, const FileSystem& files) {
  auto file = files.create_file(temp);
  if (!file) return core::fail(step_error("Failed to create temp file", temp, file.error()));
  if (const std::error_code ec = (*file)->write_all(bytes)) {
    return core::fail(step_error("Failed to write temp file", temp, ec));
  }
  if (const std::error_code ec = (*file)->sync()) {
    return core::fail(step_error("Failed to fsync temp file", temp, ec));
  }
  return {};
}

}  // namespace

core::Result<void> atomic_json_write(const stdfs::path& path, std::string_view bytes,
                                     const JsonValidator& validator, const FileSystem& files) {
  if (const stdfs::path parent = path.parent_path(); !parent.empty()) {
    if (const std::error_code ec = files.create_directories(parent)) {
      return core::fail(step_error("Failed to create directory", parent, ec));
    }
  }

  back_up_current(path, validator, files);

  const stdfs::path temp = temp_path(path);
  if (auto written = write_flushed(temp, bytes, files); !written) {
    (void)files.remove_file(temp);
    return written;
  }

  if (const std::error_code ec = files.rename(temp, path)) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to rename {} -> {}", core::path_text(temp), core::path_text(path)), ec));
  }
  return {};
}

}  // namespace fs
