// velko-master-fx: renders a generated signal through the real master bus
// (an inner mixer feeding PerformFxMasterSource) on a thread of its own, off
// line and as fast as it can, and prints what the bus reported.
//
//   velko-master-fx --signal dc:0.5 --seconds 0.6 --probe 22050 --cmd 0:trigger:soft_duck:attack=0
//   velko-master-fx --signal noise:0.3 --seconds 0.55 --cmd 0:trigger:stutter:delay=22050 --cmd 0.1:release:stutter
//   velko-master-fx --scenario all-presets --rate 48000
//
// Options:
//   --rate R          frames per second (44100)
//   --channels 1|2    the stream's channel count (2)
//   --signal S        dc:A, sine:F:A or noise:A (noise:0.3)
//   --seconds S       length of the signal (1)
//   --probe F         prints "out@F=" and the left sample of frame F (repeatable)
//   --cmd C           T:trigger:ID[:attack=MS][:delay=N], T:release:ID or T:kill
//                     (repeatable): handed to the bus before the first block
//                     starting at or after frame round(T × rate). A trigger
//                     takes its preset's division, attack and release (the
//                     binding defaults) at 120 BPM, as the press path would.
//   --scenario all-presets
//                     60 s of every preset, a custom and an unknown id,
//                     quantized triggers, releases and kill-alls
//
// Prints one "status @<clock> active=<id>:<level>:<release_state>,…
// pending=<id>:<frames>,…" line per status the bus sent, the probes, and
// last "render_allocations=<n> render_frees=<n>": the heap operations of the
// rendering thread. Effect faults the bus reports are logged to stderr.
// Exit status 2 on a usage error.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/effects/master_fx.hpp"
#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "core/thread.hpp"
#include "perform_fx/bus.hpp"
#include "perform_fx/presets.hpp"
#include "perform_fx/transport.hpp"
#include "support/alloc_counter.hpp"

