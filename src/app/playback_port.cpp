/*
 * Forwards each call of the port to the playback service it refers to, so the port keeps no state
 * of its own and its answers are the service's at that moment.
 */
#include "app/playback_port.hpp"

#include "app/state.hpp"
#include "playback/service.hpp"

namespace app {

std::uint64_t ServicePlaybackPort::session_position() const { return service_.session_position(); }

void ServicePlaybackPort::stop_all() { service_.stop_all(); }

core::Result<bool> ServicePlaybackPort::play_pad(std::size_t pad, const std::filesystem::path& path, bool looped,
                                                 std::optional<trim::TrimPoints> trim,
                                                 std::optional<float> stretch_ratio, audio::stems::StemType stem) {
  return service_.play_pad(pad, path, looped, trim, stretch_ratio, stem);
}

// The player stops a voice that sounds, but a hit still waiting is held by the service, so both
// are told; the waiting hit is dropped even when there is no player.
void ServicePlaybackPort::stop_pad(std::size_t pad) {
  if (audio::player::AudioPlayer* player = service_.player()) player->stop_pad(pad);
  service_.drop_pending_pad_play(pad);
}

const audio::decode::DecodedAudio* ServicePlaybackPort::get_decoded(const std::filesystem::path& path) const {
  return service_.get_decoded(path);
}

// Needs services.playback to be set, as it is dereferenced unchecked.
ServicePlaybackPort playback_port(AppState& state) { return ServicePlaybackPort(*state.services.playback); }

}  // namespace app
