/*
 * Builds each one-shot sample by sample from oscillators, seeded noise and filters, shaped by
 * exponential decays over the time since its start. Each make function fills a silent buffer and
 * then passes it to finish, which sets drive, fade and peak level. Noise seeds are fixed and
 * oscillator and filter state is local to each call, so no sound depends on another. Kit gathers
 * the results and maps a Voice to its buffer.
 */
#include "demo_kit/sounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace demo_kit {
namespace {

// Rounds, so a float product that lands just under a whole number does not lose a frame; 0.15 s
// gives 6615 frames.
std::size_t frames_for(float seconds) {
  return static_cast<std::size_t>(std::lround(seconds * static_cast<float>(kSampleRate)));
}

// Advances an oscillator phase in radians, kept within one turn.
float advance(float phase, float frequency_hz) {
  // Adding a step per sample lets the pitch change without a jump in the wave. One subtraction is
  // enough while the frequency stays below the sample rate; the callers here peak near 432 Hz.
  phase += kTwoPi * frequency_hz / kSampleRate;
  return phase >= kTwoPi ? phase - kTwoPi : phase;
}

// Brings a finished sound to its level and gives it a clean ending.
void finish(Buffer& sound, float drive, float fade_seconds, float peak) {
  // Normalising comes last because saturation and the fade both change the peak. It only scales,
  // so the faded end stays at zero.
  saturate(sound, drive);
  fade_out(sound, fade_seconds);
  normalize(sound, peak);
}

// Six detuned square waves, as analogue drum machines make their cymbals,
// mixed with noise and kept to the top octaves.
Buffer make_hihat(float seconds, float decay_seconds, std::uint32_t seed) {
  constexpr std::array<float, 6> kMetalHz = {297.7f, 441.4f, 535.9f, 757.9f, 783.0f, 1160.0f};
  Buffer out = Buffer::silence(1, frames_for(seconds));
  Noise noise(seed);
  std::array<float, 6> phases{};
  StateVariableFilter band;
  band.set(9500.0f, 1.1f);
  StateVariableFilter high;
  high.set(7000.0f, 0.707f);

  for (std::size_t n = 0; n < out.frames(); ++n) {
    const float t = seconds_at(n);
    float metal = 0.0f;
    for (std::size_t i = 0; i < kMetalHz.size(); ++i) {
      // These phases count turns from 0 to 1, not radians as in advance. The largest step is 1160
      // / 44100, about 0.026, so one subtraction wraps it.
      phases[i] += kMetalHz[i] / kSampleRate;
      if (phases[i] >= 1.0f) phases[i] -= 1.0f;
      metal += phases[i] < 0.5f ? 1.0f : -1.0f;
    }
    // Dividing the sum of six squares by six keeps it within -1 to 1, so adding a voice to the
    // table does not raise the level.
    const float source = 0.6f * metal / static_cast<float>(kMetalHz.size()) + 0.5f * noise.next();
    const float filtered = high.process(band.process(source).band).high;
    // The first factor is 0 at the start and reaches 0.63 after 0.5 ms, which softens the onset;
    // the second sets how long the hat rings.
    const float envelope = (1.0f - decay(t, 0.0005f)) * decay(t, decay_seconds);
    out.at(n, 0) = filtered * envelope;
  }
  return out;
}

float midi_to_hz(int note) { return 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f); }

}  // namespace

Buffer make_kick() {
  Buffer out = Buffer::silence(1, frames_for(0.6f));
  Noise noise(0x4B1C4B1Cu);
  StateVariableFilter click_filter;
  click_filter.set(3500.0f, 0.707f);
  float phase = 0.0f;

  for (std::size_t n = 0; n < out.frames(); ++n) {
    const float t = seconds_at(n);
    // A fast drop for the beater's attack, then a slower sweep into the
    // low body note.
    const float pitch_hz = 46.0f + 115.0f * decay(t, 0.045f) + 260.0f * decay(t, 0.005f);
    phase = advance(phase, pitch_hz);
    // At 0.6 s this decay is still exp(-2.5), about 0.08, so the kick relies on the fade in finish
    // to end at zero.
    const float body = std::sin(phase) * decay(t, 0.24f);
    const float click = 0.35f * click_filter.process(noise.next()).low * decay(t, 0.0025f);
    out.at(n, 0) = body + click;
  }
  finish(out, 1.8f, 0.03f, 0.9f);
  return out;
}

Buffer make_snare() {
  Buffer out = Buffer::silence(1, frames_for(0.45f));
  Noise noise(0x5A4E5A4Eu);
  StateVariableFilter high;
  high.set(1800.0f, 0.8f);
  StateVariableFilter low;
  low.set(10000.0f, 0.707f);
  float low_phase = 0.0f;
  float high_phase = 0.0f;

  for (std::size_t n = 0; n < out.frames(); ++n) {
    const float t = seconds_at(n);
    // One bend drives both tones, so their ratio holds while they fall from 234 and 431.6 Hz
    // towards 180 and 332 Hz.
    const float bend = 1.0f + 0.3f * decay(t, 0.012f);
    low_phase = advance(low_phase, 180.0f * bend);
    high_phase = advance(high_phase, 332.0f * bend);
    const float body =
        (0.7f * std::sin(low_phase) + 0.4f * std::sin(high_phase)) * decay(t, 0.075f);
    const float wires = low.process(high.process(noise.next()).high).low;
    // Two decays add up to 1.4 at the hit: the 12 ms part gives the crack, the 130 ms part the
    // longer rattle.
    const float wires_envelope = 0.9f * decay(t, 0.13f) + 0.5f * decay(t, 0.012f);
    out.at(n, 0) = 0.6f * body + 0.55f * wires * wires_envelope;
  }
  finish(out, 1.3f, 0.04f, 0.88f);
  return out;
}

