// velko-audio-check: checks the audio output on this machine through the
// program's own output player.
//
//   velko-audio-check --list [--host H]
//       prints one "output_device=NAME" line per output device of the host.
//   velko-audio-check [--pad N] [--tone HZ] [--amp A] [--seconds S] [--gain G]
//                     [--mute] [--monitor] [--fx PRESET] [--device NAME] [--host H]
//       plays a generated mono sine on pad N (default 0; 440 Hz, 0.3, 2 s),
//       with --fx through the performance effect PRESET on the master bus
//       (triggered at once as a binding made from the preset would, at 120
//       BPM), and prints, one key=value group a
//       line:
//         rate=R channels=C      the output stream's format
//         frames=F               the session clock's advance while it played
//         stalls=S errors=E      from the audio health poll
//         monitor_rms=X          with --monitor: the level of the default
//                                input (a sink's monitor) while it played
//         pad_meter_max=X        the pad meter's highest reading
//         fx_active=ID,...       with --fx: the running effects of the last
//                                status the master bus sent
//   H is auto, alsa or jack. Warnings and errors are logged to stderr; more
//   with --log LEVEL (error, warn, info, debug, trace).
//
// Exit status: 0 played, 1 the player or the monitor could not be opened,
// 2 usage.
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/engine/portaudio_backend.hpp"
#include "audio/player/output_player.hpp"
#include "logging/log.hpp"
#include "perform_fx/transport.hpp"
#include "settings/config.hpp"
#include "stderr_logging.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Printed after the specific message on a usage error, so it has to be kept in step with the
// branches of parse_options by hand.
constexpr std::string_view kUsageText =
    "usage: velko-audio-check --list [--host auto|alsa|jack]\n"
    "       velko-audio-check [--pad N] [--tone HZ] [--amp A] [--seconds S] [--gain G] [--mute]\n"
    "                         [--monitor] [--fx PRESET] [--device NAME] [--host auto|alsa|jack]\n"
    "                         [--log LEVEL]\n";

// Every field has a default, so an empty command line plays the tone. An empty gain leaves the
// pad's gain as the player set it, while mute is applied in either state. An empty device is
// handed on to the player as no name.
struct Options {
  bool list = false;
  std::size_t pad = 0;
  double tone_hz = 440.0;
  float amp = 0.3f;
  double seconds = 2.0;
  std::optional<float> gain;
  bool mute = false;
  bool monitor = false;
  std::optional<perform_fx::PresetId> fx;
  std::optional<std::string> device;
  settings::AudioHostChoice host = settings::AudioHostChoice::Auto;
  logging::Level log_level = logging::Level::Warn;
};

// Parses the whole text or nothing: "3" gives 3, while "3x", an empty text or a value out of T's
// range gives nullopt. std::from_chars skips no leading blanks and takes no plus sign, and for an
// unsigned T it also refuses a minus sign.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check is what refuses trailing characters, since from_chars itself succeeds on the
  // leading "3" of "3x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<settings::AudioHostChoice> parse_host(std::string_view text) {
  for (std::size_t i = 0; i < settings::kAudioHostChoiceNames.size(); ++i) {
    // The index becomes the enum value, so the names must stand in the same order as the
    // enumerators of AudioHostChoice.
    if (settings::kAudioHostChoiceNames[i] == text) return static_cast<settings::AudioHostChoice>(i);
  }
  return std::nullopt;
}

