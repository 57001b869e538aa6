#pragma once
// The sound of the fourteen performance-effect kinds. Each kind is built
// from its preset's parameters (clamped) with its buffers carved from the
// effect slot's arena, prepared from the bus's history when it starts, and
// then processes blocks of interleaved stereo samples in place with the
// envelope's gain g (0.001 < g ≤ 1); what g controls differs by kind.
//
// Lengths of audio are in samples (one value of one channel), times of the
// modulators in frames. Everything here runs on the render thread and
// allocates nothing: the states hold spans into the arena and are trivially
// destructible.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>

#include "perform_fx/effects/arena.hpp"
#include "perform_fx/history.hpp"
#include "perform_fx/presets.hpp"

namespace perform_fx::effects {

// What a kind reads when its effect starts.
struct StartContext {
  const HistoryBuffer& history;
  std::uint32_t sample_rate = 0;
  std::uint64_t division_samples = 0;  // D
  std::uint64_t capture_samples = 0;   // C
};

// trunc(seconds × rate) frames, saturating.
std::uint64_t frames_of(double seconds, std::uint32_t sample_rate) noexcept;
// 2 × frames_of(seconds, rate), saturating.
std::uint64_t samples_of(double seconds, std::uint32_t sample_rate) noexcept;
// 0 at −96 dB or below, else 10^(dB ÷ 20) capped at 1.
float level_of_db(float db) noexcept;

// The stereo read at sample position p of a captured buffer: linear between
// the frame k at or before p and the next, (0, 0) once k + 3 reaches the
// captured count.
std::pair<float, float> read_interpolated(std::span<const float> buffer, std::uint64_t captured, double p) noexcept;

// Repeats the first D samples of a capture that begins max(D, C) samples
// before the trigger, the slice's end blended into its start.
//
// Only what the history can hold is kept (min(capture, history capacity)
// samples; the rest of a longer capture reads as zeros), plus the blended
// end apart: a long division on a long master no longer grows a buffer of
// tens of megabytes on the render thread.
struct BeatRepeat {
  std::span<float> kept;  // room for the history's capacity
  std::span<float> tail;  // room for the longest blended end
  std::uint64_t kept_count = 0;
  std::uint64_t slice = 0;  // L = D
  std::uint64_t tail_start = 0;
  std::uint64_t tail_count = 0;
  std::uint64_t position = 0;

  static BeatRepeat build(Arena& arena, std::uint32_t sample_rate, std::size_t history_capacity) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
  // The slice's sample at p (< L).
  float at(std::uint64_t p) const noexcept;
};

struct Gate {
  float duty = 0.0f;
  float depth = 0.0f;
  std::uint64_t period = 0;  // T
  std::int64_t ramp = 0;     // r
  std::uint64_t position = 0;

