#pragma once
// The data of the loop slots that the session file stores: LoopEvent, one
// recorded pad hit. The slot states and the loop manager build on it; this
// header holds the record and its JSON form. Plain values; main thread.

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace loops {

// One recorded hit. Times count session-clock frames from the start of the
// loop's cycle.
struct LoopEvent {
  std::uint8_t pad_index = 0;  // the pad (channel) 0 to 9 that was hit
  std::uint64_t timestamp_samples = 0;
  std::uint8_t velocity = 0;  // hits from pads and MIDI carry 127
  std::optional<std::uint8_t> chop_index;  // none: the whole sample played
  // The unquantized time of a hit that was moved to a grid when recorded.
  std::optional<std::uint64_t> original_timestamp_samples;

  friend bool operator==(const LoopEvent&, const LoopEvent&) = default;
};

// JSON: {"pad_index", "timestamp_samples", "velocity", "chop_index",
// "original_timestamp_samples"}, all five always written (null for none).
// Reading requires the first three; the last two may be missing or null. The
// reader also takes an array of the five values in that order, of which the
// last two may be left off. Values are not range-checked here: the session
// reader drops events that name a pad or chop of 10 or more.
core::Result<LoopEvent> read_json(const json::Node& node, json::Tag<LoopEvent>);
void write_json(json::Writer& out, const LoopEvent& event);

}  // namespace loops
