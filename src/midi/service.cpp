/*
 * Feeds raw MIDI bytes into two channel streams. Start-up makes both channels, reads the source
 * list through a short-lived probe client, then opens one client and port per named source, each
 * with its own state. From then on the facility's thread enters handle_midi_message with that
 * state, which describes the message for the monitor and then filters it for the main loop.
 */
#include "midi/service.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/utf8.hpp"
#include "logging/log.hpp"

namespace midi::service {
namespace {

constexpr logging::Logger kLog{"velko_sampler::midi::service"};
constexpr std::string_view kInitFailed = "MIDI support could not be initialized";

// The size test comes first because bytes[2] is read right after it. A note-on with velocity 0,
// which MIDI treats as a note-off, yields nothing. For example 0x93 0x3C 0x64 has kind 0x90 and
// becomes a NoteOn on channel 3, note 60, velocity 100.
std::optional<MidiEvent> actionable_event(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[2] == 0) return std::nullopt;
  const std::uint8_t kind = bytes[0] & 0xF0;
  const auto channel = static_cast<std::uint8_t>(bytes[0] & 0x0F);
  if (kind == 0x90) return MidiEvent{MidiMessageType::NoteOn, channel, bytes[1], bytes[2]};
  if (kind == 0xB0) return MidiEvent{MidiMessageType::ControlChange, channel, bytes[1], bytes[2]};
  return std::nullopt;
}

}  // namespace

void handle_midi_message(std::uint64_t time_us, std::span<const std::uint8_t> bytes, const ConnectionState& state) {
  (void)state.monitor.send(monitor::describe(state.source, time_us, bytes));
  if (const auto event = actionable_event(bytes)) (void)state.events.send(*event);
}

MidiService MidiService::start(Backend& backend) {
  MidiService service;
  auto [event_tx, event_rx] = core::channel<MidiEvent>();
  auto [monitor_tx, monitor_rx] = core::channel<monitor::MonitorEvent>();
  service.event_rx_.emplace(std::move(event_rx));
  service.monitor_rx_.emplace(std::move(monitor_rx));

  std::vector<std::optional<std::string>> sources;
  {
    // The inner scope drops the probe handle before the per-source clients are created; the list
    // alone outlives it.
    auto probe = backend.create_client(kProbeClientName);
    if (!probe) {
      kLog.debug("MIDI library: {}", probe.error().full_message());
      kLog.warn("MIDI init failed: {}", kInitFailed);
      // Both senders go here: the event stream ends, the monitor stays empty.
      return service;
    }
    sources = (*probe)->list_sources();
  }
  // Both must be set before connect_sources, which dereferences them to copy a sender into each
  // state.
  service.event_tx_.emplace(std::move(event_tx));
  service.monitor_tx_.emplace(std::move(monitor_tx));
  kLog.info("Found {} MIDI input port(s)", sources.size());
  service.connect_sources(backend, sources);
  if (service.connections_.empty()) kLog.info("No MIDI input devices found");
  return service;
}

void MidiService::connect_sources(Backend& backend, const std::vector<std::optional<std::string>>& sources) {
  // Unnamed sources are skipped but still counted, so index stays the position in the listing: of
  // {A, none, B}, B is opened as 2.
  for (std::size_t index = 0; index < sources.size(); ++index) {
    if (!sources[index]) continue;
    const std::string& name = *sources[index];
    const std::string shown = core::strip_control_chars(name);
    auto client = backend.create_client(fmt::format("velko-{}", index));
    if (!client) {
      kLog.warn("MIDI connect failed for {}: {}", shown, client.error().full_message());
      continue;
    }
    // The source list may have changed since the probe: connect index i
    // only while it is still the source the probe named.
    const auto again = (*client)->list_sources();
    // The length test guards the access, as the list may have shrunk. Raw names are compared; the
    // stripped form is for the log.
    if (index >= again.size() || again[index] != name) {
      kLog.warn("MIDI connect failed for {}: {}", shown, "the source is no longer available");
      continue;
    }
    // The callback keeps a bare pointer to this state, so it lives on the heap: its address holds
    // while connections_ grows or the service is moved.
    auto state = std::make_unique<ConnectionState>(ConnectionState{*event_tx_, *monitor_tx_, name});
    const ConnectionState* reached = state.get();
    auto port = (*client)->open_source(index, fmt::format("velko-in-{}", index),
                                       [reached](std::uint64_t time_us, std::span<const std::uint8_t> bytes) {
                                         handle_midi_message(time_us, bytes, *reached);
                                       });
    if (!port) {
      kLog.warn("MIDI connect failed for {}: {}", shown, port.error().full_message());
      continue;
    }
    kLog.info("MIDI connected: {}", shown);
    connections_.push_back(Connection{std::move(state), std::move(*port)});
  }
}

}  // namespace midi::service
