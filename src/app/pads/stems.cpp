#include "app/pads/stems.hpp"

#include "audio/stems/types.hpp"

namespace app::pads {

void prewarm_stems_for_pads(AppState& state) {
  playback::StemSide& stems = state.services.playback->stems();
  if (!stems.tool_available()) return;
  const auto& pads = state.services.drum_pads.pads();
  for (std::size_t index = 0; index < pads.size() && index < state.services.mixer.channels.size(); ++index) {
    const drum_pads::DrumPad& pad = pads[index];
    const audio::stems::StemType stem = state.services.mixer.channels[index].stem;
    if (!pad.path || stem == audio::stems::StemType::All) continue;
    if (stems.cached(*pad.path, stem)) continue;
    if (stems.separating_pad() == index) continue;
    // The answer comes later through the playback tick; an error here is
    // the tool's absence, already known.
    (void)stems.request_stem(*pad.path, stem, index);
  }
}

}  // namespace app::pads