// The options, or a message for the usage error.
std::variant<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Consumes the next argument by moving the loop's own index, so it may be called once per
    // option at most. At the end of the line it yields nullopt, which passes through and_then and
    // ends in the same message as a malformed value.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    // Names the option in the message: arg was bound before value() moved the index, so "--pad 12"
    // reports "--pad needs a pad from 0 to 9".
    const auto bad = [&](std::string_view what) { return fmt::format("{} needs {}", arg, what); };
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--mute") {
      options.mute = true;
    } else if (arg == "--monitor") {
      options.monitor = true;
    } else if (arg == "--fx") {
      const auto id = value().and_then(perform_fx::PresetId::from);
      if (!id) return bad("a preset id of at most 63 bytes");
      options.fx = *id;
    } else if (arg == "--pad") {
      const auto pad = value().and_then(parse_number<std::size_t>);
      // The type is unsigned, so "-1" already fails in parse_number and only the upper bound is
      // tested here.
      if (!pad || *pad > 9) return bad("a pad from 0 to 9");
      options.pad = *pad;
    } else if (arg == "--tone") {
      const auto hz = value().and_then(parse_number<double>);
      // Written as a negated comparison because from_chars accepts "nan": every comparison with
      // NaN is false, so the negation refuses it. The --amp and --seconds checks work the same
      // way.
      if (!hz || !(*hz > 0.0)) return bad("a frequency in Hz");
      options.tone_hz = *hz;
    } else if (arg == "--amp") {
      const auto amp = value().and_then(parse_number<float>);
      if (!amp || !(*amp >= 0.0f && *amp <= 1.0f)) return bad("an amplitude from 0 to 1");
      options.amp = *amp;
    } else if (arg == "--seconds") {
      const auto seconds = value().and_then(parse_number<double>);
      // The whole tone is held in memory, so this bound also limits its size: 600 s at 48000 Hz is
      // 28.8 million floats, about 115 MB.
      if (!seconds || !(*seconds > 0.0 && *seconds <= 600.0)) return bad("a duration in seconds");
      options.seconds = *seconds;
    } else if (arg == "--gain") {
      const auto gain = value().and_then(parse_number<float>);
      // "inf" and "nan" parse as floats and have to be refused separately.
      if (!gain || !std::isfinite(*gain)) return bad("a gain factor");
      options.gain = *gain;
    } else if (arg == "--device") {
      const auto device = value();
      if (!device) return bad("a device name");
      options.device = std::string(*device);
    } else if (arg == "--host") {
      const auto host = value().and_then(parse_host);
      if (!host) return bad("auto, alsa or jack");
      options.host = *host;
    } else if (arg == "--log") {
      const auto level = value().and_then(logging::parse_level);
      if (!level) return bad("a level");
      options.log_level = *level;
    } else {
      return fmt::format("unknown argument {}", arg);
    }
  }
  return options;
}

// Prints the device names of one host. The steps depend on each other: the hosts present decide
// which host the option resolves to, and that host is selected before its devices are read. Each
// failure goes to stderr, so stdout holds device lines only.
int list_devices(const Options& options) {
  auto backend = audio::engine::PortAudioBackend::create();
  if (!backend) {
    fmt::print(stderr, "velko-audio-check: {}\n", backend.error().full_message());
    return kFailed;
  }
  const auto host = settings::platform_host(options.host, (*backend)->present_hosts());
  if (auto used = (*backend)->use_host(host); !used) {
    fmt::print(stderr, "velko-audio-check: {}\n", used.error().full_message());
    return kFailed;
  }
  auto devices = (*backend)->output_devices();
  if (!devices) {
    fmt::print(stderr, "velko-audio-check: {}\n", devices.error().full_message());
    return kFailed;
  }
  for (const audio::engine::OutputDevice& device : *devices) fmt::print("output_device={}\n", device.name);
  return 0;
}

