// velko-fx-render: renders a generated signal through one pad effect chain,
// off-line and as fast as it can, and prints facts about the result as
// key=value lines: the sample count, whether the chain ended, the fade
// envelope's course, the meter and duck cells afterwards and, on request,
// the settings as stored and the heap allocations made while pulling.
//
//   velko-fx-render --rate 44100 --channels 1 --seconds 0.1 --reverb 1
//   velko-fx-render --signal dc --seconds 1 --stop-at 0.5
//   velko-fx-render --all-stages --seconds 10 --count-allocations
//
// Run with --help for every option. Exit status 2 on a usage error.

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "audio/effects/chain.hpp"
#include "audio/effects/params.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/metering/shared_meters.hpp"
#include "audio/player/arc_samples_buffer.hpp"
#include "core/saturating.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::effects::EffectParams;
using audio::effects::FadePhase;

// The pad whose meter cell the chain is given and whose level is reported. It differs from pad 1,
// which keys the ducking under --all-stages.
constexpr std::size_t kPad = 0;

enum class Signal { Sine, Dc, Impulse, Noise };
// Selects the sample source: Arc reads a shared constant vector, Plain a buffer that owns its
// samples.
enum class BufferKind { Arc, Plain };

// The parsed command line. Pad settings are kept as functions, since the EffectParams they act on
// does not exist until run creates it.
struct Options {
  std::uint32_t rate = 44100;
  std::uint16_t channels = 2;
  double seconds = 1.0;
  Signal signal = Signal::Sine;
  float level = 0.5f;
  double tone_hz = 440.0;
  BufferKind buffer = BufferKind::Arc;
  bool loop = false;
  // When empty, render picks the limit itself; a signal that is not looped gets its own length
  // plus 10 seconds.
  std::optional<double> render_seconds;  // looped voices: 2 x seconds
  std::optional<double> stop_at;
  // Also serves as "not given": under --all-stages a value of 0 leaves pad 1 at its preset level.
  float key_level = 0.0f;
  bool all_stages = false;
  bool print_params = false;
  bool count_allocations = false;
  // Settings in the order given, applied after --all-stages.
  std::vector<std::function<void(EffectParams&)>> settings;
};

// Made of string literals, so it ends in a null and its data() can go straight to fputs.
constexpr std::string_view kUsage =
    "usage: velko-fx-render [options]\n"
    "  --rate HZ              sample rate (44100)\n"
    "  --channels N           channel count (2)\n"
    "  --seconds S            length of the generated signal (1)\n"
    "  --signal KIND          sine, dc, impulse or noise (sine)\n"
    "  --level L              signal level (0.5); --tone HZ sine frequency (440)\n"
    "  --buffer KIND          arc (shared samples) or plain (own copy) (arc)\n"
    "  --loop                 repeat the buffer; renders --render-seconds (2 x seconds)\n"
    "  --stop-at S            raise the voice's stop flag after S seconds\n"
    "  --gain --sat --pan --width --pitch --hpf --lpf --reverb V\n"
    "  --duck-source PAD --duck-amount --duck-ratio --duck-threshold\n"
    "  --duck-attack --duck-release V, --mute     the pad's settings\n"
    "  --key-level L          level of the duck source pad's meter (0)\n"
    "  --all-stages           engage every stage (sat 0.5, ducking keyed by pad 1\n"
    "                         at 0.5, pan 0.3, width 0.5, pitch 0.1, hpf 200,\n"
    "                         lpf 5000, reverb 0.5)\n"
    "  --print-params         print the settings as the cells hold them\n"
    "  --count-allocations    count heap allocations while pulling\n";

// Being noreturn lets callers use it in place of a value, as parse_number and the `value` lambda
// do.
[[noreturn]] void usage_error(const std::string& message) {
  std::fputs(fmt::format("velko-fx-render: {}\n{}", message, kUsage).c_str(), stderr);
  std::exit(2);
}