namespace {

constexpr int kUsage = 2;

struct Signal {
  enum class Kind { Dc, Sine, Noise } kind = Kind::Noise;
  double frequency = 0.0;
  double amplitude = 0.3;
};

struct TimedCommand {
  std::uint64_t frame = 0;
  perform_fx::FxCommand command;
};

struct Options {
  std::uint32_t rate = 44'100;
  std::uint16_t channels = 2;
  Signal signal;
  double seconds = 1.0;
  std::vector<std::uint64_t> probes;
  std::vector<std::string> commands;
  bool all_presets = false;
};

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<Signal> parse_signal(std::string_view text) {
  const std::vector<std::string_view> parts = split(text, ':');
  if (parts[0] == "dc" && parts.size() == 2) {
    if (const auto a = parse_number<double>(parts[1])) return Signal{Signal::Kind::Dc, 0.0, *a};
  } else if (parts[0] == "noise" && parts.size() == 2) {
    if (const auto a = parse_number<double>(parts[1])) return Signal{Signal::Kind::Noise, 0.0, *a};
  } else if (parts[0] == "sine" && parts.size() == 3) {
    const auto f = parse_number<double>(parts[1]);
    const auto a = parse_number<double>(parts[2]);
    if (f && a) return Signal{Signal::Kind::Sine, *f, *a};
  }
  return std::nullopt;
}

// A trigger of `id` as the press path would send it for a binding made
// from the preset, at 120 BPM.
perform_fx::FxTrigger trigger_of(perform_fx::PresetId id, std::uint32_t rate) {
  return perform_fx::default_trigger(id, perform_fx::TransportSnapshot{.sample_rate = rate});
}

std::optional<TimedCommand> parse_command(std::string_view text, std::uint32_t rate) {
  const std::vector<std::string_view> parts = split(text, ':');
  if (parts.size() < 2) return std::nullopt;
  const auto seconds = parse_number<double>(parts[0]);
  if (!seconds || *seconds < 0.0) return std::nullopt;
  const auto frame = static_cast<std::uint64_t>(std::llround(*seconds * rate));
  if (parts[1] == "kill" && parts.size() == 2) return TimedCommand{frame, perform_fx::FxKillAll{}};
  if (parts.size() < 3) return std::nullopt;
  const auto id = perform_fx::PresetId::from(parts[2]);
  if (!id) return std::nullopt;
  if (parts[1] == "release" && parts.size() == 3) return TimedCommand{frame, perform_fx::FxRelease{*id}};
  if (parts[1] != "trigger") return std::nullopt;
  perform_fx::FxTrigger trigger = trigger_of(*id, rate);
  for (std::size_t i = 3; i < parts.size(); ++i) {
    if (parts[i].starts_with("attack=")) {
      const auto ms = parse_number<std::uint32_t>(parts[i].substr(7));
      if (!ms) return std::nullopt;
      trigger.attack_ms = *ms;
    } else if (parts[i].starts_with("delay=")) {
      const auto delay = parse_number<std::uint64_t>(parts[i].substr(6));
      if (!delay) return std::nullopt;
      trigger.start_delay = *delay;
    } else {
      return std::nullopt;
    }
  }
  return TimedCommand{frame, trigger};
}

// 60 s: every built-in preset in turn, then a custom and an unknown id;
// every third starts quantized, every one is released, every fifth ends in
// a kill-all.
std::vector<TimedCommand> all_presets_scenario(std::uint32_t rate) {
  std::vector<perform_fx::PresetId> ids;
  for (const auto& preset : perform_fx::presets::BUILT_IN_PRESETS) ids.push_back(*perform_fx::PresetId::from(preset.id));
  ids.push_back("custom_stutter_1");
  ids.push_back("no_such_preset");
  std::vector<TimedCommand> out;
  const double step = 58.0 / static_cast<double>(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const double start = static_cast<double>(i) * step;
    auto at = [rate](double t) { return static_cast<std::uint64_t>(std::llround(t * rate)); };
    perform_fx::FxTrigger trigger = trigger_of(ids[i], rate);
    if (i % 3 == 0) trigger.start_delay = rate / 4;
    out.push_back({at(start), trigger});
    out.push_back({at(start + step * 0.6), perform_fx::FxRelease{ids[i]}});
    if (i % 5 == 4) out.push_back({at(start + step * 0.8), perform_fx::FxKillAll{}});
  }
  return out;
}

core::Result<Options> parse_options(const std::vector<std::string_view>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto bad = [&](std::string_view what) { return core::fail(fmt::format("{} needs {}", arg, what)); };
    if (arg == "--rate") {
      const auto rate = value().and_then(parse_number<std::uint32_t>);
      if (!rate || *rate < 1'000 || *rate > 384'000) return bad("a rate from 1000 to 384000");
      options.rate = *rate;
    } else if (arg == "--channels") {
      const auto channels = value().and_then(parse_number<std::uint16_t>);
      if (!channels || (*channels != 1 && *channels != 2)) return bad("1 or 2");
      options.channels = *channels;
    } else if (arg == "--signal") {
      const auto signal = value().and_then(parse_signal);
      if (!signal) return bad("dc:A, sine:F:A or noise:A");
      options.signal = *signal;
    } else if (arg == "--seconds") {
      const auto seconds = value().and_then(parse_number<double>);
      if (!seconds || !(*seconds > 0.0) || *seconds > 600.0) return bad("a length from 0 to 600 seconds");
      options.seconds = *seconds;
    } else if (arg == "--probe") {
      const auto frame = value().and_then(parse_number<std::uint64_t>);
      if (!frame) return bad("a frame number");
      options.probes.push_back(*frame);
    } else if (arg == "--cmd") {
      const auto command = value();
      if (!command) return bad("a command");
      options.commands.emplace_back(*command);
    } else if (arg == "--scenario") {
      if (value() != std::optional<std::string_view>("all-presets")) return bad("all-presets");
      options.all_presets = true;
      options.seconds = 60.0;
    } else {
      return core::fail(fmt::format("unknown option {}", arg));
    }
  }
  return options;
}

// The generated signal, the same on every channel.
class SignalSource final : public audio::engine::Source {
 public:
  SignalSource(Signal signal, std::uint16_t channels, std::uint32_t rate, std::uint64_t frames)
      : signal_(signal), channels_(channels), rate_(rate), frames_(frames) {}

  std::optional<float> next() noexcept override {
    if (frame_ == frames_) return std::nullopt;
    if (channel_ == 0) value_ = frame_value();
    const float out = value_;
    if (++channel_ == channels_) {
      channel_ = 0;
      ++frame_;
    }
    return out;
  }
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return std::nullopt; }

 private:
  float frame_value() noexcept {
    switch (signal_.kind) {
      case Signal::Kind::Dc: return static_cast<float>(signal_.amplitude);
      case Signal::Kind::Sine:
        return static_cast<float>(signal_.amplitude *
                                  std::sin(2.0 * std::numbers::pi * signal_.frequency * static_cast<double>(frame_) / rate_));
      case Signal::Kind::Noise:
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        return static_cast<float>(signal_.amplitude * (static_cast<double>(noise_) / 2147483648.0 - 1.0));
    }
    return 0.0f;
  }

  Signal signal_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::uint64_t frames_;
  std::uint64_t frame_ = 0;
  std::uint16_t channel_ = 0;
  float value_ = 0.0f;
  std::uint32_t noise_ = 0x9E3779B9u;
};

