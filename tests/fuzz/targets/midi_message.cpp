// The MIDI input's per-message callback on any bytes a device may send: every
// message reaches the monitor, and only a note-on or control change with a
// value above 0 becomes an event, carrying the message's own bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/channel.hpp"
#include "midi/service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  auto [events_tx, events_rx] = core::channel<midi::MidiEvent>();
  auto [monitor_tx, monitor_rx] = core::channel<midi::monitor::MonitorEvent>();
  const midi::service::ConnectionState state{events_tx, monitor_tx, "fuzz"};
  midi::service::handle_midi_message(7, std::span(data, size), state);
  if (!monitor_rx.try_recv()) std::abort();
  if (const auto event = events_rx.try_recv()) {
    if (size < 3 || data[2] == 0) std::abort();
    if (event->channel != (data[0] & 0x0F) || event->number != data[1] || event->value != data[2]) std::abort();
  }
  return 0;
}
