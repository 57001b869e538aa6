// velko-play: drives a real playback service from the command line, for
// checking decoding, pad hits, previews and stretches by hand. Every answer
// and every playback event is printed as one line on standard output.
//
//   velko-play [OPTIONS] (--pad N [--ratio R] | --preview | --decode) FILE...
//   velko-play --print-cache-path PATH [--ratio R]
//
//   --pad N            hit pad N (0-9) with each FILE in turn, stretched to R
//                      times its length with --ratio
//   --preview          play each FILE on the preview voice
//   --decode           queue a full decode of each FILE
//   --seconds S        keep playing S seconds once nothing is pending, then
//                      print frames=F, the session clock's advance
//   --cpus N           size the decode pool as for N processors
//   --timeout S        give up waiting for pending work after S seconds (30)
//   --log LEVEL        log more to standard error (also VELKO_LOG directives)
//   --print-cache-path print the stretch cache file of PATH at ratio R (1)
//
// Answers read "pad N: pending|sounding|error: …" and "preview: …"; a hit
// that was pending reports "pad N: sounding" (or "silent") once its decode or
// stretch has been applied. Warnings and errors are logged to standard error.
// Without an output device the service still decodes. Exit status 1 when a
// hit fails, a decode fails or the wait times out; 2 on a usage error.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/effects/stretch_cache.hpp"
#include "core/notifier.hpp"
#include "core/quoted.hpp"
#include "logging/log.hpp"
#include "playback/ratio.hpp"
#include "playback/service.hpp"
#include "stderr_logging.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: velko-play [--seconds S] [--cpus N] [--timeout S] [--log LEVEL]\n"
    "                  (--pad N [--ratio R] | --preview | --decode) FILE...\n"
    "       velko-play --print-cache-path PATH [--ratio R]\n";

enum class Action { None, Pad, Preview, Decode };

struct Options {
  Action action = Action::None;
  std::size_t pad = 0;
  std::optional<float> ratio;
  std::optional<double> seconds;
  std::optional<long> cpus;
  std::chrono::seconds timeout{30};
  std::string log_filter = "warn";
  std::optional<std::filesystem::path> cache_path_of;
  std::vector<std::filesystem::path> files;
};

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The options, or a message for the usage error.
std::variant<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv("VELKO_LOG"); env != nullptr && *env != '\0') options.log_filter = env;
  const auto choose = [&](Action action) -> std::optional<std::string> {
    if (options.action != Action::None && options.action != action) {
      return std::string("--pad, --preview and --decode exclude each other");
    }
    options.action = action;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    const auto needs = [&](std::string_view what) { return fmt::format("{} needs {}", arg, what); };
    if (arg == "--pad") {
      const auto pad = value().and_then(parse_number<std::size_t>);
      if (!pad || *pad >= playback::kPadCount) return needs("a pad from 0 to 9");
      if (auto clash = choose(Action::Pad)) return *clash;
      options.pad = *pad;
    } else if (arg == "--preview" || arg == "--decode") {
      if (auto clash = choose(arg == "--preview" ? Action::Preview : Action::Decode)) return *clash;
    } else if (arg == "--ratio") {
      const auto ratio = value().and_then(parse_number<float>);
      if (!ratio) return needs("a stretch ratio");
      options.ratio = *ratio;
    } else if (arg == "--seconds") {
      const auto seconds = value().and_then(parse_number<double>);
      if (!seconds || !(*seconds >= 0.0 && *seconds <= 600.0)) return needs("a duration in seconds");
      options.seconds = *seconds;
    } else if (arg == "--cpus") {
      const auto cpus = value().and_then(parse_number<long>);
      if (!cpus || *cpus < 0) return needs("a processor count");
      options.cpus = *cpus;
    } else if (arg == "--timeout") {
      const auto seconds = value().and_then(parse_number<int>);
      if (!seconds || *seconds <= 0) return needs("a number of seconds");
      options.timeout = std::chrono::seconds(*seconds);
    } else if (arg == "--log") {
      const auto filter = value();
      if (!filter) return needs("a level");
      options.log_filter = std::string(*filter);
    } else if (arg == "--print-cache-path") {
      const auto path = value();
      if (!path) return needs("a path");
      options.cache_path_of = std::filesystem::path(*path);
    } else if (arg.starts_with("--")) {
      return fmt::format("unknown option {}", arg);
    } else {
      options.files.emplace_back(arg);
    }
  }
  if (options.cache_path_of) {
    if (options.action != Action::None || !options.files.empty()) return "--print-cache-path takes no FILE";
    return options;
  }
  if (options.action == Action::None || options.files.empty()) return "name --pad, --preview or --decode and a FILE";
  if (options.ratio && options.action != Action::Pad) return "--ratio goes with --pad or --print-cache-path";
  return options;
}

std::string describe(const playback::PlaybackEvent& event) {
  using namespace playback::event;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, DecodeComplete>) {
          return fmt::format("DecodeComplete {} {} Hz {} ch {:.3f} s", core::quoted(e.path), e.audio.sample_rate,
                             e.audio.channels, std::chrono::duration<double>(e.audio.duration).count());
        } else if constexpr (std::is_same_v<E, DecodeError>) {
          return fmt::format("DecodeError {}: {}", core::quoted(e.path), e.message);
        } else if constexpr (std::is_same_v<E, StretchComplete>) {
          return "StretchComplete";
        } else if constexpr (std::is_same_v<E, StemReady>) {
          return "StemReady";
        } else if constexpr (std::is_same_v<E, StemFailed>) {
          return fmt::format("StemFailed: {}", e.message);
        } else if constexpr (std::is_same_v<E, UrlLoadComplete>) {
          return fmt::format("UrlLoadComplete {} {} channel {}", core::quoted(e.path), e.name, e.channel);
        } else if constexpr (std::is_same_v<E, UrlLoadFailed>) {
          return fmt::format("UrlLoadFailed channel {}: {}", e.channel, e.message);
        } else if constexpr (std::is_same_v<E, PreviewFailed>) {
          return fmt::format("PreviewFailed: {}", e.message);
        } else {
          return fmt::format("PreviewStarted {} bins", e.waveform_bins.size());
        }
      },
      event);
}

