// velko-stems: drives the stem service and the stem tool's installer from the
// command line, for checks by hand and the benchmarks.
//
//   velko-stems status        "available=B needs_download=B" once the tool is checked
//   velko-stems install       every install report, one a line, as it arrives
//   velko-stems uninstall     "Demucs uninstalled successfully" or the failure
//   velko-stems separate [--stem NAME] [--timeout SECONDS] FILE
//                             "ok rate=R channels=C frames=F first=X" or "error TEXT"
//
// --log FILTER sends log records to standard error. The storage server is the
// one VELKO_STORAGE_BASE_URL names (the built-in one otherwise).

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/stems/install.hpp"
#include "audio/stems/service.hpp"
#include "core/quoted.hpp"
#include "net/http.hpp"
#include "platform/process.hpp"
#include "../stderr_logging.hpp"

namespace {

using namespace audio::stems;
using namespace std::chrono_literals;

// Settings that parse fills and main dispatches on. Whatever no flag sets keeps its default:
// logging off, the vocals stem and a limit of 30 minutes. parse does not check the command name,
// so an unknown or missing one travels as far as the end of main.
struct Options {
  std::string command;
  std::string log_filter = "off";
  StemType stem = StemType::Vocals;
  std::chrono::milliseconds timeout{std::chrono::minutes(30)};
  std::string file;
};

// Returns 2 so that callers can pass it on as the exit code, apart from the 1 that a failed
// command gives.
int usage() {
  std::fputs("usage: velko-stems [--log FILTER] status|install|uninstall|separate [--stem NAME] [--timeout S] FILE\n",
             stderr);
  return 2;
}

// Polls the service until its start-up check of the tool has answered.
void wait_for_tool_check(service::StemService& stems) {
  // The polled responses are dropped, which loses nothing while callers wait here before
  // requesting a stem. Called after request_stem_typed, this loop could swallow the answer that
  // separate waits for.
  while (stems.probing()) {
    (void)stems.poll_responses();
    std::this_thread::sleep_for(5ms);
  }
}

// Exits 0 whether or not the tool is available; the answer is in the printed line alone.
int status() {
  service::StemService stems;
  wait_for_tool_check(stems);
  fmt::print("available={} needs_download={}\n", stems.tool_available(), stems.needs_download());
  return 0;
}

void print_event(const DemucsDownloadEvent& event) {
  std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The tests must be if constexpr: the lambda is compiled once per event type, and fields
        // such as e.downloaded need not exist in the others.
        if constexpr (std::is_same_v<E, download_event::FetchingVersion>) fmt::print("FetchingVersion\n");
        if constexpr (std::is_same_v<E, download_event::DownloadStarted>) fmt::print("DownloadStarted\n");
        if constexpr (std::is_same_v<E, download_event::Progress>) fmt::print("Progress {}/{}\n", e.downloaded, e.total);
        if constexpr (std::is_same_v<E, download_event::Extracting>) fmt::print("Extracting\n");
        if constexpr (std::is_same_v<E, download_event::Complete>) fmt::print("Complete {}\n", core::quoted(e.executable));
        if constexpr (std::is_same_v<E, download_event::Failed>) fmt::print("Failed {}\n", e.message);
      },
      event);
  // Piped output is normally block-buffered, so without the flush a reader would get the reports
  // late.
  std::fflush(stdout);
}

// The installer's own thread and reports, printed as they come.
int install_tool() {
  // The thread uses the runner by reference. Declared first, it is destroyed last, after the
  // jthread's destructor has joined.
  platform::SystemProcessRunner runner;
  auto [events_tx, events_rx] = core::channel<DemucsDownloadEvent>();
  // The only sender moves into the thread, so the channel can close once the download ends, which
  // is what stops the receive loop below.
  std::jthread thread = core::spawn_thread("stem-download", [&runner, tx = std::move(events_tx)](std::stop_token stop) {
    install::run_download(install::default_setup(runner, std::move(stop)), tx);
  });
  bool completed = false;
  while (auto event = events_rx.recv()) {
    print_event(*event);
    // Once set, this stays set. A channel that closes without a Complete event, even with no
    // events at all, gives exit code 1.
    completed = completed || std::holds_alternative<download_event::Complete>(*event);
  }
  return completed ? 0 : 1;
}

int uninstall_tool() {
  service::StemService stems;
  if (auto removed = stems.uninstall(); !removed) {
    fmt::print("Failed to uninstall Demucs: {}\n", removed.error().full_message());
    return 1;
  }
  fmt::print("Demucs uninstalled successfully\n");
  return 0;
}

void print_stem(const playback::StemAudio& stem) {
  // Samples count every channel, so 88200 samples in 2 channels are 44100 frames. Zero channels
  // would otherwise divide by zero.
  const std::size_t frames = stem.channels == 0 ? 0 : stem.samples->size() / stem.channels;
  const float first = stem.samples->empty() ? 0.0f : stem.samples->front();
  fmt::print("ok rate={} channels={} frames={} first={:.3f}\n", stem.sample_rate, stem.channels, frames, first);
}

int separate(const Options& options) {
  service::StemServiceDependencies deps;
  // The limit has to be set before the dependencies are moved into the service.
  deps.separation_limit = options.timeout;
  service::StemService stems(std::move(deps));
  wait_for_tool_check(stems);
  // Three outcomes: an error, a stem that is ready at once, or an empty optional, meaning that the
  // result comes later through poll_responses.
  auto now = stems.request_stem_typed(options.file, options.stem, 0);
  if (!now) {
    fmt::print("error {}\n", now.error().text());
    return 1;
  }
  if (*now) {
    print_stem(**now);
    return 0;
  }
  while (true) {
    // Only one request was made, so the first response settles the exit code.
    for (const service::StemResponse& response : stems.poll_responses()) {
      if (!response.result) {
        fmt::print("error {}\n", response.result.error().text());
        return 1;
      }
      print_stem(*response.result);
      return 0;
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--log" && has_value) {
      options.log_filter = args[++i];
    } else if (arg == "--stem" && has_value) {
      const std::optional<StemType> stem = stem_type_from_name(args[++i]);
      // A single stem is printed, so All is refused just like an unknown name.
      if (!stem || *stem == StemType::All) return std::nullopt;
      options.stem = *stem;
    } else if (arg == "--timeout" && has_value) {
      // Fractions of a second count: 2.5 becomes 2500 ms, and anything below a millisecond is cut
      // off.
      options.timeout = std::chrono::milliseconds(static_cast<long>(std::stod(args[++i]) * 1000));
    } else if (options.command.empty()) {
      // Words that are not taken as flags fill the command, then the file; a third is refused.
      // Flags may stand before, between or after them.
      options.command = arg;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.command == "separate" && options.file.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  net::global_init();
  const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return usage();
  // The logger is a named local so that it lives until the command has returned.
  const tools::StderrLogging logging_to_stderr(logging::Filter::parse(options->log_filter));
  if (options->command == "status") return status();
  if (options->command == "install") return install_tool();
  if (options->command == "uninstall") return uninstall_tool();
  if (options->command == "separate") return separate(*options);
  return usage();
}