// Records the default input device (the sink's monitor, where one is the
// default source) into a buffer reserved up front.
class Monitor {
 public:
  // Opens and starts the capture, or returns null with the reason in error. The recording runs
  // from here on, before the tone starts, so callers note frames() as their starting point.
  static std::unique_ptr<Monitor> open(double seconds, std::string& error) {
    // PortAudio has to be initialised before any device query, so the library handle is acquired
    // first and then moved into the monitor, which keeps it as long as the stream exists.
    auto library = audio::engine::PortAudioLibrary::acquire();
    if (!library) {
      error = library.error().full_message();
      return nullptr;
    }
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxInputChannels <= 0) {
      error = "No default input device to monitor";
      return nullptr;
    }
    std::unique_ptr<Monitor> monitor(new Monitor(std::move(*library)));
    // One or two channels are recorded, whatever larger number the device offers.
    monitor->channels_ = std::min(info->maxInputChannels, 2);
    monitor->rate_ = info->defaultSampleRate;
    // Sized once, before the stream starts, because the callback must neither allocate nor move
    // the buffer. With 2 s at 48000 Hz in stereo this is 4 * 48000 * 2 = 384000 samples, zeroed by
    // resize.
    monitor->samples_.resize(static_cast<std::size_t>((seconds + 2.0) * monitor->rate_) *
                             static_cast<std::size_t>(monitor->channels_));
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = monitor->channels_;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    // The callback gets the raw Monitor pointer, so the object must stay at one address while the
    // stream is open; returning the unique_ptr moves only the pointer.
    PaError result = Pa_OpenStream(&monitor->stream_, &parameters, nullptr, monitor->rate_,
                                   paFramesPerBufferUnspecified, paNoFlag, &Monitor::on_input, monitor.get());
    if (result == paNoError) result = Pa_StartStream(monitor->stream_);
    // Returning here destroys the monitor, and its destructor closes a stream that was opened but
    // did not start.
    if (result != paNoError) {
      error = fmt::format("Failed to open the monitor input: {}", Pa_GetErrorText(result));
      return nullptr;
    }
    return monitor;
  }

  // The stream is closed in the destructor's body, before any member goes away, so the callback
  // can no longer touch samples_ and library_ still exists for these calls.
  ~Monitor() {
    if (stream_ != nullptr) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
  }

  // Input frames recorded so far.
  std::size_t frames() const { return written_.load(std::memory_order_acquire) / channels_; }
  double rate() const { return rate_; }

  // The RMS of the recorded frames [from, to).
  double rms(std::size_t from, std::size_t to) const {
    to = std::min(to, frames());
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from * channels_; i < to * channels_; ++i) sum += double(samples_[i]) * samples_[i];
    return std::sqrt(sum / static_cast<double>((to - from) * channels_));
  }

 private:
  explicit Monitor(audio::engine::PortAudioLibrary library) : library_(std::move(library)) {}

  // Runs on PortAudio's callback thread, so it only copies and updates one counter, without locks
  // or allocation.
  static int on_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<Monitor*>(user);
    // A relaxed load is enough because this callback is the only writer of the counter.
    const std::size_t written = self->written_.load(std::memory_order_relaxed);
    // Limits the copy to the space left. Once the buffer is full the count is 0 and further input
    // is dropped, while the stream keeps running.
    const std::size_t count =
        std::min<std::size_t>(frames * self->channels_, self->samples_.size() - written);
    // Without input data the count still advances over the zeros from resize, so the gap is
    // recorded as silence and later frames keep their place in time.
    if (input != nullptr) {
      const float* in = static_cast<const float*>(input);
      std::copy(in, in + count, self->samples_.begin() + static_cast<std::ptrdiff_t>(written));
    }
    self->written_.store(written + count, std::memory_order_release);
    return paContinue;
  }

  audio::engine::PortAudioLibrary library_;
  PaStream* stream_ = nullptr;
  int channels_ = 1;
  double rate_ = 44'100.0;
  std::vector<float> samples_;
  // Counts samples, not frames: 960 in stereo are 480 frames. It is the only member shared with
  // the callback that changes after the stream starts.
  std::atomic<std::size_t> written_{0};
};

// Each sample's phase is computed from its index in double precision, so no rounding error builds
// up over a long tone. At 1000 Hz and 48000 frames a second, frame 12 is a quarter period, and the
// sample equals amp.
audio::player::SharedSamples tone(double hz, float amp, double seconds, std::uint32_t rate) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    samples[f] =
        amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Runs one measurement: open the optional monitor and the player, let the output settle, note the
