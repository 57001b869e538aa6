#pragma once
// The MIDI input facility as the MIDI service uses it: a client made by
// name, the list of the system's input sources, and the connection of one
// source through an input port whose callback receives each message. The
// program's backend is RtMidi (midi/rtmidi_backend.hpp); tests use a fake.
//
// The callback runs on the facility's own thread (JACK's process thread,
// the ALSA sequencer's input thread, Core MIDI's receive thread); it must
// only build and send. Closing a port (destroying it) waits for a callback
// in flight, so nothing the callback reaches may go before the port.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace midi {

// One message: its time stamp in microseconds and its bytes.
using MessageCallback = std::function<void(std::uint64_t time_us, std::span<const std::uint8_t> bytes)>;

// An open connection from one source; destroying it disconnects and
// disposes the port.
class InputPort {
 public:
  virtual ~InputPort() = default;
};

class Client {
 public:
  virtual ~Client() = default;
  // The input sources in system order; a source whose name cannot be read
  // is none.
  virtual std::vector<std::optional<std::string>> list_sources() = 0;
  // Connects source `index` through a port named `port_name`; the port
  // keeps `callback` until it is destroyed. The error text says which step
  // failed. Consumes the client: RtMidi, like Core MIDI, ties the port to it.
  [[nodiscard]] virtual core::Result<std::unique_ptr<InputPort>> open_source(std::size_t index,
                                                                            std::string_view port_name,
                                                                            MessageCallback callback) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A client named `name`; the error carries the facility's own text.
  [[nodiscard]] virtual core::Result<std::unique_ptr<Client>> create_client(std::string_view name) = 0;
};

}  // namespace midi
