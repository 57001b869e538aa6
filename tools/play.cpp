// velko-play: drives a real playback service from the command line, for
// checking decoding, pad hits, previews and stretches by hand. Each argument
// is one command, run in order; every answer and every playback event is
// printed as one line on standard output.
//
//   velko-play [--log LEVEL] [--timeout SECONDS] COMMAND...
//
//   decode=PATH           queue a full decode      fast=PATH   a fast decode
//   pad=N:PATH            hit pad N                stretch=N:RATIO:PATH  a stretched hit
//   preview=PATH          play PATH on the preview voice
//   prewarm=N:RATIO:PATH  fill pad N's stretched slot
//   wait                  pump until nothing is pending (or the timeout)
//   stop                  stop everything
//
// A final wait always runs. Warnings and errors are logged to standard error
// (more with --log debug, or VELKO_LOG directives). Without an output device
// the service still decodes. Exit status 1 when a command fails, 2 on a
// usage error.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notifier.hpp"
#include "core/quoted.hpp"
#include "logging/log.hpp"
#include "playback/service.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: velko-play [--log LEVEL] [--timeout SECONDS] COMMAND...\n"
    "  decode=PATH  fast=PATH  pad=N:PATH  stretch=N:RATIO:PATH  preview=PATH\n"
    "  prewarm=N:RATIO:PATH  wait  stop\n";

class StderrSink : public logging::Sink {
 public:
  void write(const logging::Record& record) override {
    fmt::print(stderr, "{:>5} {}: {}\n", logging::level_name(record.level), record.target, record.message);
  }
  void flush() override { std::fflush(stderr); }
};

std::optional<std::size_t> parse_pad(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 9) return std::nullopt;
  return value;
}

std::optional<float> parse_ratio(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string describe(const playback::PlaybackEvent& event) {
  using namespace playback::event;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, DecodeComplete>) {
          return fmt::format("event DecodeComplete {} {} Hz {} ch {:.3f} s", core::quoted(e.path), e.audio.sample_rate,
                             e.audio.channels, std::chrono::duration<double>(e.audio.duration).count());
        } else if constexpr (std::is_same_v<E, DecodeError>) {
          return fmt::format("event DecodeError {}: {}", core::quoted(e.path), e.message);
        } else if constexpr (std::is_same_v<E, StretchComplete>) {
          return "event StretchComplete";
        } else if constexpr (std::is_same_v<E, StemReady>) {
          return "event StemReady";
        } else if constexpr (std::is_same_v<E, StemFailed>) {
          return fmt::format("event StemFailed: {}", e.message);
        } else if constexpr (std::is_same_v<E, UrlLoadComplete>) {
          return fmt::format("event UrlLoadComplete {} {} channel {}", core::quoted(e.path), e.name, e.channel);
        } else if constexpr (std::is_same_v<E, UrlLoadFailed>) {
          return fmt::format("event UrlLoadFailed channel {}: {}", e.channel, e.message);
        } else {
          return fmt::format("event PreviewStarted {} bins", e.waveform_bins.size());
        }
      },
      event);
}

void pump_until_idle(playback::PlaybackService& service, core::Notifier& notifier, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (const auto& event : service.tick()) fmt::print("{}\n", describe(event));
    std::fflush(stdout);
    if (service.idle()) return;
    if (!notifier.wait_until(deadline) && std::chrono::steady_clock::now() >= deadline) {
      fmt::print("wait: timed out\n");
      return;
    }
  }
}