// counters, start the pad, poll until the time is up, then print the differences. The monitor is
// declared before the player and so outlives it.
int play(const Options& options) {
  std::unique_ptr<Monitor> monitor;
  if (options.monitor) {
    std::string error;
    monitor = Monitor::open(options.seconds, error);
    if (!monitor) {
      fmt::print(stderr, "velko-audio-check: {}\n", error);
      return kFailed;
    }
  }
  auto created = audio::player::OutputPlayer::create(options.device, options.host);
  if (!created) {
    fmt::print(stderr, "velko-audio-check: Failed to initialize audio player: {}\n",
               created.error().full_message());
    return kFailed;
  }
  audio::player::OutputPlayer& player = **created;
  const audio::engine::StreamConfig& config = player.stream_config();
  fmt::print("rate={} channels={}\n", config.sample_rate, config.channels);
  // A redirected stdout is buffered in blocks, so without the flush the format line would not
  // reach a reader before the tone has ended.
  std::fflush(stdout);

  if (options.gain) player.set_pad_gain(options.pad, *options.gain);
  player.set_pad_muted(options.pad, options.mute);
  const audio::player::SessionClock clock = player.session_clock();
  // Generated at the stream's own rate, which is also the rate given to play_pad below, so the
  // pitch and the length match the options.
  const auto samples = tone(options.tone_hz, options.amp, options.seconds, config.sample_rate);

  // A device fills its buffer when it starts, faster than it plays; the
  // count starts once that is over.
  const auto settle_deadline = Clock::now() + 2s;
  // Waits until a fifth of a second has been played, 9600 frames at 48000 Hz. The deadline keeps
  // an output whose clock does not advance from blocking the program.
  while (clock.played_frames->load() < config.sample_rate / 5 && Clock::now() < settle_deadline) {
    std::this_thread::sleep_for(5ms);
  }

  std::optional<perform_fx::FxStatusReceiver> fx_status;
  if (options.fx) {
    // The receiver is taken before the trigger is sent, and the polling loop then reads the
    // statuses that follow.
    fx_status = player.fx_status_receiver();
    if (!player.fx_command_sender().send(
            perform_fx::default_trigger(*options.fx, perform_fx::TransportSnapshot{.sample_rate = config.sample_rate}))) {
      fmt::print(stderr, "velko-audio-check: Failed to send FX Trigger command\n");
      return kFailed;
    }
  }
  std::optional<perform_fx::FxStatus> last_status;

  // Baselines for the results: both counters have been running since their streams opened, so the
  // settling time has to be subtracted.
  const std::size_t monitor_start = monitor ? monitor->frames() : 0;
  const std::uint64_t frames_before = clock.played_frames->load();
  // The clock is read before play_pad, so the time that call takes counts as part of the measured
  // duration.
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  if (auto played = player.play_pad(options.pad, "velko-audio-check tone", 1, config.sample_rate, samples,
                                    false, std::nullopt);
      !played) {
    fmt::print(stderr, "velko-audio-check: {}\n", played.error().full_message());
    return kFailed;
  }

  // Polled like the program's interface tick.
  audio::player::AudioHealth health;
  float meter_max = 0.0f;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    // The last sleep is cut to the time left, so the loop ends close to the deadline rather than
    // up to 33 ms after it. Each sleep is followed by a poll, so the loop's last readings fall at
    // the end of the tone.
    std::this_thread::sleep_for(std::min<Clock::duration>(33ms, end - now));
    health = player.poll_audio_health();
    meter_max = std::max(meter_max, player.pad_amplitude(options.pad));
    if (fx_status) {
      while (auto record = fx_status->statuses.try_recv()) last_status = perform_fx::to_status(*record);
    }
  }
  const std::uint64_t frames = clock.played_frames->load() - frames_before;
  // Each poll replaces the health record, so the printed counts are those of this last one.
  health = player.poll_audio_health();

  fmt::print("frames={}\n", frames);
  fmt::print("stalls={} errors={}\n", health.stall_count, health.stream_error_count);
  if (monitor) {
    // The middle half of the tone, well clear of the output's latency.
    const double rate = monitor->rate();
    // With a 2 s tone and a 48000 Hz input this is the range from 24000 to 72000 frames after
    // monitor_start.
    const auto from = monitor_start + static_cast<std::size_t>(options.seconds * 0.25 * rate);
    const auto to = monitor_start + static_cast<std::size_t>(options.seconds * 0.75 * rate);
    fmt::print("monitor_rms={:.4f}\n", monitor->rms(from, to));
  }
  fmt::print("pad_meter_max={:.4f}\n", meter_max);
  if (options.fx) {
    std::string active;
    // last_status holds the newest status drained by the loop. If none arrived, the empty vector
    // stands in and the line reads "fx_active=" with nothing after it. The conditional yields a
    // temporary vector, which the range-for keeps alive for the whole loop.
    for (const perform_fx::ActiveFxStatus& effect : last_status ? last_status->active : std::vector<perform_fx::ActiveFxStatus>{}) {
      active += (active.empty() ? "" : ",") + effect.preset_id;
    }
    fmt::print("fx_active={}\n", active);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    fmt::print(stderr, "velko-audio-check: {}\n{}", *message, kUsageText);
    return kUsage;
  }
  const Options& options = std::get<Options>(parsed);
  // Has to be a named object: a temporary would be destroyed at the end of this line, before
  // anything had run. It lives until the chosen action returns.
  const tools::StderrLogging logging_to_stderr(logging::Filter::at_level(options.log_level));
  // --list takes precedence, and the playing options given with it are then ignored.
  return options.list ? list_devices(options) : play(options);
}
