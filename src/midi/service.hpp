#pragma once
// The MIDI input service: connects, once at start, every MIDI input source
// the system offers, and hands the main thread two streams: MidiEvents
// (note-ons and control changes above 0, which can drive actions) for the
// main loop, and MonitorEvents (every message) for the MIDI monitor.
//
// Start-up: a probe client "velko-probe" lists the sources; each named
// source i is then connected by a client "velko-{i}" through a port
// "velko-in-{i}", as long as the second listing still gives index i the
// probe's name. Failures are logged and leave the program without MIDI or
// with fewer sources; a failed probe drops both senders at once, so the
// event stream ends and the main loop drops it (the monitor receiver is
// still handed out). Sources that appear later are not seen.
//
// The service is a local of `run`, released after the main loop and before
// the application state; releasing it closes every port (waiting for a
// callback in flight) and then drops its senders. Main thread, but for the
// per-message callback, which runs on the MIDI facility's thread and only
// builds and sends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "midi/backend.hpp"
#include "midi/event.hpp"
#include "midi/monitor.hpp"

namespace midi::service {

// What a connection's callback reaches: a sender of each stream and the
// source's name as read at connection time.
struct ConnectionState {
  core::Sender<MidiEvent> events;
  core::Sender<monitor::MonitorEvent> monitor;
  std::string source;
};

// The per-message callback: the MonitorEvent for every message, and a
// MidiEvent for a note-on or control change of three bytes or more whose
// third byte is above 0. Send failures (the receiver gone) are ignored.
void handle_midi_message(std::uint64_t time_us, std::span<const std::uint8_t> bytes, const ConnectionState& state);

class MidiService {
 public:
  static constexpr std::string_view kProbeClientName = "velko-probe";

  // Creates the two channels and connects every source `backend` lists.
  static MidiService start(Backend& backend);

  MidiService(MidiService&&) noexcept = default;
  MidiService& operator=(MidiService&&) noexcept = default;
  ~MidiService() = default;

  // The main loop's stream; none once taken.
  std::optional<core::Receiver<MidiEvent>> take_event_receiver() { return std::exchange(event_rx_, std::nullopt); }
  // The monitor's stream, for the application state; none once taken.
  std::optional<core::Receiver<monitor::MonitorEvent>> take_monitor_receiver() {
    return std::exchange(monitor_rx_, std::nullopt);
  }
  std::size_t connection_count() const { return connections_.size(); }

 private:
  struct Connection {
    // The callback's state outlives the port that calls it.
    std::unique_ptr<ConnectionState> state;
    std::unique_ptr<InputPort> port;
  };

  MidiService() = default;
  void connect_sources(Backend& backend, const std::vector<std::optional<std::string>>& sources);

  // Released in reverse: the connections first, then the receivers, then
  // the senders.
  std::optional<core::Sender<MidiEvent>> event_tx_;
  std::optional<core::Sender<monitor::MonitorEvent>> monitor_tx_;
  std::optional<core::Receiver<MidiEvent>> event_rx_;
  std::optional<core::Receiver<monitor::MonitorEvent>> monitor_rx_;
  std::vector<Connection> connections_;
};

}  // namespace midi::service
