#include "loops/state.hpp"

namespace loops {

core::Result<LoopEvent> read_json(const json::Node& node, json::Tag<LoopEvent>) {
  LoopEvent event;
  json::Record record(node, "struct LoopEvent");
  record.required("pad_index", event.pad_index)
      .required("timestamp_samples", event.timestamp_samples)
      .required("velocity", event.velocity)
      .optional("chop_index", event.chop_index)
      .optional("original_timestamp_samples", event.original_timestamp_samples);
  return record.finish(event);
}

void write_json(json::Writer& out, const LoopEvent& event) {
  out.begin_object();
  out.field("pad_index", event.pad_index);
  out.field("timestamp_samples", event.timestamp_samples);
  out.field("velocity", event.velocity);
  out.field("chop_index", event.chop_index);
  out.field("original_timestamp_samples", event.original_timestamp_samples);
  out.end_object();
}

}  // namespace loops