double parse_number(std::string_view option, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The whole text must be a number: "12x" stops at the x and an empty text moves nothing, so both
  // are refused. strtod also takes "1e3", "inf" and "nan", so range checks are left to the caller.
  if (end == text || *end != '\0') usage_error(fmt::format("{} needs a number, not \"{}\"", option, text));
  return value;
}

// Reads the arguments from left to right and exits on the first bad one. Plain options take their
// last given value, while pad settings queue up and are applied later in the same order.
Options parse_options(int argc, char** argv) {
  Options options;
  using Setter = void (EffectParams::*)(float) noexcept;
  // Pairs each option with a setter of the same signature, so one branch below serves the whole
  // table and a new float setting needs just a row here and a usage entry.
  const std::map<std::string_view, Setter> float_settings{
      {"--gain", &EffectParams::set_gain},
      {"--sat", &EffectParams::set_sat},
      {"--pan", &EffectParams::set_pan},
      {"--width", &EffectParams::set_width},
      {"--pitch", &EffectParams::set_pitch},
      {"--hpf", &EffectParams::set_hpf},
      {"--lpf", &EffectParams::set_lpf},
      {"--reverb", &EffectParams::set_reverb},
      {"--duck-amount", &EffectParams::set_duck_amount},
      {"--duck-ratio", &EffectParams::set_duck_ratio},
      {"--duck-threshold", &EffectParams::set_duck_threshold},
      {"--duck-attack", &EffectParams::set_duck_attack},
      {"--duck-release", &EffectParams::set_duck_release},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Moves `i` onto the value so that the loop's own step goes to the next option. Call it once
    // per option, as a second call would swallow another argument.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(fmt::format("{} needs a value", option));
      return argv[++i];
    };
    // Takes effect when reached, so a bad option before it still ends in a usage error, while
    // those after it are not looked at.
    if (option == "--help") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    } else if (const auto setting = float_settings.find(option); setting != float_settings.end()) {
      const float v = static_cast<float>(parse_number(option, value()));
      // The number is parsed now, so a mistake is reported before rendering. Setter and value are
      // captured by copy because both locals are gone when run calls this.
      options.settings.push_back([set = setting->second, v](EffectParams& p) { (p.*set)(v); });
    } else if (option == "--duck-source") {
      const double pad = parse_number(option, value());
      options.settings.push_back([pad](EffectParams& p) {
        // A negative pad clears the source, so --duck-source -1 also undoes the one that
        // --all-stages sets.
        p.set_duck_source(pad < 0 ? std::nullopt
                                  : std::optional(core::saturating_cast<std::size_t>(pad)));
      });
    } else if (option == "--mute") {
      options.settings.push_back([](EffectParams& p) { p.set_muted(true); });
    } else if (option == "--rate") {
      options.rate = core::saturating_cast<std::uint32_t>(parse_number(option, value()));
    } else if (option == "--channels") {
      options.channels = core::saturating_cast<std::uint16_t>(parse_number(option, value()));
    } else if (option == "--seconds") {
      options.seconds = parse_number(option, value());
    } else if (option == "--level") {
      options.level = static_cast<float>(parse_number(option, value()));
    } else if (option == "--tone") {
      options.tone_hz = parse_number(option, value());
    } else if (option == "--signal") {
      const std::string_view kind = value();
      if (kind == "sine") options.signal = Signal::Sine;
      else if (kind == "dc") options.signal = Signal::Dc;
      else if (kind == "impulse") options.signal = Signal::Impulse;
      else if (kind == "noise") options.signal = Signal::Noise;
      else usage_error(fmt::format("unknown signal \"{}\"", kind));
    } else if (option == "--buffer") {
      const std::string_view kind = value();
      if (kind == "arc") options.buffer = BufferKind::Arc;
      else if (kind == "plain") options.buffer = BufferKind::Plain;
      else usage_error(fmt::format("unknown buffer kind \"{}\"", kind));
    } else if (option == "--loop") {
      options.loop = true;
    } else if (option == "--render-seconds") {
      options.render_seconds = parse_number(option, value());
    } else if (option == "--stop-at") {
      options.stop_at = parse_number(option, value());
    } else if (option == "--key-level") {
      options.key_level = static_cast<float>(parse_number(option, value()));
    } else if (option == "--all-stages") {
      options.all_stages = true;
    } else if (option == "--print-params") {
      options.print_params = true;
    } else if (option == "--count-allocations") {
      options.count_allocations = true;
    } else {
      usage_error(fmt::format("unknown option \"{}\"", option));
    }
  }
  // Checked after the loop to cover whichever value came last. A rate or channel count of 0 would
  // otherwise reach the divisions in generate and render.
  if (options.rate == 0) usage_error("--rate must be at least 1");
  if (options.channels == 0) usage_error("--channels must be at least 1");
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too. Zero is accepted and gives an empty signal.
  if (!(options.seconds >= 0.0)) usage_error("--seconds must not be negative");
  return options;
}

