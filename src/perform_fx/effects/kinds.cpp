// Building, preparing and running a kind by its variant, and the shared
// conversions of times and levels.
#include "perform_fx/effects/kinds.hpp"

#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"

namespace perform_fx::effects {
namespace {

// Turns a preset into one of the effect states and forwards later calls to whichever state the
// variant holds. `build_kind` picks the state and carves its buffers from the arena,
// `prepare_kind` readies it at the start, and `process_kind` then runs once per block. The time
// and level conversions and the interpolated read are shared by the kinds, and `slot_samples` has
// to stay in step with what their builders take.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::uint64_t frames_of(double seconds, std::uint32_t sample_rate) noexcept {
  return core::saturating_cast<std::uint64_t>(seconds * static_cast<double>(sample_rate));
}

std::uint64_t samples_of(double seconds, std::uint32_t sample_rate) noexcept {
  // Doubling after truncation keeps whole frames: 0.01 s at 22050 Hz is 220 frames and so 440
  // samples, not 441.
  return core::saturating_mul<std::uint64_t>(frames_of(seconds, sample_rate), 2);
}

float level_of_db(float db) noexcept {
  if (db <= -96.0f) return 0.0f;
  // −20 dB gives 0.1, and anything above 0 dB gives 1, so a level never boosts.
  return std::min(std::pow(10.0f, db / 20.0f), 1.0f);
}

std::pair<float, float> read_interpolated(std::span<const float> buffer, std::uint64_t captured, double p) noexcept {
  // Written as a negation so that a NaN position is rejected too.
  if (!(p >= 0.0)) return {0.0f, 0.0f};
  const std::uint64_t i = core::saturating_cast<std::uint64_t>(p);
  // Clearing the lowest bit steps back to the frame's left sample: p = 7.5 gives k = 6, and the
  // weight below becomes 0.75.
  const std::uint64_t k = i & ~std::uint64_t{1};
  // k + 3 ≥ count, written so that it cannot wrap.
  const std::uint64_t limit = std::min<std::uint64_t>(captured, buffer.size());
  // The first test protects the unsigned subtraction. With 8 samples captured, k = 4 is the last
  // frame read, as it uses samples 4 to 7.
  if (limit < 3 || k >= limit - 3) return {0.0f, 0.0f};
  // The fraction of the way from frame k to the next: p − k counts samples
  // and a frame is two of them. (Weighting by p − k itself, up to 2, would
  // extrapolate past the next frame and distort every odd position.)
  const float e = static_cast<float>((p - static_cast<double>(k)) / 2.0);
  const std::size_t at = static_cast<std::size_t>(k);
  return {buffer[at] * (1.0f - e) + buffer[at + 2] * e, buffer[at + 1] * (1.0f - e) + buffer[at + 3] * e};
}

KindState build_kind(const presets::FxPreset* preset, Arena& arena, std::uint32_t sample_rate,
                     std::size_t history_capacity) noexcept {
  if (preset == nullptr) return BeatRepeat::build(arena, sample_rate, history_capacity);
  // The visit compiles only if every preset alternative has a matching lambda, so a new kind must
  // be added here. The returned state holds spans into the arena's storage, which has to outlive
  // it.
  return std::visit(
      Overloaded{
          [&](const presets::BeatRepeat&) -> KindState {
            return BeatRepeat::build(arena, sample_rate, history_capacity);
          },
          [](const presets::Gate& p) -> KindState { return Gate::build(p); },
          [](const presets::FilterSweepUp& p) -> KindState { return FilterSweep::build_up(p); },
          [](const presets::FilterSweepDown& p) -> KindState { return FilterSweep::build_down(p); },
          [](const presets::Siren& p) -> KindState { return Siren::build(p); },
          [&](const presets::Echo& p) -> KindState { return Echo::build(p, arena); },
          [&](const presets::Flanger& p) -> KindState { return Flanger::build(p, arena); },
          [&](const presets::Halftime& p) -> KindState { return Halftime::build(p, arena); },
          [](const presets::HypeButton& p) -> KindState { return HypeButton::build(p); },
          [](const presets::Kill&) -> KindState { return Kill{}; },
          [&](const presets::Reverb& p) -> KindState { return Reverb::build(p, arena, sample_rate); },
          [&](const presets::TapeStop&) -> KindState { return TapeStop::build(arena); },
          [&](const presets::VinylSim& p) -> KindState { return VinylSim::build(p, arena); },
          [](const presets::Duck& p) -> KindState { return Duck::build(p); },
      },
      preset->params);
}

void prepare_kind(KindState& kind, const StartContext& start) noexcept {
  // Every state needs this member with the same signature, even an empty one, or the visit does
  // not compile.
  std::visit([&](auto& state) { state.prepare(start); }, kind);
}

void process_kind(KindState& kind, std::span<float> block, float g) noexcept {
  std::visit([&](auto& state) { state.process(block, g); }, kind);
}

std::size_t slot_samples(std::uint32_t sample_rate, std::size_t history_capacity) noexcept {
  const std::size_t blend = static_cast<std::size_t>(samples_of(0.01, sample_rate));
  // A maximum, not a sum, because a slot holds one kind at a time. The first term matches the two
  // takes of `BeatRepeat::build`; Halftime's buffer also covers the smaller fixed ones of echo,
  // tape stop, flanger and vinyl. If a builder takes more, raise this too, or its spans come out
  // short.
  return std::max({history_capacity + blend, Halftime::kBufferSamples, Reverb::samples_needed(2, sample_rate)});
}

}  // namespace perform_fx::effects
