#pragma once
// The pads' samples seen from the rest of the program: putting a file on a
// pad (the browser, the stars list, the playback events), decoding the pads'
// files ahead of their first hit, and the tempo sync that tells how far a
// pad's sample is to be stretched to last a multiple of the loop cycle.
// The prefetch and the stretch ratio live in app/pads/; this header is the
// module's front door. Main thread.

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/pads/prefetch.hpp"
#include "app/pads/stretch_ratio.hpp"
#include "fs/file_system.hpp"
#include "mixer/channel_detail.hpp"

namespace app {
class AppState;
}

namespace app::pads {

// Puts `path` with the display `name` on `pad`: a pad 0 to 9 gets {path,
// name, no last trigger, not missing}; a higher pad stores nothing, but the
// rest still runs. Sends "pad_assigned" {"pad_index", "file_extension"}.
// When the pending pad (ui.remote_load_channel) is this pad it is cleared,
// the selected pad becomes min(pad, 9), a pending channel_return reopens
// the channel editor for that channel (and is cleared), and the status is
// "Assigned to channel {}"; otherwise "Assigned to pad {}" (slot labels).
// A pad 0 to 9 loaded for the first time counts in the onboarding progress,
// which is saved through `files` (a failure is logged as a warning). The
// project has unsaved changes afterwards.
void assign_sample_to_channel(std::size_t pad, const std::filesystem::path& path, std::string name,
                              AppState& state, const fs::FileSystem& files = fs::os_file_system());

// The sync multiple that makes the pad's sample (its trimmed part) closest
// to a whole multiple of the master loop's cycle. X1 when there is no master
// slot, the cycle length or rate is 0, the pad is above 9 or empty, its file
// is not decoded yet, or a duration is not positive.
mixer::SyncMultiple calculate_ideal_sync(std::size_t pad, const AppState& state);

}  // namespace app::pads