// Builds the whole signal up front as interleaved samples, so making it costs nothing while the
// chain is pulled. At 44100 Hz and two channels, 0.1 s becomes 4410 frames or 8820 samples.
std::vector<float> generate(const Options& options) {
  const std::size_t frames = core::saturating_round<std::size_t>(options.seconds * options.rate);
  std::vector<float> samples;
  samples.reserve(frames * options.channels);
  // The fixed seed makes noise renders repeatable from run to run.
  std::mt19937 random(1);
  std::uniform_real_distribution<float> noise(-options.level, options.level);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::uint16_t channel = 0; channel < options.channels; ++channel) {
      switch (options.signal) {
        case Signal::Sine:
          // The angle comes from the frame number in double precision, so no error builds up over
          // long signals, and the channels carry the same value.
          samples.push_back(options.level *
                            static_cast<float>(std::sin(2.0 * std::numbers::pi * options.tone_hz *
                                                        static_cast<double>(frame) / options.rate)));
          break;
        case Signal::Dc:
          samples.push_back(options.level);
          break;
        case Signal::Impulse:
          // The whole first frame carries the impulse, one sample in each channel.
          samples.push_back(frame == 0 ? options.level : 0.0f);
          break;
        case Signal::Noise:
          // Drawn for each sample, so the channels differ, unlike in the other signals.
          samples.push_back(noise(random));
          break;
      }
    }
  }
  return samples;
}