Buffer make_closed_hihat() {
  Buffer out = make_hihat(0.15f, 0.022f, 0xC105EDu);
  finish(out, 1.0f, 0.02f, 0.8f);
  return out;
}

Buffer make_open_hihat() {
  Buffer out = make_hihat(0.8f, 0.24f, 0x0BE4u);
  finish(out, 1.0f, 0.15f, 0.8f);
  return out;
}

Buffer make_clap() {
  // Several hands a few milliseconds apart, then the room's short tail.
  constexpr std::array<float, 4> kBurstStarts = {0.0f, 0.011f, 0.022f, 0.034f};
  Buffer out = Buffer::silence(2, frames_for(0.5f));
  for (std::uint16_t channel = 0; channel < 2; ++channel) {
    // Each side gets its own noise so the clap sounds wide.
    Noise noise(0xC1A9u + channel);
    // Built anew for each channel, so the right side does not start with filter state left from
    // the left.
    StateVariableFilter body;
    body.set(1150.0f, 1.6f);
    StateVariableFilter air;
    air.set(2500.0f, 0.707f);
    for (std::size_t n = 0; n < out.frames(); ++n) {
      const float t = seconds_at(n);
      float envelope = 0.0f;
      for (float start : kBurstStarts) {
        // Taking the maximum keeps overlapping bursts from adding up. At 11 ms the first has
        // fallen to about 0.04 as the second starts at 1.
        if (t >= start) envelope = std::max(envelope, decay(t - start, 0.0035f));
      }
      const float tail_start = kBurstStarts.back();
      // The tail starts at 0.7, under the last burst's 1, and takes over about 1.3 ms later, when
      // the burst has decayed below it.
      if (t >= tail_start) envelope = std::max(envelope, 0.7f * decay(t - tail_start, 0.12f));
      const float source = noise.next();
      const float filtered = 0.7f * body.process(source).band + 0.3f * air.process(source).high;
      out.at(n, channel) = filtered * envelope;
    }
  }
  finish(out, 1.5f, 0.05f, 0.85f);
  return out;
}

Buffer make_stab() {
  // F minor nine: F3, A-flat 3, C4, E-flat 4, G4.
  constexpr std::array<int, 5> kChord = {53, 56, 60, 63, 67};
  constexpr float kDetuneCents = 8.0f;
  Buffer out = Buffer::silence(2, frames_for(0.9f));
  Noise start_phases(0x57AB57ABu);

  for (int note : kChord) {
    const float hz = midi_to_hz(note);
    // Eight cents is a factor of about 1.0046, which puts the F3 saws near 173.8 Hz on the left
    // and 175.4 Hz on the right.
    const float spread = std::exp2(kDetuneCents / 1200.0f);
    // Maps noise from -1..1 to the 0..1 phase that Saw takes. The generator is shared by the whole
    // chord, so reordering the notes or the three saws changes the sound.
    auto phase = [&] { return 0.5f + 0.5f * start_phases.next(); };
    // One voice leans left, one right, one sits in the middle.
    Saw left(hz / spread, phase());
    Saw right(hz * spread, phase());
    Saw centre(hz, phase());
    for (std::size_t n = 0; n < out.frames(); ++n) {
      // Drawn once per frame and used on both sides; a second next() call would advance the saw
      // twice and raise its pitch.
      const float middle = 0.5f * centre.next();
      out.at(n, 0) += left.next() + middle;
      out.at(n, 1) += right.next() + middle;
    }
  }

  for (std::uint16_t channel = 0; channel < 2; ++channel) {
    StateVariableFilter filter;
    for (std::size_t n = 0; n < out.frames(); ++n) {
      const float t = seconds_at(n);
      // The cutoff falls from 5550 Hz towards 350 Hz, so the chord opens bright and darkens.
      // Setting it inside the loop is what makes it move.
      filter.set(350.0f + 5200.0f * decay(t, 0.085f), 1.4f);
      // A linear 3 ms rise from 0 hides the step that the random saw phases would make at the
      // first sample.
      const float attack = std::min(1.0f, t / 0.003f);
      out.at(n, channel) = filter.process(out.at(n, channel)).low * attack * decay(t, 0.32f);
    }
  }
  finish(out, 1.2f, 0.12f, 0.85f);
  return out;
}

Kit Kit::synthesise() {
  // The order must match the members of Kit: they share one type, so a swapped pair would still
  // compile.
  return Kit{make_kick(), make_snare(), make_closed_hihat(), make_open_hihat(), make_clap(),
             make_stab()};
}

// Returns a reference into this Kit, so it must not outlive it.
const Buffer& Kit::sound(Voice voice) const {
  switch (voice) {
    case Voice::Kick: return kick;
    case Voice::Snare: return snare;
    case Voice::ClosedHat: return closed_hat;
    case Voice::OpenHat: return open_hat;
    case Voice::Clap: return clap;
    case Voice::Stab: return stab;
  }
  // Reached only with a value outside the enum. With no default case above, compilers can warn
  // when a new Voice is left out.
  return kick;
}

}  // namespace demo_kit
