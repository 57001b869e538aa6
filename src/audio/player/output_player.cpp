/*
 * Opens an output stream and keeps one preview voice and a set of pad voices playing on it.
 * create() builds the player, then open() picks host and device, opens the stream and builds the
 * graph. Voices join an inner mixer, whose mix runs through the master effects into an output
 * mixer that the render callback pulls. Playing a sound means choosing a region of samples,
 * wrapping it in sources and handing it to start_voice(). Parameters, meters, stop flags and
 * counters are shared with the render side, so the main thread steers running voices through them.
 * Playing, querying and setting calls also reap first.
 */
#include "audio/player/output_player.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "audio/capture/capture_source.hpp"
#include "audio/effects/master_fx.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/engine/convert.hpp"
#include "audio/engine/portaudio_backend.hpp"
#include "audio/engine/silence.hpp"
#include "core/path.hpp"
#include "logging/log.hpp"

namespace audio::player {
namespace {

constexpr logging::Logger kLog{"velko_sampler::audio::player"};

// Both numbers end up as divisors, so a zero in either is refused before a voice is built.
bool valid_format(std::uint16_t channels, std::uint32_t sample_rate) {
  return channels != 0 && sample_rate != 0;
}

core::Error bad_format(std::uint16_t channels, std::uint32_t sample_rate) {
  return core::Error(fmt::format("Cannot play audio with {} channels at {} Hz", channels, sample_rate));
}

std::span<const float> view(const SharedSamples& samples) {
  if (!samples) return {};
  return std::span<const float>(*samples);
}

// A buffer of the player's own holding the samples that `region` plays.
ArcSamplesBuffer copy_of(ArcSamplesBuffer region) {
  // The region comes in by value, so reading it to its end moves only this copy's position. The
  // new vector is as long as the trimmed region, not the whole sample.
  auto copy = std::make_shared<std::vector<float>>(region.size());
  region.process(*copy);
  return ArcSamplesBuffer(region.channels(), region.sample_rate(), std::move(copy));
}

// Puts a bare buffer, or its repeating form, behind the Source interface without any effects,
// which is all the preview needs.
template <typename Buffer>
std::unique_ptr<engine::Source> plain_source(Buffer buffer) {
  return std::make_unique<engine::StageSource<Buffer>>(std::move(buffer));
}

}  // namespace

core::Result<std::unique_ptr<OutputPlayer>> OutputPlayer::create(std::optional<std::string> device_name,
                                                                 settings::AudioHostChoice host) {
  core::Result<std::unique_ptr<engine::PortAudioBackend>> backend = engine::PortAudioBackend::create();
  if (!backend) return core::fail(std::move(backend).error());
  return create(std::move(*backend), std::move(device_name), host);
}

// Takes any backend and clock, and the overload above ends up here with PortAudio. A null clock
// means the system clock.
core::Result<std::unique_ptr<OutputPlayer>> OutputPlayer::create(
    std::unique_ptr<engine::AudioBackend> backend, std::optional<std::string> device_name,
    settings::AudioHostChoice host, std::shared_ptr<const core::Clock> clock) {
  if (!clock) clock = std::make_shared<core::SystemClock>();
  std::unique_ptr<OutputPlayer> player(new OutputPlayer(std::move(backend), std::move(clock)));
  // When opening fails the half-built player is destroyed on return, so a caller only ever
  // receives one that has a stream and a graph. Methods such as poll_audio_health() use stream_
  // without checking because of this.
  core::Result<void> opened = player->open(device_name, host);
  if (!opened) return core::fail(std::move(opened).error());
  return player;
}

// Makes only the parts that need no device. stream_errors_ has to be declared before
// render_context_, because members are initialised in declaration order and the context is given
// the same error counter that the health poll reads.
OutputPlayer::OutputPlayer(std::unique_ptr<engine::AudioBackend> backend,
                           std::shared_ptr<const core::Clock> clock)
    : clock_(std::move(clock)),
      backend_(std::move(backend)),
      reaper_(std::make_unique<engine::Reaper>()),
      stream_errors_(std::make_shared<StreamErrors>()),
      render_context_(std::make_unique<RenderContext>(stream_errors_)),
      played_frames_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      any_pad_sounding_(std::make_shared<std::atomic<bool>>(false)) {}

OutputPlayer::~OutputPlayer() {
  // The stream first: once it is closed no callback runs.
  stream_.reset();
  // Then the whole graph, here on the main thread: chains free their
  // buffers, capture taps send what they hold.
  render_context_.reset();
  // Comes after the graph is gone, so that anything its teardown left with the reaper is freed as
  // well.
  reaper_->reap();
  // The voice handles, paths, parameters, slots, counters and channel ends
  // follow as members; none of them reaches the render thread any more.
}

// The order matters: the host is set before devices are asked for, and the graph is built last
// because it takes its channels and rate from the configuration that opened.
core::Result<void> OutputPlayer::open(const std::optional<std::string>& device_name,
                                      settings::AudioHostChoice host) {
  kLog.info("Audio host: {}", settings::label(host));
  const settings::AudioHostChoice resolved = settings::platform_host(host, backend_->present_hosts());
  if (core::Result<void> used = backend_->use_host(resolved); !used) {
    return core::fail(std::move(used).error().context("Failed to use the audio host"));
  }

  // Both device lists serve the log only. A failure to read them is passed over and does not stop
  // the player from opening.
  if (core::Result<std::vector<engine::OutputDevice>> outputs = backend_->output_devices()) {
    std::vector<std::string> names;
    for (const engine::OutputDevice& device : *outputs) names.push_back(device.name);
    kLog.info("Output devices: {}", fmt::join(names, ", "));
  }
  if (core::Result<std::vector<std::string>> all = backend_->device_names()) {
    kLog.info("All devices: {}", fmt::join(*all, ", "));
  }

  core::Result<engine::OutputDevice> device = choose_device(device_name);
  if (!device) return core::fail(std::move(device).error());
  if (core::Result<void> opened = open_stream(*device); !opened) return opened;
  build_graph();
  return {};
}

// A wanted device that is missing is not an error: it is logged and tracked, and the system
// default is used. Only the lack of a default device fails.
core::Result<engine::OutputDevice> OutputPlayer::choose_device(
    const std::optional<std::string>& device_name) {
  if (device_name) {
    // When the list cannot be read, the name counts as not found and the default is used as well.
    if (core::Result<std::vector<engine::OutputDevice>> outputs = backend_->output_devices()) {
      // Byte for byte: "PULSE" is not "pulse".
      const auto found = std::ranges::find(*outputs, *device_name, &engine::OutputDevice::name);
      if (found != outputs->end()) {
        kLog.info("Audio output: {}", found->name);
        return *found;
      }
    }
    kLog.warn("Output device '{}' not found, using default", *device_name);
    analytics::service::track(analytics::event::AnalyticsEvent("output_device_not_found")
                                  .prop("device_name", *device_name)
                                  .with_context());
  }
  kLog.info("Audio output: system default");
  std::optional<engine::OutputDevice> device = backend_->default_output_device();
  if (!device) return core::fail("No default output device available");
  return *device;
}

// Tries the device's default configuration first and the others only after it failed, stopping at
// the first one that opens.
core::Result<void> OutputPlayer::open_stream(const engine::OutputDevice& device) {
  core::Result<engine::StreamConfig> default_config = backend_->default_output_config(device);
  if (!default_config) {
    return core::fail(
        std::move(default_config).error().context("Failed to get the default output configuration"));
  }
  std::vector<engine::StreamConfig> configs{*default_config};
  std::optional<core::Error> last_error;
  // Goes by index and reads the size anew each round, because the first failure appends to the
  // vector; iterators could be left dangling by that.
  for (std::size_t i = 0; i < configs.size(); ++i) {
    // The stream is opened over this context, so it has to be prepared for the same configuration
    // before each attempt.
    render_context_->prepare(configs[i]);
    core::Result<std::unique_ptr<engine::OutputStream>> stream =
        backend_->open_output_stream(device, configs[i], *render_context_);
    if (stream) {
      // Stored together: config_ is the format that the stream really runs at, and build_graph()
      // and the capture conversion rely on it.
      stream_ = std::move(*stream);
      config_ = configs[i];
      return {};
    }
    kLog.debug("Output configuration {} did not open: {}", engine::describe(configs[i]),
               stream.error().full_message());
    last_error = std::move(stream).error();
    // The other configurations are asked for only when the default fails.
    if (i == 0) {
      for (const engine::StreamConfig& other : backend_->other_output_configs(device)) {
        // Skips configurations already in the list, so the failed default is not tried twice:
        // default A with others A, B and C makes three attempts in all.
        if (std::ranges::find(configs, other) == configs.end()) configs.push_back(other);
      }
    }
  }
  // last_error is set here, since the list starts with one entry and every failed attempt records
  // its error. The caller sees the error of the last attempt.
  return core::fail(last_error->context("Failed to open the output stream"));
}

// Builds the graph from the inside out and hands it to the render context only when it is
// complete. Needs config_ from open_stream().
void OutputPlayer::build_graph() {
  const std::uint16_t channels = config_.channels;
  const std::uint32_t rate = config_.sample_rate;

  // Each call returns a pair: the mixer handle, through which voices are added, and the mix, which
  // is the source that is pulled.
  auto [output_mixer, output_mix] = engine::Mixer::create(channels, rate, *reaper_);
  auto [inner_mixer, inner_mix] = engine::Mixer::create(channels, rate, *reaper_);
  // Gives the inner mix a source of its own before any preview or pad joins.
  inner_mixer.add(std::make_unique<engine::SilentSource>(channels, rate));

  // Two channels cross between the threads. The command receiver and status sender go into the
  // graph with the master effects; the opposite ends stay here and are given out by
  // fx_command_sender() and fx_status_receiver().
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  output_mixer.add(std::make_unique<effects::PerformFxMasterSource>(
      std::move(inner_mix), std::move(fx.command_receiver), std::move(fx.status_sender)));
  fx_command_sender_ = std::move(fx.command_sender);
  fx_status_receiver_ = std::move(fx.status_receiver);

  // The clock voice sits on the output mixer, beside the master effects and not behind them, so
  // the effects do not process it. Its source shares played_frames_, the counter that
  // session_clock() gives out.
  clock_voice_.emplace(output_mixer);
  clock_voice_->append(std::make_unique<PositionTrackingSource>(channels, rate, played_frames_));
  inner_mixer_ = std::move(inner_mixer);

  // From here on the render thread plays the graph.
  render_context_->install(std::move(output_mix));
}

// Adds a voice to the inner mixer, so it passes through the master effects. The source is appended
// before the pause is lifted, so the voice has something to play when it starts. Needs the mixer
// that build_graph() stores.
engine::Voice OutputPlayer::start_voice(std::unique_ptr<engine::Source> source) {
  engine::Voice voice(*inner_mixer_);
  voice.append(std::move(source));
  voice.set_paused(false);
  return voice;
}

// Const so that queries can call it too; the reaper is held by pointer, so a const method may
// still change it.
void OutputPlayer::reap() const { reaper_->reap(); }

// ---- Preview ---------------------------------------------------------------

core::Result<void> OutputPlayer::play_decoded(const decode::DecodedAudio& audio, bool looped,
                                              std::optional<trim::TrimPoints> trim) {
  reap();
  if (!valid_format(audio.channels, audio.sample_rate))
    return core::fail(bad_format(audio.channels, audio.sample_rate));
  // The format was checked first, so a buffer that is refused leaves the running preview alone.
  start_preview(copy_of(played_region(audio.channels, audio.sample_rate, audio.samples, trim)), looped);
  // Set after start_preview(), because that calls stop(), which clears the path.
  preview_path_ = audio.path;
  return {};
}

void OutputPlayer::play_raw(RawAudio audio, bool looped, std::optional<trim::TrimPoints> trim) {
  reap();
  // Refused without an error, and the running preview goes on. On success preview_path_ stays
  // empty, since the stop() inside start_preview() clears it and raw audio has no file.
  if (!valid_format(audio.channels, audio.sample_rate)) return;
  // A fetched preview is tens of megabytes, handed over read-only by the
  // fetch and shared with the preview cache: the voice reads it in place, as
  // pad voices do, since copying it would hold up the interface frame.
  start_preview(played_region(audio.channels, audio.sample_rate, std::move(audio.samples), trim), looped);
}

void OutputPlayer::start_preview(ArcSamplesBuffer region, bool looped) {
  stop();
  // The repeating form wraps the region that is already trimmed, so a loop runs over the trimmed
  // part and not over the whole sample.
  std::unique_ptr<engine::Source> source =
      looped ? plain_source(effects::Repeating(std::move(region))) : plain_source(std::move(region));
  preview_voice_ = start_voice(std::move(source));
}

void OutputPlayer::stop() {
  reap();
  if (preview_voice_) {
    // No fade: the preview ends at its next control point.
    preview_voice_->stop();
    preview_voice_.reset();
  }
  // Runs even without a voice, so calling stop() twice does no more than calling it once.
  preview_path_.reset();
}

bool OutputPlayer::is_playing() const {
  reap();
  return preview_voice_ && preview_voice_->is_sounding();
}

// A preview that ended by itself keeps its voice until stop() or the next preview, which is what
// makes this true. With no preview, or after stop(), both this and is_playing() are false.
bool OutputPlayer::is_finished() const {
  reap();
  return preview_voice_ && !preview_voice_->is_sounding();
}

// Points into the member, so the next stop() or new preview ends its life. The path is still
// reported after the preview has run out.
const std::filesystem::path* OutputPlayer::playing_path() const {
  reap();
  return preview_path_ ? &*preview_path_ : nullptr;
}

std::optional<std::chrono::nanoseconds> OutputPlayer::position() const {
  reap();
  if (!preview_voice_) return std::nullopt;
  return preview_voice_->position();
}

// ---- Pads ------------------------------------------------------------------

core::Result<void> OutputPlayer::play_pad(std::size_t pad, const std::filesystem::path& path,
                                          std::uint16_t channels, std::uint32_t sample_rate,
                                          SharedSamples samples, bool looped,
                                          std::optional<trim::TrimPoints> trim) {
  reap();
  if (pad >= kPadCount) return {};
  // Checked before the toggle and the stop below, so a refused hit leaves the pad's present voice
  // playing.
  if (!valid_format(channels, sample_rate)) return core::fail(bad_format(channels, sample_rate));
  // A second looped hit on the same sample ends the loop.
  if (looped && pad_sounding(pad) && pad_paths_[pad] && core::same_path(*pad_paths_[pad], path)) {
    // Only the file is compared, not the trim: a looped hit with a new trim on the file that is
    // still looping ends the loop too. A hit that is not looped restarts the pad instead.
    stop_pad(pad);
    return {};
  }
  // The old voice fades out while the new one starts.
  stop_pad(pad);

  // The chain is given this copy, yet the setters write to pad_params_ and still steer the
  // sounding chain. Copies of EffectParams therefore have to go on sharing their values.
  effects::EffectParams params = pad_params_[pad];
  metering::MeterCell own_meter = meters_.cell(pad);
  meters_.set_level(pad, 0.0f);
  // A fresh flag for every hit. The old voice may still be fading on its own flag, which
  // stop_pad() has just raised; using that one again would stop the new voice, and lowering it
  // could upset the fade.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  pad_stop_flags_[pad] = stop_flag;

  // The trimmed region is played in place: a hit copies nothing.
  ArcSamplesBuffer buffer = played_region(channels, sample_rate, std::move(samples), trim);
  // Both branches move the buffer, meter cell and flag, which works because only one of them runs.
  // pad_stop_flags_ holds its own share of the flag by now.
  effects::PadChain chain =
      looped ? effects::EffectParams::build_effect_chain(params, effects::Repeating(std::move(buffer)),
                                                         meters_, std::move(own_meter), std::move(stop_flag))
             : effects::EffectParams::build_effect_chain(params, std::move(buffer), meters_,
                                                         std::move(own_meter), std::move(stop_flag));

  std::unique_ptr<engine::Source> source = std::move(chain);
  // The capture tap sits behind the pad's effect chain and before the inner mixer, so it receives
  // the sound with the pad's effects but without the master effects. The chain is first converted
  // to the tap's channel count and the stream's rate.
  if (capture_slots_[pad]) {
    auto stereo = std::make_unique<engine::ConvertedSource>(
        std::move(source), capture::CaptureSource::kChannels, config_.sample_rate);
    source = std::make_unique<capture::CaptureSource>(std::move(stereo), *capture_slots_[pad],
                                                      config_.sample_rate);
  }
  pad_voices_[pad] = start_voice(std::move(source));
  pad_paths_[pad] = path;
  health_.clear(pad);
  return {};
}

void OutputPlayer::stop_pad(std::size_t pad) {
  reap();
  if (pad >= kPadCount) return;
  // The fade stage sees the flag, fades the voice out and ends it; the
  // voice is released to play that fade-out.
  if (effects::StopFlag flag = std::exchange(pad_stop_flags_[pad], nullptr)) {
    // Relaxed order is enough, since the flag announces no other data. The exchange has emptied
    // the slot, so a second stop finds no flag to raise.
    flag->store(true, std::memory_order_relaxed);
  }
  if (pad_voices_[pad]) {
    // Detaching gives up the handle while the voice plays on. With the slot empty, pad_sounding()
    // is false at once although the fade can still be heard.
    std::move(*pad_voices_[pad]).detach();
    pad_voices_[pad].reset();
  }
  pad_paths_[pad].reset();
  meters_.set_level(pad, 0.0f);
  // Without this the next voice could be measured against the old one: old position 10 ms, then a
  // new voice at 20 ms one second later would count as a lag of 990 ms and a stall.
  health_.clear(pad);
  // The pad has no voice any more, so its displayed level and reduction are set to zero here
  // instead of being left at their last values.
  pad_params_[pad].set_duck_reduction(0.0f);
}

// Tests the index before touching the arrays and does not reap, so loops over the pads can call it
// after a single reap().
bool OutputPlayer::pad_sounding(std::size_t pad) const {
  return pad < kPadCount && pad_voices_[pad] && pad_voices_[pad]->is_sounding();
}

bool OutputPlayer::is_pad_playing(std::size_t pad) const {
  reap();
  return pad_sounding(pad);
}

std::optional<std::chrono::nanoseconds> OutputPlayer::pad_position(std::size_t pad) const {
  reap();
  // Asks only for a voice, not whether it still sounds: a pad whose sample has run out keeps its
  // position and path until it is stopped or hit again.
  if (pad >= kPadCount || !pad_voices_[pad]) return std::nullopt;
  return pad_voices_[pad]->position();
}

const std::filesystem::path* OutputPlayer::pad_playing_path(std::size_t pad) const {
  reap();
  if (pad >= kPadCount || !pad_paths_[pad]) return nullptr;
  return &*pad_paths_[pad];
}

float OutputPlayer::pad_amplitude(std::size_t pad) const {
  reap();
  return pad < kPadCount ? meters_.level(pad) : 0.0f;
}

// ---- Setters -----------------------------------------------------------------

template <typename T>
void OutputPlayer::set_param(std::size_t pad, void (effects::EffectParams::*setter)(T) noexcept, T value) {
  // The shared path of all pad setters; values are handed on unchanged, and any limiting is up to
  // EffectParams. T is deduced from both the setter and the value, so their types must match
  // exactly, and the setter must be noexcept.
  reap();
  if (pad < kPadCount) (pad_params_[pad].*setter)(value);
}

void OutputPlayer::set_pad_gain(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_gain, value);
}
void OutputPlayer::set_pad_sat(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_sat, value);
}
void OutputPlayer::set_pad_pan(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_pan, value);
}
void OutputPlayer::set_pad_width(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_width, value);
}
void OutputPlayer::set_pad_pitch(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_pitch, value);
}
void OutputPlayer::set_pad_hpf(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_hpf, value);
}
void OutputPlayer::set_pad_lpf(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_lpf, value);
}
void OutputPlayer::set_pad_reverb(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_reverb, value);
}
void OutputPlayer::set_pad_muted(std::size_t pad, bool muted) {
  set_param(pad, &effects::EffectParams::set_muted, muted);
}
void OutputPlayer::set_pad_duck_source(std::size_t pad, std::optional<std::size_t> source) {
  // T is the whole optional here, so an empty source is passed on as a setting of its own and not
  // skipped.
  set_param(pad, &effects::EffectParams::set_duck_source, source);
}
void OutputPlayer::set_pad_duck_amount(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_duck_amount, value);
}
void OutputPlayer::set_pad_duck_ratio(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_duck_ratio, value);
}
void OutputPlayer::set_pad_duck_threshold(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_duck_threshold, value);
}
void OutputPlayer::set_pad_duck_attack(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_duck_attack, value);
}
void OutputPlayer::set_pad_duck_release(std::size_t pad, float value) {
  set_param(pad, &effects::EffectParams::set_duck_release, value);
}