// Shortest text that reads back as the same float, whole values with ".0".
std::string number(float value) {
  std::string text = fmt::format("{}", value);
  // A point, an exponent, "nan" or "inf" marks text that needs no suffix: 200 becomes 200.0, while
  // 0.5 and 1e+20 stay as they are.
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

// Reads back through the getters, so the output shows what the setters stored and not what was
// typed.
void print_params(const EffectParams& p) {
  const std::optional<std::size_t> source = p.duck_source();
  fmt::print("gain={}\nsat={}\npan={}\nwidth={}\npitch={}\nhpf={}\nlpf={}\nreverb={}\n",
             number(p.gain()), number(p.sat()), number(p.pan()), number(p.width()),
             number(p.pitch()), number(p.hpf()), number(p.lpf()), number(p.reverb()));
  fmt::print("duck_source={}\nduck_amount={}\nduck_ratio={}\nduck_threshold={}\n",
             source ? fmt::format("{}", *source) : std::string("none"), number(p.duck_amount()),
             number(p.duck_ratio()), number(p.duck_threshold()));
  fmt::print("duck_attack={}\nduck_release={}\nmuted={}\n", number(p.duck_attack()),
             number(p.duck_release()), p.muted() ? "yes" : "no");
}

// What a render observed, sample by sample.
struct Facts {
  // Counts single samples, not frames: one second of 44.1 kHz stereo is 88200.
  std::size_t samples = 0;
  bool ended = false;
  std::optional<float> first;
  // Stays empty when the fade never reaches Playing, which is printed as "none".
  std::optional<std::size_t> full_level_frame;
  float peak = 0.0f;
  std::size_t non_finite = 0;
  std::size_t fading = 0;    // samples pulled in the fade-out
  std::size_t lone = 0;      // the 0.0 at the change to the silent tail
  std::size_t silent = 0;    // samples of the silent tail
  std::size_t allocations = 0;
};

// Pulls the chain until it ends or the limit is reached, raising the stop flag on the way if
// asked. It is a template because the chain's type depends on the buffer it was assembled from.
template <typename Chain>
Facts render(Chain& chain, const Options& options, audio::effects::StopFlag& stop) {
  const std::uint16_t channels = chain.channels();
  // The extra 10 seconds let the chain end by itself after the signal. A loop is cut at twice the
  // signal's length instead.
  const double render_seconds =
      options.render_seconds.value_or(options.loop ? options.seconds * 2.0 : options.seconds + 10.0);
  // Rounded to whole frames before multiplying by the channels, so the limit cannot fall in the
  // middle of a frame.
  const std::size_t limit = core::saturating_round<std::size_t>(render_seconds * options.rate) * channels;
  // Also a sample index on a frame boundary: 0.5 s at 44100 Hz in stereo is 22050 frames, so
  // sample 44100.
  const std::optional<std::size_t> stop_sample =
      options.stop_at ? std::optional(core::saturating_round<std::size_t>(*options.stop_at * options.rate) *
                                      channels)
                      : std::nullopt;
  // Reaches two layers down to the stage that reports the fade phase. This depends on the nesting
  // that assemble_pad_chain builds, so a stage added outside it needs another inner().
  const auto& fade = chain.inner().inner();

  Facts facts;
  std::optional<test_support::AllocationCounter> counter;
  // Created right before the loop and disarmed right after it, so neither building the chain nor
  // printing is counted. Code added in between would be.
  if (options.count_allocations) counter.emplace();
  bool stopped = false;
  while (facts.samples < limit) {
    // Tested before the pull, so the sample with index `stop_sample` is the first one pulled with
    // the flag raised. `stopped` keeps the store from repeating.
    if (stop_sample && !stopped && facts.samples >= *stop_sample) {
      // The flag is stored on the same thread that pulls, so relaxed order is enough.
      stop->store(true, std::memory_order_relaxed);
      stopped = true;
    }
    // Read on both sides of the pull, because only the pair shows on which sample the phase
    // changed.
    const FadePhase before = fade.phase();
    float sample;
    // A false return means the end; `sample` then holds nothing to use and is not counted.
    if (!chain.pull(sample)) {
      facts.ended = true;
      break;
    }
    const FadePhase after = fade.phase();
    if (!facts.first) facts.first = sample;
    if (!std::isfinite(sample)) ++facts.non_finite;
    // The order of the arguments matters: std::max returns the first when the comparison is false,
    // so a NaN leaves the peak alone. An infinity does become the peak.
    facts.peak = std::max(facts.peak, std::fabs(sample));
    if (after == FadePhase::Playing && !facts.full_level_frame) {
      // `samples` has not been raised yet, so it is this sample's index from 0; in stereo, sample
      // 9 belongs to frame 4.
      facts.full_level_frame = facts.samples / channels;
    }
    if (after == FadePhase::FadeOut) ++facts.fading;
    // The conditional picks which counter to raise. The sample that moves the phase from FadeOut
    // to SilentTail goes to `lone`, and those that follow go to `silent`.
    if (after == FadePhase::SilentTail) ++(before == FadePhase::FadeOut ? facts.lone : facts.silent);
    ++facts.samples;
  }
  if (counter) facts.allocations = counter->disarm();
  return facts;
}

// Assembles the chain around the given source, renders it and prints the facts. `params` and
// `meters` belong to run and so outlive the chain, and both are read again after the render.
template <typename Buffer>
int render_and_report(Buffer buffer, const Options& options, const EffectParams& params,
                      audio::metering::SharedMeters& meters) {
  // Shared between the chain, which receives it here, and render, which raises it at --stop-at.
  audio::effects::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  auto chain = audio::effects::assemble_pad_chain(params, std::move(buffer), meters,
                                                  meters.cell(kPad), stop);
  const Facts facts = render(chain, options, stop);
  fmt::print("samples={}\n", facts.samples);
  fmt::print("ended={}\n", facts.ended ? "yes" : "no");
  // + 0.0f prints a negative zero as 0.000000.
  fmt::print("first={:.6f}\n", facts.first.value_or(0.0f) + 0.0f);
  if (facts.full_level_frame) {
    fmt::print("full_level_frame={}\n", *facts.full_level_frame);
  } else {
    fmt::print("full_level_frame=none\n");
  }
  fmt::print("peak={:.6f}\n", facts.peak);
  fmt::print("non_finite={}\n", facts.non_finite);
  if (options.stop_at) {
    // The three counts are the fade-out, the sample at the change and the silent tail, in the
    // order they occur.
    fmt::print("after_stop={}+{}+{} ended={}\n", facts.fading, facts.lone, facts.silent,
               facts.ended ? "yes" : "no");
  }
  // The chain still exists here, so this is the level that rendering left behind, not one changed
  // by its destruction.
  fmt::print("meter_after_end={:.6f}\n", meters.level(kPad));
  fmt::print("duck_reduction={:.4f}\n", params.duck_reduction());
  if (options.count_allocations) fmt::print("allocations_while_playing={}\n", facts.allocations);
  // Success means that the render ran. Non-finite samples or a chain that did not end are just
  // reported, so a script has to read the lines.
  return 0;
}

int run(const Options& options) {
  EffectParams params;
  audio::metering::SharedMeters meters;
  // The presets go in before the separate settings, so --reverb 0 wins over --all-stages wherever
  // it stands on the command line.
  if (options.all_stages) {
    params.set_sat(0.5f);
    params.set_duck_source(1);
    params.set_pan(0.3f);
    params.set_width(0.5f);
    params.set_pitch(0.1f);
    params.set_hpf(200.0f);
    params.set_lpf(5000.0f);
    params.set_reverb(0.5f);
    // The ducking key: no other pad plays here, so the level of pad 1 has to be set by hand.
    meters.set_level(1, 0.5f);
  }
  for (const auto& setting : options.settings) setting(params);
  // Looks up the source after the settings ran, so the key level goes to the pad finally chosen.
  // With --all-stages and a key level of 0 this is skipped, which keeps the 0.5 set above.
  if (const std::optional<std::size_t> source = params.duck_source();
      source && (options.key_level != 0.0f || !options.all_stages)) {
    meters.set_level(*source, options.key_level);
  }
  // Printed before rendering, so these lines come ahead of the facts.
  if (options.print_params) print_params(params);

  std::vector<float> samples = generate(options);
  // Each of the four cases has its own buffer type, hence a separate call and template instance
  // for each instead of one shared variable.
  if (options.buffer == BufferKind::Plain) {
    audio::effects::SamplesBuffer buffer(options.channels, options.rate, std::move(samples));
    if (options.loop) return render_and_report(audio::effects::Repeating(std::move(buffer)), options, params, meters);
    return render_and_report(std::move(buffer), options, params, meters);
  }
  // The vector is moved into shared constant storage, so the samples are not copied on the way.
  audio::player::ArcSamplesBuffer buffer(
      options.channels, options.rate, std::make_shared<const std::vector<float>>(std::move(samples)));
  if (options.loop) return render_and_report(audio::effects::Repeating(std::move(buffer)), options, params, meters);
  return render_and_report(std::move(buffer), options, params, meters);
}

}  // namespace

int main(int argc, char** argv) { return run(parse_options(argc, argv)); }
