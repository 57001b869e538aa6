/*
 * Requests full decodes for the pads that have a file, then updates which files the cache must
 * keep.
 */
#include "app/pads/prefetch.hpp"

#include "app/selection.hpp"

namespace app::pads {

void prefetch_drum_pads(AppState& state) {
  for (const drum_pads::DrumPad& pad : state.services.drum_pads.pads()) {
    if (pad.path) state.services.playback->request_decode_with_mode(*pad.path, playback::DecodeMode::Full);
  }
  selection::pin_pads_and_selection(state.ui, state.services);
}

}  // namespace app::pads
