#pragma once
// The recorder view's state ("/record"), present while the view is open:
// the meters the recording pump fills, the input shown, the trigger and
// threshold the keys choose, and the take's preview. The recorder's key
// handler and the pump change it; the frame draws it. Main thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "audio/recording/meters.hpp"

namespace app::modals::record {

// The trigger modes as the view counts them.
enum class TriggerChoice : std::uint8_t { Manual = 0, Threshold, CountIn, SyncLoop };
inline constexpr std::uint8_t kTriggerChoiceCount = 4;

// "Manual", "Threshold", "Count-in", "Sync Loop".
constexpr std::string_view trigger_name(TriggerChoice choice) {
  switch (choice) {
    case TriggerChoice::Manual: return "Manual";
    case TriggerChoice::Threshold: return "Threshold";
    case TriggerChoice::CountIn: return "Count-in";
    case TriggerChoice::SyncLoop: return "Sync Loop";
  }
  return "Manual";
}

struct RecordingViewState {
  // meter_history, take_waveform, the level, the peak and its instant, and
  // the take's elapsed seconds.
  audio::recording::RecorderMeters meters;
  std::string device_name = "No device";
  std::string channel_label = "Default";
  std::uint64_t tick_count = 0;  // +1 on every tick while the view is open
  float preview_progress = 0.0f;  // 0 to 1 while previewing
  std::uint64_t sync_loop = 0;
  float threshold = 0.05f;  // linear
  float threshold_db = -26.0f;
  bool monitor = true;
  bool previewing = false;
  bool input_shown = false;  // the first Enter shows the input line
  TriggerChoice trigger_mode = TriggerChoice::Manual;
  std::uint8_t count_in_beats = 3;
};

}  // namespace app::modals::record
