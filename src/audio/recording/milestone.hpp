#pragma once
// The first-recording milestone's process-wide flags: sent once per
// installation (loaded from the settings at start-up), and the note that
// the interface tick should remember it in the settings. Any thread.

#include <atomic>

namespace audio::recording {

inline std::atomic<bool> FIRST_RECORDING_MILESTONE_SENT{false};
inline std::atomic<bool> FIRST_RECORDING_MILESTONE_NEEDS_SAVE{false};

}  // namespace audio::recording
