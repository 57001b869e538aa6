#include "fs/load.hpp"

#include <cerrno>

#include "core/path.hpp"
#include "fs/text_file.hpp"
#include "logging/log.hpp"

namespace fs::detail {
namespace {

constexpr logging::Logger kLog{"velko_sampler::fs"};

}  // namespace

std::optional<std::string> read_ladder_step(const std::filesystem::path& path, LadderStep step,
                                            const FileSystem& files) {
  auto text = read_text_file(path, files);
  if (text) return std::move(*text);
  if (text.error().has_os_errno(ENOENT)) return std::nullopt;

  const std::string shown = core::path_text(path);
  const std::string reason = text.error().full_message();
  if (step == LadderStep::Primary) {
    kLog.warn("Failed to read {}, attempting backup recovery: {}", shown, reason);
  } else {
    kLog.error("Failed to read backup {}: {}. Resetting to defaults.", shown, reason);
  }
  return std::nullopt;
}

void log_rejected(const std::filesystem::path& path, LadderStep step, const core::Error& error) {
  const std::string shown = core::path_text(path);
  const std::string reason = error.full_message();
  if (step == LadderStep::Primary) {
    kLog.warn("Corrupt JSON in {}, attempting backup recovery: {}", shown, reason);
  } else {
    kLog.error("Backup {} is also corrupt: {}. Resetting to defaults.", shown, reason);
  }
}

void log_recovered(const std::filesystem::path& backup) {
  kLog.warn("Recovered data from backup: {}", core::path_text(backup));
}

}  // namespace fs::detail