float OutputPlayer::get_pad_duck_reduction(std::size_t pad) const {
  reap();
  return pad < kPadCount ? pad_params_[pad].duck_reduction() : 0.0f;
}

void OutputPlayer::cleanup_duck_reductions() {
  reap();
  for (std::size_t pad = 0; pad < kPadCount; ++pad) {
    // Each pad is given its own sounding state and meter level, so the decay can tell quiet pads
    // from active ones.
    pad_params_[pad].cleanup_duck_reduction(pad_sounding(pad), meters_.level(pad));
  }
}

// ---- Health ------------------------------------------------------------------

AudioHealth OutputPlayer::poll_audio_health() {
  reap();
  // Runs before the error count is read, so a failure that it records shows up in this same poll.
  stream_->check_alive();
  report_first_stream_error();

  // One time stamp serves all pads, so their lags are measured over the same interval.
  const auto now = clock_->now();
  // Pads that do not sound stay empty, which makes the monitor forget their last sample. The call
  // below compiles only while kPadCount equals the monitor's own pad count.
  std::array<std::optional<std::chrono::nanoseconds>, kPadCount> positions{};
  bool any = false;
  for (std::size_t pad = 0; pad < kPadCount; ++pad) {
    if (!pad_sounding(pad)) continue;
    any = true;
    positions[pad] = pad_voices_[pad]->position();
  }
  // Shared with the session clock and renewed only here, so it can be out of date by up to one
  // poll.
  any_pad_sounding_->store(any, std::memory_order_relaxed);
  const std::uint32_t max_lag = health_.poll(now, positions);
  // The first two are running totals, while the lag belongs to this poll alone. The stall count
  // must be read after poll(), which may just have raised it.
  return AudioHealth{health_.stall_count(), stream_errors_->count(), max_lag};
}