  static Gate build(const presets::Gate& params) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct FilterSweep {
  bool up = true;
  float start_hz = 20.0f;
  float target_hz = 20.0f;
  float q = 1.0f;
  std::array<std::array<float, 6>, 2> states{};
  std::uint32_t sample_rate = 0;
  float last_cutoff = 0.0f;
  float coefficient = 0.0f;

  static FilterSweep build_up(const presets::FilterSweepUp& params) noexcept;
  static FilterSweep build_down(const presets::FilterSweepDown& params) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct Siren {
  double tone_phase = 0.0;
  double modulation_phase = 0.0;
  float base_hz = 0.0f;
  float rate_hz = 0.0f;
  float range_semitones = 0.0f;
  float amplitude = 0.5f;
  std::uint32_t sample_rate = 0;
  bool square = false;

  static Siren build(const presets::Siren& params) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct Echo {
  static constexpr std::size_t kBufferSamples = 384'000;
  std::span<float> buffer;
  std::uint64_t delay = 0;
  std::uint64_t write = 0;
  float feedback = 0.0f;

  static Echo build(const presets::Echo& params, Arena& arena) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct Flanger {
  static constexpr std::size_t kLineFrames = 512;
  std::span<float> left;
  std::span<float> right;
  std::size_t write = 0;
  float rate_hz = 0.1f;
  float depth = 0.0f;
  float feedback = 0.0f;
  std::uint32_t sample_rate = 0;
  float phase = 0.0f;
  float last_left = 0.0f;
  float last_right = 0.0f;

  static Flanger build(const presets::Flanger& params, Arena& arena) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct Halftime {
  static constexpr std::size_t kBufferSamples = 768'000;
  std::span<float> buffer;
  std::uint64_t captured = 0;
  double read_position = 0.0;
  double previous_read_position = 0.0;
  std::uint64_t region_position = 0;  // saturates
  std::uint32_t crossfade = 0;
  float speed = 0.5f;
  bool grid_sync = false;
  std::uint64_t division = 0;

  static Halftime build(const presets::Halftime& params, Arena& arena) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

// Its one-shot samples are never supplied, so it leaves the block as it is.
struct HypeButton {
  float gain = 0.0f;

  static HypeButton build(const presets::HypeButton& params) noexcept;
  void prepare(const StartContext&) noexcept {}
  void process(std::span<float>, float) noexcept {}
};

struct Kill {
  std::uint64_t fade = 0;      // F, samples
  std::uint64_t position = 0;  // saturates: 64 bits never wrap back to unmuted

  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct Reverb {
  static constexpr std::size_t kPreDelayFrames = 4'800;
  struct Comb {
    std::span<float> buffer;
    std::size_t index = 0;
    float state = 0.0f;
    float feedback = 0.0f;
    float damping = 0.0f;
  };
  struct AllPass {
    std::span<float> buffer;
    std::size_t index = 0;
  };
  std::array<Comb, 4> left{};
  std::array<Comb, 4> right{};
  std::array<AllPass, 2> all_pass{};
  std::span<float> pre_delay;  // kPreDelayFrames frames
  std::size_t pre_delay_write = 0;
  std::uint64_t pre_delay_frames = 0;  // P
  float decay = 0.0f;
  float predelay_ms = 0.0f;
  std::size_t size = 1;  // 0 small, 1 medium, 2 large

  static Reverb build(const presets::Reverb& params, Arena& arena, std::uint32_t sample_rate) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
  // The samples the filters of a size take at `sample_rate`, pre-delay included.
  static std::size_t samples_needed(std::size_t size, std::uint32_t sample_rate) noexcept;
};

struct TapeStop {
  static constexpr std::size_t kBufferSamples = 384'000;
  static constexpr double kSlowDown = 4.6051702;
  std::span<float> buffer;
  std::uint64_t captured = 0;
  std::uint64_t duration = 0;
  std::uint64_t elapsed = 0;  // saturates
  double read_position = 0.0;

  static TapeStop build(Arena& arena) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
};

struct VinylSim {
  static constexpr std::size_t kLineFrames = 256;
  static constexpr std::uint32_t kNoiseSeed = 0x12345678u;
  std::span<float> line;  // kLineFrames interleaved frames
  std::size_t write = 0;
  float amount = 0.0f;
  float noise = 0.0f;
  float wow = 0.0f;
  float drive = 0.0f;
  std::uint32_t sample_rate = 0;
  float phase = 0.0f;
  float coefficient = 0.0f;
  float state_left = 0.0f;
  float state_right = 0.0f;
  std::uint32_t noise_state = kNoiseSeed;

  static VinylSim build(const presets::VinylSim& params, Arena& arena) noexcept;
  void prepare(const StartContext& start) noexcept;
  void process(std::span<float> block, float g) noexcept;
  // The next noise value in −1 … 1 (xorshift, read as signed).
  float next_noise() noexcept;
};

struct Duck {
  float level = 0.0f;

  static Duck build(const presets::Duck& params) noexcept;
  void prepare(const StartContext&) noexcept {}
  void process(std::span<float> block, float g) noexcept;
};

using KindState = std::variant<BeatRepeat, Gate, FilterSweep, Siren, Echo, Flanger, Halftime, HypeButton, Kill, Reverb,
                               TapeStop, VinylSim, Duck>;
static_assert(std::is_trivially_destructible_v<KindState>);

// The kind of `preset` (a beat repeat when null), built over `arena` at the
// bus rate.
KindState build_kind(const presets::FxPreset* preset, Arena& arena, std::uint32_t sample_rate,
                     std::size_t history_capacity) noexcept;
void prepare_kind(KindState& kind, const StartContext& start) noexcept;
void process_kind(KindState& kind, std::span<float> block, float g) noexcept;

// The floats one effect slot needs at `sample_rate` with a history of
// `history_capacity` samples: enough for every kind.
std::size_t slot_samples(std::uint32_t sample_rate, std::size_t history_capacity) noexcept;

}  // namespace perform_fx::effects
