#include "loops/quantize.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "core/saturating.hpp"
#include "json/variant.hpp"
#include "loops/state.hpp"

namespace loops {
namespace {

// Lengths and frames per beat may use all 64 bits, so the 32.32 products
// need 128.
__extension__ typedef unsigned __int128 U128;
__extension__ typedef __int128 I128;

constexpr unsigned kFractionBits = 32;

// 128-bit division is slow, and the operands of real loops fit 64 bits.
U128 divide(U128 dividend, U128 divisor) {
  if ((dividend >> 64) == 0 && (divisor >> 64) == 0) {
    return static_cast<std::uint64_t>(dividend) / static_cast<std::uint64_t>(divisor);
  }
  return dividend / divisor;
}

// A divisor of 64-bit numbers with its reciprocal, for the divisions that a
// list of events repeats by one number: a multiplication and at most a few
// corrections instead of a division, with the same quotient.
class Divisor {
 public:
  explicit Divisor(std::uint64_t divisor) : divisor_(divisor), reciprocal_(~std::uint64_t{0} / divisor) {}

  std::uint64_t divide(std::uint64_t dividend) const {
    auto quotient = static_cast<std::uint64_t>((static_cast<U128>(dividend) * reciprocal_) >> 64);
    std::uint64_t remainder = dividend - quotient * divisor_;
    while (remainder >= divisor_) {
      ++quotient;
      remainder -= divisor_;
    }
    return quotient;
  }

 private:
  std::uint64_t divisor_;
  std::uint64_t reciprocal_;
};

// The grid of a setting: its step in ticks (0 for none) and, for the swung
// grids, where the second line of each pair lies.
struct Grid {
  explicit Grid(const QuantizeParams& params)
      : step(static_cast<std::int64_t>(grid_ticks(params.note_value))),
        swung(swing_applies(params.note_value) && params.swing_percent != 50) {
    const double swing = std::clamp<double>(params.swing_percent, 50.0, 75.0);
    swing_offset = static_cast<std::int64_t>(std::round(2.0 * static_cast<double>(step) * swing / 100.0));
  }

  std::int64_t step;
  bool swung;
  std::int64_t swing_offset = 0;
};

// The nearest line of a swung grid: lines come in pairs 2m apart, the second
// of each pair `offset` ticks after the first. Between equally near lines the
// earlier wins.
template <typename Int>
Int swing_snap(Int position, Int step, Int offset) {
  const Int pair = position / step;
  Int best = 0;
  Int best_distance = 0;
  bool found = false;
  for (Int line = pair - 2; line <= pair + 2; ++line) {
    if (line < 0) continue;
    const Int candidate = line / 2 * 2 * step + (line % 2 == 1 ? offset : 0);
    const Int distance = candidate < position ? position - candidate : candidate - position;
    if (!found || distance < best_distance) {
      best = candidate;
      best_distance = distance;
      found = true;
    }
  }
  return best;
}

// The nearest line of a straight grid; a position exactly halfway goes to
// the earlier line.
template <typename Int>
Int plain_snap(Int position, Int step) {
  const Int past = position % step;
  return step - past < past ? position - past + step : position - past;
}

template <typename Int>
Int snap(Int position, const Grid& grid) {
  const auto step = static_cast<Int>(grid.step);
  if (step == 0) return position;
  if (grid.swung) return swing_snap(position, step, static_cast<Int>(grid.swing_offset));
  return plain_snap(position, step);
}

// Positions of real loops are small; a cycle of 2^64 frames at a short beat
// needs 128 bits.
I128 snap_position(U128 position, const Grid& grid) {
  constexpr U128 kSmall = U128{1} << 62;
  if (position < kSmall) return snap(static_cast<std::int64_t>(position), grid);
  return snap(static_cast<I128>(position), grid);
}

// quantize_event's arithmetic with what depends only on the cycle, the
// beat and the settings (the tick's length, the grid) worked out once, so
// that a list of events divides by the tick through its reciprocal and
// skips the wrap for times already inside the cycle.
class GridQuantizer {
 public:
  GridQuantizer(std::uint64_t length, std::uint64_t samples_per_beat, const QuantizeParams& params)
      : length_(length), shift_ticks_(params.shift_ticks), grid_(params) {
    if (length != 0 && samples_per_beat != 0) {
      tick_ = divide(static_cast<U128>(samples_per_beat) << kFractionBits, kTicksPerBeat);
    }
    if (tick_ != 0 && (tick_ >> 64) == 0) tick_divisor_.emplace(static_cast<std::uint64_t>(tick_));
  }