// Logs and tracks one stream error in the player's lifetime; later ones only raise the count.
void OutputPlayer::report_first_stream_error() {
  if (first_error_reported_ || stream_errors_->count() == 0) return;
  const std::optional<engine::StreamErrorKind> kind = stream_errors_->first_kind();
  // The count and the kind are read separately, so the count may be seen before the kind. The flag
  // is still unset then, and the next poll tries again.
  if (!kind) return;
  first_error_reported_ = true;
  const std::string_view text = engine::stream_error_text(*kind);
  kLog.error("Audio stream error: {}", text);
  analytics::service::capture_operation_error(text, "AudioStreamError", "output_stream", "player");
}

// ---- Down-cast services ----------------------------------------------------

SessionClock OutputPlayer::session_clock() const { return SessionClock{played_frames_, any_pad_sounding_}; }

// Returns a copy of the channel end, which exists once build_graph() has run.
perform_fx::FxCommandSender OutputPlayer::fx_command_sender() const { return *fx_command_sender_; }

perform_fx::FxStatusReceiver OutputPlayer::fx_status_receiver() const { return *fx_status_receiver_; }

void OutputPlayer::set_capture_handles(CaptureSlots handles) {
  reap();
  // play_pad() looks at the slots only when a hit starts, so a voice that is already sounding
  // gains no tap; the pad's next hit does.
  capture_slots_ = std::move(handles);
}