void print_answer(std::string_view what, const core::Result<bool>& answer, bool& failed) {
  if (!answer) {
    fmt::print("{}: error: {}\n", what, answer.error().full_message());
    failed = true;
  } else {
    fmt::print("{}: {}\n", what, *answer ? "sounding" : "pending");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string log_spec = "warn";
  if (const char* env = std::getenv("VELKO_LOG"); env != nullptr && *env != '\0') log_spec = env;
  std::chrono::seconds timeout{30};
  std::vector<std::string_view> commands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--log" || args[i] == "--timeout") && i + 1 < args.size()) {
      if (args[i] == "--log") {
        log_spec = std::string(args[++i]);
      } else {
        int seconds = 0;
        const std::string_view text = args[++i];
        if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc() || seconds <= 0) {
          fmt::print(stderr, "velko-play: bad timeout\n{}", kUsage);
          return 2;
        }
        timeout = std::chrono::seconds(seconds);
      }
    } else if (args[i] == "--help" || args[i] == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    } else {
      commands.push_back(args[i]);
    }
  }
  if (commands.empty()) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  const auto sink_id = logging::add_sink(std::make_shared<StderrSink>(), logging::Filter::parse(log_spec));

  auto service = playback::PlaybackService::create(nullptr, std::nullopt, settings::AudioHostChoice::Auto);
  auto notifier = std::make_shared<core::Notifier>();
  service->attach_notifier(notifier);
  fmt::print("output: {}\n", service->player() ? "device open" : "none (decoding only)");

  bool failed = false;
  for (const std::string_view command : commands) {
    const std::size_t eq = command.find('=');
    const std::string_view verb = command.substr(0, eq);
    const std::string_view rest = eq == std::string_view::npos ? std::string_view{} : command.substr(eq + 1);
    if (command == "wait") {
      pump_until_idle(*service, *notifier, timeout);
    } else if (command == "stop") {
      service->stop_all();
      fmt::print("stop: done\n");
    } else if (verb == "decode" || verb == "fast") {
      service->request_decode_with_mode(std::filesystem::path(rest),
                                        verb == "fast" ? playback::DecodeMode::Fast : playback::DecodeMode::Full);
      fmt::print("{}: queued {}\n", verb, core::quoted(std::filesystem::path(rest)));
    } else if (verb == "preview") {
      print_answer("preview", service->play_with_mode(std::filesystem::path(rest), false, std::nullopt,
                                                      playback::DecodeMode::Full),
                   failed);
    } else if (verb == "pad") {
      const std::size_t colon = rest.find(':');
      const auto pad = parse_pad(rest.substr(0, colon));
      if (!pad || colon == std::string_view::npos) {
        fmt::print(stderr, "velko-play: bad command {}\n{}", command, kUsage);
        return 2;
      }
      print_answer(fmt::format("pad {}", *pad),
                   service->play_pad(*pad, std::filesystem::path(rest.substr(colon + 1)), false, std::nullopt,
                                     std::nullopt, audio::stems::StemType::All),
                   failed);
    } else if (verb == "stretch" || verb == "prewarm") {
      const std::size_t first = rest.find(':');
      const std::size_t second = first == std::string_view::npos ? first : rest.find(':', first + 1);
      const auto pad = parse_pad(rest.substr(0, first));
      const auto ratio = second == std::string_view::npos ? std::nullopt
                                                          : parse_ratio(rest.substr(first + 1, second - first - 1));
      if (!pad || !ratio) {
        fmt::print(stderr, "velko-play: bad command {}\n{}", command, kUsage);
        return 2;
      }
      const std::filesystem::path path(rest.substr(second + 1));
      if (verb == "prewarm") {
        service->prewarm_stretch(*pad, path, *ratio, std::nullopt);
        fmt::print("prewarm {}: requested\n", *pad);
      } else {
        print_answer(fmt::format("pad {}", *pad),
                     service->play_pad(*pad, path, false, std::nullopt, *ratio, audio::stems::StemType::All), failed);
      }
    } else {
      fmt::print(stderr, "velko-play: unknown command {}\n{}", command, kUsage);
      return 2;
    }
    std::fflush(stdout);
  }
  pump_until_idle(*service, *notifier, timeout);
  logging::flush_all();
  logging::remove_sink(sink_id);
  // The detached workers end on their own once the service is gone.
  service.reset();
  return failed ? 1 : 0;
}
