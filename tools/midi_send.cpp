// velko-midi-send: a virtual MIDI keyboard for checks by hand and tests.
// Opens a virtual output port "out" on a JACK client (the ALSA sequencer
// with VELKO_MIDI_API=alsa), prints "ready CLIENT:out" once the port
// exists, then sends each line of standard input as one message of hex
// bytes ("99 24 64", "90,3c,7f" or "f8"); a line it cannot read is
// reported on standard error and skipped. Ends at the end of its input.
//
//   velko-midi-send [--client NAME]

#include <rtmidi/RtMidi.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/rtmidi_backend.hpp"
#include "platform/library_noise.hpp"

namespace {

std::optional<std::vector<unsigned char>> parse_bytes(std::string_view line) {
  std::vector<unsigned char> bytes;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == ',' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != ',' && line[end] != '\t' && line[end] != '\r') ++end;
    unsigned value = 0;
    const auto [ptr, error] = std::from_chars(line.data() + i, line.data() + end, value, 16);
    if (error != std::errc() || ptr != line.data() + end || value > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(value));
    i = end;
  }
  return bytes;
}

void report_error(RtMidiError::Type, const std::string& text, void*) { fmt::print(stderr, "midi: {}\n", text); }

}  // namespace

int main(int argc, char** argv) {
  std::string client = "velko-midi-send";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--client" && i + 1 < argc) {
      client = argv[++i];
    } else {
      fmt::print(stderr, "usage: velko-midi-send [--client NAME]\n");
      return 2;
    }
  }
  platform::silence_library_noise();
  const auto named = midi::parse_midi_api(std::getenv(midi::kMidiApiVariable));
  const RtMidi::Api api = named == midi::MidiApi::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
  try {
    RtMidiOut out(api, client);
    out.setErrorCallback(&report_error, nullptr);
    out.openVirtualPort("out");
    fmt::print("ready {}:out\n", client);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto bytes = parse_bytes(line);
      if (!bytes) {
        fmt::print(stderr, "not hex bytes: {}\n", line);
        continue;
      }
      if (bytes->empty()) continue;
      out.sendMessage(&*bytes);
    }
  } catch (const RtMidiError& error) {
    fmt::print(stderr, "velko-midi-send: {}\n", error.getMessage());
    return 1;
  }
  return 0;
}