struct Rendered {
  std::vector<float> left;  // the left (or only) channel of each frame
  std::vector<perform_fx::FxStatusRecord> statuses;
  std::vector<perform_fx::FxIncident> incidents;
  std::size_t allocations = 0;
  std::size_t frees = 0;
};

std::string status_line(const perform_fx::FxStatusRecord& record) {
  std::string active;
  for (std::size_t i = 0; i < record.active_count; ++i) {
    const auto& a = record.active[i];
    active += fmt::format("{}{}:{:.3f}:{}", i ? "," : "", a.preset_id.view(), a.level, a.release_state);
  }
  std::string pending;
  for (std::size_t i = 0; i < record.pending_count; ++i) {
    const auto& p = record.pending[i];
    pending += fmt::format("{}{}:{}", i ? "," : "", p.preset_id.view(), p.frames_until_start);
  }
  return fmt::format("status @{} active={} pending={}\n", record.clock, active, pending);
}

Rendered render(const Options& options, std::vector<TimedCommand> commands) {
  const std::uint64_t frames = static_cast<std::uint64_t>(std::llround(options.seconds * options.rate));
  audio::engine::Reaper reaper;
  auto [mixer, mix] = audio::engine::Mixer::create(options.channels, options.rate, reaper);
  mixer.add(std::make_unique<SignalSource>(options.signal, options.channels, options.rate, frames));
  perform_fx::FxChannels fx = perform_fx::make_fx_channels();
  audio::effects::PerformFxMasterSource master(std::move(mix), fx.command_receiver, fx.status_sender);

  // Everything the rendering thread writes is reserved here.
  Rendered out;
  out.left.reserve(frames + 1);
  out.statuses.reserve(static_cast<std::size_t>(options.seconds * 10.0) + 8);
  out.incidents.reserve(1'024);

  std::jthread renderer = core::spawn_thread("master-fx", [&] {
    test_support::AllocationCounter counter;
    std::size_t next_command = 0;
    std::uint64_t frame = 0;
    for (;;) {
      while (next_command < commands.size() && commands[next_command].frame <= frame) {
        (void)fx.command_sender.try_send(commands[next_command].command);
        ++next_command;
      }
      if (!master.fill_and_process()) break;
      const std::size_t samples = master.block_fill();
      for (std::size_t i = 0; i < samples; ++i) {
        const float sample = *master.next();
        if (i % options.channels == 0 && out.left.size() < out.left.capacity()) out.left.push_back(sample);
      }
      frame += samples / options.channels;
      while (auto status = fx.status_receiver.statuses.try_recv()) {
        if (out.statuses.size() < out.statuses.capacity()) out.statuses.push_back(*status);
      }
      while (auto incident = fx.status_receiver.incidents.try_recv()) {
        if (out.incidents.size() < out.incidents.capacity()) out.incidents.push_back(*incident);
      }
    }
    counter.disarm();
    out.allocations = counter.count();
    out.frees = counter.frees();
  });
  renderer.join();
  reaper.reap();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = parse_options(args);
  if (!options) {
    fmt::print(stderr, "velko-master-fx: {}\n", options.error().message());
    return kUsage;
  }
  std::vector<TimedCommand> commands;
  if (options->all_presets) commands = all_presets_scenario(options->rate);
  for (const std::string& text : options->commands) {
    const auto command = parse_command(text, options->rate);
    if (!command) {
      fmt::print(stderr, "velko-master-fx: bad --cmd {}\n", text);
      return kUsage;
    }
    commands.push_back(*command);
  }
  std::ranges::stable_sort(commands, {}, &TimedCommand::frame);

  const Rendered rendered = render(*options, std::move(commands));
  for (const auto& status : rendered.statuses) fmt::print("{}", status_line(status));
  for (const std::uint64_t probe : options->probes) {
    if (probe < rendered.left.size()) fmt::print("out@{}={:.6f}\n", probe, rendered.left[probe]);
    else fmt::print("out@{}=none\n", probe);
  }
  for (const auto& incident : rendered.incidents) {
    if (incident.kind == perform_fx::FxIncident::Kind::NonFiniteOutput) {
      fmt::print(stderr, "ERROR PerformFX effect '{}' produced non-finite output, removed\n", incident.preset_id.view());
    } else {
      fmt::print(stderr, " WARN PerformFX pending trigger list full, dropped '{}'\n", incident.preset_id.view());
    }
  }
  fmt::print("render_allocations={} render_frees={}\n", rendered.allocations, rendered.frees);
  return 0;
}
