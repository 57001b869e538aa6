/*
 * Searches the chop markers by value and converts trim points and markers to and from JSON; the
 * readers and writers must agree on the key names.
 */
#include "trim/points.hpp"

#include <algorithm>

namespace trim {

// Scans every slot because the markers are unsorted: with 500, 100 and 300 set and position 100,
// 500 is taken first, 100 fails the strict comparison, and 300 then replaces 500.
std::optional<std::uint64_t> ChopMarkers::next_after(std::uint64_t position) const {
  std::optional<std::uint64_t> next;
  for (const std::optional<std::uint64_t>& marker : markers) {
    if (marker && *marker > position && (!next || *marker < *next)) next = marker;
  }
  return next;
}

bool ChopMarkers::has_any() const {
  return std::ranges::any_of(markers, [](const auto& marker) { return marker.has_value(); });
}

core::Result<TrimPoints> read_json(const json::Node& node, json::Tag<TrimPoints>) {
  TrimPoints points;
  json::Record record(node, "struct TrimPoints");
  record.required("start_sample", points.start_sample).required("end_sample", points.end_sample);
  // The fields are not checked one by one here; the outcome is what finish() returns.
  return record.finish(points);
}

void write_json(json::Writer& out, const TrimPoints& points) {
  out.begin_object();
  out.field("start_sample", points.start_sample);
  out.field("end_sample", points.end_sample);
  out.end_object();
}

core::Result<ChopMarkers> read_json(const json::Node& node, json::Tag<ChopMarkers>) {
  ChopMarkers chops;
  json::Record record(node, "struct ChopMarkers");
  record.required("markers", chops.markers);
  return record.finish(chops);
}

void write_json(json::Writer& out, const ChopMarkers& chops) {
  out.begin_object();
  out.field("markers", chops.markers);
  out.end_object();
}

}  // namespace trim
