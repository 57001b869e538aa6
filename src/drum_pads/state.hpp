#pragma once
// The ten drum pads (channels 0 to 9): which sample file each pad plays and
// under which name, when it was last triggered, and whether its file was
// missing when the pads were restored. The application state owns one
// DrumPads; the start-up assembly and the session apply build it from the
// saved pads, the session snapshot turns it back into them, and the
// missing-sample report lists the pads whose files are gone. Main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/persistence.hpp"

namespace drum_pads {

inline constexpr std::size_t kPadCount = 10;

struct DrumPad {
  std::optional<std::filesystem::path> path;  // none: an empty pad
  std::optional<std::string> name;            // the display name
  // Set by pad and chop triggering, read by drawing; never saved.
  std::optional<std::chrono::steady_clock::time_point> last_trigger;
  // The file could not be found when the pads were restored; a decode of
  // the file clears it.
  bool missing = false;

  friend bool operator==(const DrumPad&, const DrumPad&) = default;
};

// One entry of DrumPads::missing_file_pads.
struct MissingPad {
  const DrumPad* pad = nullptr;  // valid until the pads change
  std::size_t index = 0;
  std::string display_name;      // the pad's name, or "Unknown"
};

// Whether a file is there: its metadata can be read (any error counts as
// missing). The file-system seam of from_saved.
using FileExists = std::function<bool(const std::filesystem::path& path)>;
bool file_metadata_readable(const std::filesystem::path& path);

class DrumPads {
 public:
  // Ten empty pads.
  DrumPads() = default;

  // Path and name as saved, no last trigger; a pad is missing when it has a
  // path whose metadata cannot be read. A pad without a path is not missing.
  static DrumPads from_saved(const std::array<state::SavedPad, kPadCount>& saved,
                             const FileExists& exists = file_metadata_readable);

  // Ten saved pads: copies of path and name.
  std::array<state::SavedPad, kPadCount> to_saved() const;

  // The pads that have a path and are missing, in index order.
  std::vector<MissingPad> missing_file_pads() const;

  // The files on the pads, in index order (empty pads left out).
  std::vector<std::filesystem::path> paths() const;

  // REQUIRES: index < 10.
  const DrumPad& pad(std::size_t index) const { return pads_.at(index); }
  DrumPad& pad(std::size_t index) { return pads_.at(index); }
  const std::array<DrumPad, kPadCount>& pads() const { return pads_; }

  friend bool operator==(const DrumPads&, const DrumPads&) = default;

 private:
  std::array<DrumPad, kPadCount> pads_{};
};

}  // namespace drum_pads