// Turns a trim in frames into a region in interleaved samples, without copying. A null sample
// pointer counts as zero frames.
ArcSamplesBuffer OutputPlayer::played_region(std::uint16_t channels, std::uint32_t sample_rate,
                                             SharedSamples samples,
                                             const std::optional<trim::TrimPoints>& trim) {
  if (!trim) return ArcSamplesBuffer(channels, sample_rate, std::move(samples));
  // Returns before the division below; callers normally refuse this format earlier.
  if (channels == 0) return ArcSamplesBuffer(channels, sample_rate, nullptr);
  const std::uint64_t frames = view(samples).size() / channels;
  // A missing start means the beginning and a missing end the last frame, and both are limited to
  // the sample. In stereo, 1000 samples are 500 frames, so a trim from 100 to 800 becomes 100 to
  // 500.
  const std::uint64_t start = std::min(trim->start_sample.value_or(0), frames);
  const std::uint64_t end = std::min(trim->end_sample.value_or(frames), frames);
  if (start >= end) {
    // Nothing of the sample is left: one silent frame, so the voice still
    // starts and ends as a played sample does.
    return ArcSamplesBuffer(channels, sample_rate, std::make_shared<const std::vector<float>>(channels, 0.0f));
  }
  // Multiplying by the channel count keeps the region on whole frames, so the channels cannot
  // swap: the trim above starts at sample 200 and holds 800 samples.
  return ArcSamplesBuffer(channels, sample_rate, std::move(samples), static_cast<std::size_t>(start * channels),
                          static_cast<std::size_t>((end - start) * channels));
}

}  // namespace audio::player
