/*
 * Turns recorded pad hits into committed loops and answers questions about what a slot holds. A
 * take grows in a recording state until stop_recording copies it out, orders it by time and stores
 * it as a new shared list in Stopped. The queries read the state variant through loop(), which
 * yields nothing while there is no committed list, and through events_of, which hides a null list.
 * Sorting is stable throughout, so simultaneous hits keep the order in which they were listed.
 */
#include "loops/state.hpp"

#include <algorithm>

namespace loops {
namespace {

// Merges several lambdas into one visitor for std::visit. An exact handler wins over a generic
// one, and a visitor without a generic handler fails to compile when a state is added but not
// handled.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Lives for the whole program, so events_of can return a reference even for a null list.
const std::vector<LoopEvent> kNoEvents;

}  // namespace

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

SharedEvents share_events(std::vector<LoopEvent> events) {
  return std::make_shared<const std::vector<LoopEvent>>(std::move(events));
}

// The reference points into the shared list, so the caller must keep a holder of that list alive
// while using it.
const std::vector<LoopEvent>& events_of(const SharedEvents& events) { return events ? *events : kNoEvents; }

void sort_by_time(std::vector<LoopEvent>& events) {
  const auto earlier = [](const LoopEvent& a, const LoopEvent& b) { return a.timestamp_samples < b.timestamp_samples; };
  // Lists are mostly sorted already: a recorded take, or a quantized loop
  // whose last hits wrapped to the cycle start. Merging two sorted runs
  // keeps the order of equal times just as the full stable sort would.
  const auto second_run = std::is_sorted_until(events.begin(), events.end(), earlier);
  // Also the exit for lists of no or one event.
  if (second_run == events.end()) return;
  if (std::is_sorted(second_run, events.end(), earlier)) {
    // Times 0, 500, 900, 100 split into 0, 500, 900 and 100, and merge to 0, 100, 500, 900. With
    // 0, 500, 100, 50 the second run is itself unsorted, so the full sort runs.
    std::inplace_merge(events.begin(), second_run, events.end(), earlier);
    return;
  }
  std::stable_sort(events.begin(), events.end(), earlier);
}

// ---- LoopState --------------------------------------------------------------

std::string_view LoopState::name() const {
  return std::visit(Overloaded{
                        [](const Empty&) { return std::string_view("Empty"); },
                        [](const Armed&) { return std::string_view("Armed"); },
                        [](const ArmedOverdub&) { return std::string_view("ArmedOverdub"); },
                        [](const Recording&) { return std::string_view("Recording"); },
                        [](const OverdubRecording&) { return std::string_view("OverdubRecording"); },
                        [](const Stopped&) { return std::string_view("Stopped"); },
                        [](const Cued&) { return std::string_view("Cued"); },
                        [](const Playing&) { return std::string_view("Playing"); },
                    },
                    value_);
}

bool LoopState::is_recording() const { return is<Recording>() || is<OverdubRecording>(); }

bool LoopState::is_armed() const { return is<Armed>() || is<ArmedOverdub>(); }

bool LoopState::is_committed() const { return is<Stopped>() || is<Cued>() || is<Playing>(); }

// The returned Loop shares the list instead of copying events. The generic handler catches Empty,
// Armed and Recording, whose take is not yet committed.
std::optional<LoopState::Loop> LoopState::loop() const {
  return std::visit(Overloaded{
                        [](const ArmedOverdub& s) -> std::optional<Loop> { return Loop{s.events, s.length}; },
                        [](const OverdubRecording& s) -> std::optional<Loop> {
                          return Loop{s.base_events, s.length};
                        },
                        [](const Stopped& s) -> std::optional<Loop> { return Loop{s.events, s.length}; },
                        [](const Cued& s) -> std::optional<Loop> { return Loop{s.events, s.length}; },
                        [](const Playing& s) -> std::optional<Loop> { return Loop{s.events, s.length}; },
                        [](const auto&) -> std::optional<Loop> { return std::nullopt; },
                    },
                    value_);
}

std::optional<std::vector<LoopEvent>> LoopState::all_events_including_uncommitted() const {
  if (const auto* recording = get<Recording>()) return recording->take;
  if (const auto* overdub = get<OverdubRecording>()) {
    std::vector<LoopEvent> events = events_of(overdub->base_events);
    // Appending after the base is what lets the stable sort leave base hits first among equal
    // times.
    events.insert(events.end(), overdub->take.begin(), overdub->take.end());
    sort_by_time(events);
    return events;
  }
  if (const std::optional<Loop> committed = loop()) return events_of(committed->events);
  return std::nullopt;
}

// ---- LoopSlot ---------------------------------------------------------------

void LoopSlot::stop_recording(std::uint64_t length) {
  if (const auto* recording = state.get<LoopState::Recording>()) {
    // A copy, because assigning `state` below destroys the Recording that `recording` points to.
    std::vector<LoopEvent> events = recording->take;
    // A zero length would make the remainder undefined, so such a take keeps its times and its
    // recording order.
    if (length != 0) {
      // A take may run past its committed length (the recorded-length rule
      // allows two seconds); those hits belong to the following cycle.
      for (LoopEvent& event : events) {
        // With a length of 96000, a hit at 100000 becomes 4000.
        event.timestamp_samples %= length;
        // Wrapped separately from the played time: a hit moved from 95000 to 96000 plays at 0 but
        // keeps 95000 as its original.
        if (event.original_timestamp_samples) *event.original_timestamp_samples %= length;
      }
      sort_by_time(events);
    }
    state = LoopState::Stopped{share_events(std::move(events)), length};
    return;
  }
  if (const auto* overdub = state.get<LoopState::OverdubRecording>()) {
    // Always has a value in this state.
    std::vector<LoopEvent> events = *state.all_events_including_uncommitted();
    // Read before the assignment, which destroys `overdub`.
    const std::uint64_t own_length = overdub->length;
    state = LoopState::Stopped{share_events(std::move(events)), own_length};
  }
}

bool LoopSlot::is_effectively_muted() const {
  if (muted) return true;
  if (std::all_of(track_muted.begin(), track_muted.end(), [](bool m) { return m; })) return true;
  // While recording, only the two checks above can mute the slot; the pads in the take or base
  // loop are not consulted.
  if (state.is_recording()) return false;
  const std::optional<LoopState::Loop> committed = state.loop();
  if (!committed) return false;
  const std::vector<LoopEvent>& events = events_of(committed->events);
  // all_of is true for an empty range, so without this an empty loop would count as muted.
  if (events.empty()) return false;
  return std::all_of(events.begin(), events.end(), [&](const LoopEvent& event) {
    // The range test comes first because read_json accepts larger pad numbers, which would index
    // past the array. One such event, or one unmuted pad, leaves the slot audible.
    return event.pad_index < kTrackCount && track_muted[event.pad_index];
  });
}

std::uint64_t LoopSlot::samples_per_beat(std::uint64_t length) const {
  // The namespace is spelled out because the member's own name hides the free function.
  return loops::samples_per_beat(time_signature.beats_per_bar, time_signature.beat_unit, bars, length);
}

bool LoopSlot::has_quantize_settings() const {
  return loop_quantize_params.has_value() ||
         std::any_of(track_quantize_params.begin(), track_quantize_params.end(),
                     [](const std::optional<QuantizeParams>& params) { return params.has_value(); });
}

}  // namespace loops
