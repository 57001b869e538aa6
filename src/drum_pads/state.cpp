/*
 * Converts the pads to and from their saved form and lists their files. Restoring checks the paths
 * through the given function and sets the missing flag; the list of missing pads reads that flag
 * later and does not ask the file system again.
 */
#include "drum_pads/state.hpp"

#include <system_error>

namespace drum_pads {

bool file_metadata_readable(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

DrumPads DrumPads::from_saved(const std::array<state::SavedPad, kPadCount>& saved, const FileExists& exists) {
  DrumPads pads;
  for (std::size_t i = 0; i < kPadCount; ++i) {
    DrumPad& pad = pads.pads_[i];
    pad.path = saved[i].path;
    pad.name = saved[i].name;
    // The short circuit matters: an empty pad has no path to dereference, so exists is not called
    // for it.
    pad.missing = pad.path.has_value() && !exists(*pad.path);
  }
  return pads;
}

std::array<state::SavedPad, kPadCount> DrumPads::to_saved() const {
  std::array<state::SavedPad, kPadCount> saved;
  for (std::size_t i = 0; i < kPadCount; ++i) saved[i] = state::SavedPad{pads_[i].path, pads_[i].name};
  return saved;
}

std::vector<MissingPad> DrumPads::missing_file_pads() const {
  std::vector<MissingPad> missing;
  for (std::size_t i = 0; i < kPadCount; ++i) {
    const DrumPad& pad = pads_[i];
    if (!pad.path || !pad.missing) continue;
    // The pointer refers into pads_ itself, not to a copy.
    missing.push_back(MissingPad{&pad, i, pad.name.value_or("Unknown")});
  }
  return missing;
}

std::vector<std::filesystem::path> DrumPads::paths() const {
  std::vector<std::filesystem::path> paths;
  for (const DrumPad& pad : pads_) {
    if (pad.path) paths.push_back(*pad.path);
  }
  return paths;
}

}  // namespace drum_pads
