/*
 * Turns raw MIDI bytes into monitor events and supplies the names, filters and log used to show
 * them. describe() classifies the first byte through kind_of_status() and copies up to two data
 * bytes, MonitorLog keeps the newest events in a ring, and filter_shows() judges an event by its
 * kind alone. The name lookups return views of static text, so callers can keep them without
 * copying. The status cast and the table of kind names both rely on the order of MonitorKind's
 * values.
 */
#include "midi/monitor.hpp"

#include <utility>

namespace midi::monitor {
namespace {

constexpr std::array<std::string_view, 12> kPitchClasses{"C", "C#", "D", "D#", "E", "F",
                                                         "F#", "G", "G#", "A", "A#", "B"};

// The 128 note names, built once at compile time.
struct NoteNames {
  // The longest names, such as "C#-1", take four characters, so five always suffice.
  std::array<std::array<char, 5>, 128> text{};
  std::array<std::uint8_t, 128> length{};

  constexpr NoteNames() {
    for (int note = 0; note < 128; ++note) {
      const std::string_view pitch = kPitchClasses[static_cast<std::size_t>(note % 12)];
      // Note 60 has pitch 60 % 12 = 0 and octave 60 / 12 - 1 = 4, giving "C4"; notes 0 to 11 fall
      // in octave -1, the only one that needs a sign.
      const int octave = note / 12 - 1;
      std::size_t n = 0;
      for (const char c : pitch) text[static_cast<std::size_t>(note)][n++] = c;
      if (octave < 0) {
        text[static_cast<std::size_t>(note)][n++] = '-';
        text[static_cast<std::size_t>(note)][n++] = static_cast<char>('0' - octave);
      } else {
        text[static_cast<std::size_t>(note)][n++] = static_cast<char>('0' + octave);
      }
      length[static_cast<std::size_t>(note)] = static_cast<std::uint8_t>(n);
    }
  }
};

constexpr NoteNames kNoteNames{};

}  // namespace

MonitorKind kind_of_status(std::uint8_t status) {
  if (status < 0x80) return MonitorKind::Other;
  // The high half of a channel status selects one of the first seven kinds: 0x93 gives 9 - 8 = 1,
  // NoteOn, and 0xE0 gives 6, PitchBend.
  if (status < 0xF0) return static_cast<MonitorKind>((status >> 4) - 0x8);
  switch (status) {
    case 0xF0: return MonitorKind::SysEx;
    case 0xF8: return MonitorKind::Clock;
    case 0xFA: return MonitorKind::Start;
    case 0xFB: return MonitorKind::Continue;
    case 0xFC: return MonitorKind::Stop;
    case 0xFE: return MonitorKind::ActiveSensing;
    default: return MonitorKind::Other;
  }
}

MonitorEvent describe(std::string source, std::uint64_t timestamp, std::span<const std::uint8_t> bytes) {
  MonitorEvent event;
  event.source = std::move(source);
  event.timestamp = timestamp;
  if (bytes.empty()) return event;
  const std::uint8_t status = bytes[0];
  event.status = status;
  event.kind = kind_of_status(status);
  // The channel is the low half, counted from 0, so 0x93 is channel 3; from 0xF0 up those bits
  // belong to the message type.
  if (status < 0xF0) event.channel = static_cast<std::uint8_t>(status & 0x0F);
  // Missing data bytes stay 0, and anything past the third byte, as in a long SysEx message, is
  // not kept.
  if (bytes.size() >= 2) event.data1 = bytes[1];
  if (bytes.size() >= 3) event.data2 = bytes[2];
  return event;
}

std::optional<std::string_view> note_name(std::uint8_t note) {
  if (note >= 128) return std::nullopt;
  return std::string_view(kNoteNames.text[note].data(), kNoteNames.length[note]);
}

std::string_view kind_text(MonitorKind kind) {
  constexpr std::array<std::string_view, kMonitorKindCount> kTexts{
      "Note Off", "Note On", "Poly AT",  "CC",        "Prog",  "Chan AT", "Pitch",
      "Clock",    "Start",   "Stop",     "Continue",  "Act Sense", "SysEx", "Unknown"};
  // Indexed by the enum's value, so the texts must follow its order, with Stop before Continue.
  return kTexts[static_cast<std::size_t>(kind)];
}

std::optional<std::string_view> controller_name(std::uint8_t controller) {
  switch (controller) {
    case 1: return "Mod";
    case 2: return "Breath";
    case 7: return "Vol";
    case 10: return "Pan";
    case 11: return "Expr";
    case 64: return "Sustain";
    case 71: return "Resonance";
    case 74: return "Cutoff";
    default: return std::nullopt;
  }
}

std::string_view filter_name(MonitorFilter filter) {
  switch (filter) {
    case MonitorFilter::Smart: return "Smart";
    case MonitorFilter::Notes: return "Notes";
    case MonitorFilter::CCs: return "CCs";
    case MonitorFilter::All: return "All";
  }
  return "Smart";
}

MonitorFilter next_filter(MonitorFilter filter) {
  switch (filter) {
    case MonitorFilter::Smart: return MonitorFilter::Notes;
    case MonitorFilter::Notes: return MonitorFilter::CCs;
    case MonitorFilter::CCs: return MonitorFilter::All;
    case MonitorFilter::All: return MonitorFilter::Smart;
  }
  return MonitorFilter::Smart;
}

bool filter_shows(MonitorFilter filter, MonitorKind kind) {
  switch (filter) {
    // Clock and active sensing repeat continuously on many devices and would bury the other
    // messages.
    case MonitorFilter::Smart: return kind != MonitorKind::Clock && kind != MonitorKind::ActiveSensing;
    case MonitorFilter::Notes: return kind == MonitorKind::NoteOff || kind == MonitorKind::NoteOn;
    case MonitorFilter::CCs: return kind == MonitorKind::ControlChange;
    case MonitorFilter::All: return true;
  }
  return true;
}

void MonitorLog::push(MonitorEvent event) {
  if (slots_.size() < kCapacity) {
    slots_.push_back(std::move(event));
    return;
  }
  // In a full ring the oldest slot is also the next to write: the 2001st event replaces slot 0 and
  // the head moves to 1, now the oldest.
  slots_[head_] = std::move(event);
  head_ = (head_ + 1) % kCapacity;
}

// Compares events by age, not by slot, so two logs with the same events are equal even if their
// heads differ.
bool operator==(const MonitorLog& a, const MonitorLog& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

void MidiMonitorState::clear() {
  log.clear();
  first_timestamp.reset();
  channel_activity = {};
  last_note.reset();
  message_times.clear();
  message_rate = 0;
  // The scroll counts back from the newest event, so it has no meaning once the log is empty.
  scroll = 0;
}

}  // namespace midi::monitor