  std::uint64_t apply(std::uint64_t timestamp) const {
    // Also a length or frames per beat of 0, which leave tick_ at 0.
    if (tick_ == 0) return timestamp;
    const std::uint64_t within = timestamp < length_ ? timestamp : timestamp % length_;
    const U128 position = tick_divisor_ && (within >> (64 - kFractionBits)) == 0
                              ? tick_divisor_->divide(within << kFractionBits)
                              : divide(static_cast<U128>(within) << kFractionBits, tick_);
    const I128 snapped = snap_position(position, grid_) + shift_ticks_;
    if (snapped <= 0) return 0;
    const U128 frames = (static_cast<U128>(snapped) * tick_ + (U128{1} << (kFractionBits - 1))) >> kFractionBits;
    return static_cast<std::uint64_t>(frames < length_ ? frames : frames - divide(frames, length_) * length_);
  }

 private:
  std::uint64_t length_;
  std::int8_t shift_ticks_;
  Grid grid_;
  U128 tick_ = 0;
  std::optional<Divisor> tick_divisor_;
};

}  // namespace

std::string_view name(NoteValue value) {
  const auto index = static_cast<std::size_t>(value);
  return index < kNoteValueNames.size() ? kNoteValueNames[index] : kNoteValueNames[0];
}

core::Result<NoteValue> read_note_value(const json::Node& node, state::ReadNotes& notes) {
  // A grid name this version does not know costs only the grid.
  return state::read_unit_enum_or(node, kNoteValueNames, kDefaultNoteValue, notes);
}

core::Result<NoteValue> read_json(const json::Node& node, json::Tag<NoteValue>) {
  return json::read_unit_enum<NoteValue>(node, kNoteValueNames);
}

void write_json(json::Writer& out, NoteValue value) { json::write_unit_enum(out, value, kNoteValueNames); }

core::Result<QuantizeParams> read_quantize_params(const json::Node& node, state::ReadNotes& notes) {
  QuantizeParams params;
  json::Record record(node, "struct QuantizeParams");
  record.required("note_value", params.note_value, [&](const json::Node& n) { return read_note_value(n, notes); })
      .required("swing_percent", params.swing_percent)
      .required("shift_ticks", params.shift_ticks);
  return record.finish(params);
}

void write_json(json::Writer& out, const QuantizeParams& params) {
  out.begin_object();
  out.field("note_value", params.note_value);
  out.field("swing_percent", params.swing_percent);
  out.field("shift_ticks", params.shift_ticks);
  out.end_object();
}

std::uint64_t grid_ticks(NoteValue value) {
  switch (value) {
    case NoteValue::Note1_4: return 96;
    case NoteValue::Note1_8: return 48;
    case NoteValue::Triplet1_8: return 32;
    case NoteValue::Note1_16: return 24;
    case NoteValue::Triplet1_16: return 16;
    case NoteValue::Note1_32: return 12;
    case NoteValue::Triplet1_32: return 8;
    case NoteValue::Off: return 0;
  }
  return 0;
}

bool swing_applies(NoteValue value) { return value == NoteValue::Note1_8 || value == NoteValue::Note1_16; }

std::uint64_t samples_per_beat(std::uint8_t beats_per_bar, std::uint8_t beat_unit, std::uint8_t bars,
                               std::uint64_t length) {
  const double beats = static_cast<double>(beats_per_bar) * 4.0 / static_cast<double>(beat_unit) *
                       static_cast<double>(bars);
  if (!(beats > 0.0)) return length;
  return core::saturating_cast<std::uint64_t>(static_cast<double>(length) / beats);
}

std::uint64_t quantize_event(std::uint64_t timestamp, std::uint64_t length, std::uint64_t samples_per_beat,
                             const QuantizeParams& params) {
  return GridQuantizer(length, samples_per_beat, params).apply(timestamp);
}

std::vector<LoopEvent> effective_events(const std::vector<LoopEvent>& events,
                                        const std::optional<QuantizeParams>& loop_params,
                                        const TrackQuantizeParams& track_params, std::uint64_t length,
                                        std::uint64_t samples_per_beat) {
  const auto quantizer_of = [&](const std::optional<QuantizeParams>& params) {
    return params ? std::optional<GridQuantizer>(std::in_place, length, samples_per_beat, *params) : std::nullopt;
  };
  const std::optional<GridQuantizer> loop_quantizer = quantizer_of(loop_params);
  std::array<std::optional<GridQuantizer>, kTrackCount> track_quantizers;
  for (std::size_t pad = 0; pad < kTrackCount; ++pad) track_quantizers[pad] = quantizer_of(track_params[pad]);

  std::vector<LoopEvent> result;
  result.reserve(events.size());
  for (const LoopEvent& event : events) {
    const std::uint64_t source = event.original_timestamp_samples.value_or(event.timestamp_samples);
    const std::optional<GridQuantizer>* quantizer = &loop_quantizer;
    if (event.pad_index < kTrackCount && track_quantizers[event.pad_index]) {
      quantizer = &track_quantizers[event.pad_index];
    }
    LoopEvent& quantized = result.emplace_back(event);
    quantized.timestamp_samples = *quantizer ? (*quantizer)->apply(source) : source;
  }
  sort_by_time(result);
  return result;
}

}  // namespace loops
