#pragma once
// The per-file playback region and chop points of a sample, counted in
// frames of the decoded file at its own rate:
//   TrimPoints  the part of the file that plays;
//   ChopMarkers the ten chop positions that chop-mode keys and MIDI chop
//               triggers play from.
// The sample-type manager keeps them per file, playback reads them, and the
// session file stores them (per-file maps keyed by path). Values are stored
// as given: nothing here orders or bounds them; playback's slicing caps them
// at the file's length. Plain values; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace trim {

struct TrimPoints {
  std::optional<std::uint64_t> start_sample;  // first frame that plays; none: frame 0
  std::optional<std::uint64_t> end_sample;    // frame where playback stops (exclusive); none: the end

  friend bool operator==(const TrimPoints&, const TrimPoints&) = default;
};

inline constexpr std::size_t kChopCount = 10;

struct ChopMarkers {
  // Marker i starts chop i; none: no marker. Any order, repeats allowed.
  std::array<std::optional<std::uint64_t>, kChopCount> markers{};

  // The smallest set marker strictly greater than `position`, searched by
  // value, not by slot; none when no marker lies above it.
  std::optional<std::uint64_t> next_after(std::uint64_t position) const;

  // True when at least one marker is set (a marker at frame 0 counts).
  bool has_any() const;

  friend bool operator==(const ChopMarkers&, const ChopMarkers&) = default;
};

// JSON: {"start_sample": n|null, "end_sample": n|null}, both always
// written, each may be missing on reading.
core::Result<TrimPoints> read_json(const json::Node& node, json::Tag<TrimPoints>);
void write_json(json::Writer& out, const TrimPoints& points);

// JSON: {"markers": [ten elements, each n|null]}; "markers" is required and
// must hold exactly ten elements.
core::Result<ChopMarkers> read_json(const json::Node& node, json::Tag<ChopMarkers>);
void write_json(json::Writer& out, const ChopMarkers& chops);

}  // namespace trim
