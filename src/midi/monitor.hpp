#pragma once
// The MIDI monitor's data: a description of every received MIDI message
// (MonitorEvent), the names the monitor shows for kinds, notes and
// controllers, its filters, and the monitor state that the interface tick
// fills (app/midi.hpp) and the MIDI tab draws (ui/midi_monitor.hpp).
// MonitorEvents are built on the MIDI input thread; everything else here is
// main-thread state or pure.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace midi::monitor {

// In the order of their values; Stop comes before Continue although 0xFB
// precedes 0xFC.
enum class MonitorKind : std::uint8_t {
  NoteOff,
  NoteOn,
  PolyAftertouch,
  ControlChange,
  ProgramChange,
  ChannelAftertouch,
  PitchBend,
  Clock,
  Start,
  Stop,
  Continue,
  ActiveSensing,
  SysEx,
  Other,
};
inline constexpr std::size_t kMonitorKindCount = 14;

struct MonitorEvent {
  std::string source;           // the input port's name, as read at connection time
  std::uint64_t timestamp = 0;  // microseconds, as the input layer delivered it
  MonitorKind kind = MonitorKind::Other;
  std::optional<std::uint8_t> channel;  // for every first byte below 0xF0
  std::uint8_t status = 0;              // the first byte; 0 for an empty message
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  friend bool operator==(const MonitorEvent&, const MonitorEvent&) = default;
};

// The kind of a message whose first byte is `status` (a data byte below
// 0x80, as under running status, is Other).
MonitorKind kind_of_status(std::uint8_t status);
// The description of `bytes` from `source` at `timestamp`; an empty message
// is Other with status 0 and no channel.
MonitorEvent describe(std::string source, std::uint64_t timestamp, std::span<const std::uint8_t> bytes);

// "C-1" for 0 to "G9" for 127; none above 127.
std::optional<std::string_view> note_name(std::uint8_t note);
// The TYPE column's text of a kind: "Note Off", "Note On", "Poly AT", ...
std::string_view kind_text(MonitorKind kind);
// "Mod", "Breath", "Vol", "Pan", "Expr", "Sustain", "Resonance", "Cutoff" for
// the controllers that have a name.
std::optional<std::string_view> controller_name(std::uint8_t controller);

enum class MonitorFilter : std::uint8_t { Smart, Notes, CCs, All };
// "Smart", "Notes", "CCs", "All".
std::string_view filter_name(MonitorFilter filter);
// Smart, Notes, CCs, All, then Smart again.
MonitorFilter next_filter(MonitorFilter filter);
bool filter_shows(MonitorFilter filter, MonitorKind kind);

// The newest events, oldest first, at most kCapacity: a ring allocated once,
// so that a full log drops its oldest event without moving the others.
class MonitorLog {
 public:
  static constexpr std::size_t kCapacity = 2000;

  MonitorLog() { slots_.reserve(kCapacity); }

  // Appends `event`, first dropping the oldest when the log is full.
  void push(MonitorEvent event);
  void clear() {
    slots_.clear();
    head_ = 0;
  }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  // The i-th event, 0 being the oldest. REQUIRES: i < size().
  const MonitorEvent& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }

  friend bool operator==(const MonitorLog& a, const MonitorLog& b);

 private:
  std::vector<MonitorEvent> slots_;
  std::size_t head_ = 0;  // index of the oldest event once the ring is full
};

struct LastNote {
  std::string name;
  std::uint8_t velocity = 0;
  friend bool operator==(const LastNote&, const LastNote&) = default;
};

// What the MIDI tab's monitor shows and its keys change. Lives in the
// interface state for the whole run; only its `c` key clears it.
struct MidiMonitorState {
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kChannelCount = 16;

  MonitorLog log;
  // The time stamp of the first message since the start or the last clear,
  // the origin of the relative times.
  std::optional<std::uint64_t> first_timestamp;
  std::array<std::optional<TimePoint>, kChannelCount> channel_activity{};
  std::optional<LastNote> last_note;
  std::deque<TimePoint> message_times;  // arrivals within the last second
  std::uint32_t message_rate = 0;
  bool paused = false;
  MonitorFilter filter = MonitorFilter::Smart;
  std::size_t scroll = 0;  // filtered events between the newest and the bottom row

  // Empties the log and the counters; paused and the filter stay.
  void clear();

  friend bool operator==(const MidiMonitorState&, const MidiMonitorState&) = default;
};

}  // namespace midi::monitor
