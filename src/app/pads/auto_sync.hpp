#pragma once
// The tempo sync of a sample that a full decode found to be a loop: each pad
// holding the file gets the sync multiple of the master loop's cycle nearest
// to the loop's own length, so the pre-stretch pass can fit it to the cycle.
// Called from the playback pump's handling of a finished decode. Main thread.

#include <filesystem>

#include "audio/loop_detect/loop_analysis.hpp"

namespace app {
struct AppServices;
}

namespace app::pads {

// For every pad 0 to 9 whose file is `path` (compared as paths), and only
// while the loop manager has a master slot. With a tempo above 0 and a bar
// count, and a master cycle length and rate that are not 0, the pad's
// channel takes the multiple nearest to (bars × 4 × 60 ÷ tempo) ÷
// (cycle ÷ rate), replacing its sync setting, and the choice is logged at
// info level. Returns true when at least one pad holds the file while there
// is a master slot: the pre-stretch pass is then due.
bool sync_pads_to_master_loop(AppServices& services, const std::filesystem::path& path,
                              const audio::loop_detect::LoopAnalysis& analysis);

}  // namespace app::pads