int print_cache_path(const Options& options) {
  const std::optional<float> ratio = playback::usable_ratio(options.ratio.value_or(1.0f));
  const std::int32_t milli = ratio ? playback::ratio_milli(*ratio) : 1000;
  auto path = audio::effects::stretch_cache::get_cached_stretch_path(*options.cache_path_of, std::nullopt,
                                                                     std::nullopt, milli);
  if (!path) {
    fmt::print(stderr, "velko-play: {}\n", path.error().display());
    return kFailed;
  }
  fmt::print("{}\n", path->string());
  return 0;
}

// Runs the hits, previews or decodes and reports them; owns the service.
class Session {
 public:
  explicit Session(const Options& options) : options_(options) {
    playback::PlaybackDependencies deps =
        playback::production_dependencies(nullptr, std::nullopt, settings::AudioHostChoice::Auto);
    if (options.cpus) deps.online_processors = [cpus = *options.cpus] { return std::optional<long>(cpus); };
    service_ = std::make_unique<playback::PlaybackService>(std::move(deps));
    service_->attach_notifier(notifier_);
  }

  int run() {
    fmt::print("output: {}\n", service_->player() ? "device open" : "none (decoding only)");
    for (const std::filesystem::path& file : options_.files) start(file);
    std::fflush(stdout);
    if (!pump_until(Clock::now() + options_.timeout, /*until_idle=*/true)) {
      fmt::print("wait: timed out\n");
      failed_ = true;
    }
    if (options_.seconds) {
      const auto played = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options_.seconds));
      pump_until(Clock::now() + played, /*until_idle=*/false);
      fmt::print("frames={}\n", service_->session_position());
    }
    std::fflush(stdout);
    return failed_ ? kFailed : 0;
  }

 private:
  void start(const std::filesystem::path& file) {
    switch (options_.action) {
      case Action::Decode:
        service_->request_decode_with_mode(file, playback::DecodeMode::Full);
        fmt::print("decode: queued {}\n", core::quoted(file));
        return;
      case Action::Preview:
        waiting_preview_ = answer("preview", service_->play_with_mode(file, false, std::nullopt,
                                                                      playback::DecodeMode::Full));
        return;
      case Action::Pad:
        waiting_pad_ = answer(fmt::format("pad {}", options_.pad),
                              service_->play_pad(options_.pad, file, false, std::nullopt, options_.ratio,
                                                 audio::stems::StemType::All));
        return;
      case Action::None: return;
    }
  }

  // Prints the answer; true when the hit went pending.
  bool answer(std::string_view what, const core::Result<bool>& answer) {
    if (!answer) {
      fmt::print("{}: error: {}\n", what, answer.error().full_message());
      failed_ = true;
      return false;
    }
    fmt::print("{}: {}\n", what, *answer ? "sounding" : "pending");
    return !*answer;
  }

  // Ticks the service, printing its events and the outcome of the hits that
  // were pending, until the deadline (or, with `until_idle`, until nothing
  // is pending). False when the deadline passed with work still pending.
  bool pump_until(Clock::time_point deadline, bool until_idle) {
    while (true) {
      for (const playback::PlaybackEvent& event : service_->tick()) {
        if (std::holds_alternative<playback::event::DecodeError>(event)) failed_ = true;
        fmt::print("{}\n", describe(event));
      }
      report_started_hits();
      std::fflush(stdout);
      if (until_idle && service_->idle()) return true;
      if (Clock::now() >= deadline) return !until_idle;
      (void)notifier_->wait_until(deadline);
    }
  }

  void report_started_hits() {
    audio::player::AudioPlayer* player = service_->player();
    const std::size_t pad = options_.pad;
    if (waiting_pad_ && !service_->pending_pad_plays().contains(pad) && !service_->pending_stretches().contains(pad) &&
        !service_->pending_stem_plays().contains(pad)) {
      waiting_pad_ = false;
      fmt::print("pad {}: {}\n", pad, player && player->is_pad_playing(pad) ? "sounding" : "silent");
    }
    if (waiting_preview_ && !service_->pending_preview_path()) {
      waiting_preview_ = false;
      fmt::print("preview: {}\n", player && player->is_playing() ? "sounding" : "silent");
    }
  }

  const Options& options_;
  std::shared_ptr<core::Notifier> notifier_ = std::make_shared<core::Notifier>();
  std::unique_ptr<playback::PlaybackService> service_;
  bool waiting_pad_ = false;
  bool waiting_preview_ = false;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      fmt::print("{}", kUsageText);
      return 0;
    }
  }
  auto parsed = parse_options(argc, argv);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    fmt::print(stderr, "velko-play: {}\n{}", *message, kUsageText);
    return kUsage;
  }
  const Options& options = std::get<Options>(parsed);
  const tools::StderrLogging logging_to_stderr(logging::Filter::parse(options.log_filter));
  if (options.cache_path_of) return print_cache_path(options);
  // The detached workers end on their own once the service is gone.
  return Session(options).run();
}
