// velko-analytics-probe: shows what the analytics front does on this machine,
// and, with --upload and the other upload commands, what reaches the
// analytics service (VELKO_ANALYTICS_BASE_URL points it at a fake collector).
//
//   velko-analytics-probe context            the context properties, as JSON
//   velko-analytics-probe id                 the installation's anonymous id
//   velko-analytics-probe script [--disabled]
//       runs a short session (events before and after a sign-in, a user
//       property, an error, the quit steps) and prints each message that
//       reached the worker's channel
//   velko-analytics-probe script --upload [--request-timeout S]
//       the same session through the uploading worker; waits for the worker
//       to finish and prints the longest time one entry point call took
//   velko-analytics-probe burst N [--request-timeout S]
//       N events for one user, 7 s of quiet, then the quit steps; prints when
//       the last event was tracked (Unix time, seconds)
//   velko-analytics-probe panic [--upload]
//       a thread panics; without --upload the handler that was installed
//       before the crash reporter prints the report and aborts, with it the
//       report goes to the service and the default handler aborts
//   velko-analytics-probe logs
//       the program's log outputs (sampler.log with VELKO_LOG, the OTLP
//       export); one record per level under velko_sampler::probe, one error
//       under each noise target, an info record saying so, then the
//       export's shutdown
//
// With the log-filter variable VELKO_LOG set, log records go to sampler.log in
// the configuration folder, as in the program. The upload commands also
// write the records that VELKO_LOG (else "warn") admits to standard error.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <span>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "analytics/anonymous_id/anonymous_id.hpp"
#include "analytics/event/analytics_event.hpp"
#include "analytics/project_key.hpp"
#include "analytics/service/panic_hook.hpp"
#include "analytics/service/service.hpp"
#include "analytics/service/worker.hpp"
#include "app/init.hpp"
#include "app/log_outputs.hpp"
#include "core/panic.hpp"
#include "core/thread.hpp"
#include "logging/log.hpp"
#include "logging/otel.hpp"
#include "platform/folders.hpp"
#include "settings/config.hpp"
#include "stderr_logging.hpp"

namespace {

namespace service = analytics::service;
using analytics::event::AnalyticsEvent;

// The worker's end of the channel, kept by the probe's launcher; the panic
// mode's terminate handler reads it, so it is a static.
std::optional<service::Inbox>& worker_end() {
  static std::optional<service::Inbox> receiver;
  return receiver;
}

core::Result<std::jthread> keep_worker_end(service::Inbox receiver, std::string /*key*/) {
  worker_end().emplace(std::move(receiver));
  return std::jthread{};
}

std::vector<service::AnalyticsMessage> take_messages() {
  std::vector<service::AnalyticsMessage> messages;
  if (!worker_end()) return messages;
  while (auto message = worker_end()->try_recv()) messages.push_back(std::move(*message));
  return messages;
}

std::string compact(const service::Properties& properties) { return nlohmann::ordered_json(properties).dump(); }

std::string describe(const service::AnalyticsMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, service::Track>) {
          return fmt::format("Track {} {}", m.event.name(), compact(m.event.properties()));
        } else if constexpr (std::is_same_v<M, service::Identify>) {
          return fmt::format("Identify {} {}", m.user_id, m.email);
        } else if constexpr (std::is_same_v<M, service::SetUserProperty>) {
          return fmt::format("SetUserProperty {} {}", m.user_id, compact(m.properties));
        } else if constexpr (std::is_same_v<M, service::Alias>) {
          return fmt::format("Alias {} {}", m.anonymous_id, m.user_id);
        } else if constexpr (std::is_same_v<M, service::Exception>) {
          std::string line = fmt::format("Exception {}: {} {}", m.exception_type, m.message, compact(m.properties));
          if (m.backtrace) line += "\n" + *m.backtrace;
          return line;
        } else {
          return "Shutdown";
        }
      },
      message);
}

// As the program does: a file sink only when the log-filter variable is set.
void set_up_logging() {
  const char* filter = std::getenv("VELKO_LOG");
  if (filter == nullptr) return;
  const std::optional<std::filesystem::path> log_file = platform::config_file("sampler.log");
  if (!log_file) return;
  std::error_code ignored;
  std::filesystem::create_directories(log_file->parent_path(), ignored);
  if (std::shared_ptr<logging::Sink> sink = logging::open_file_sink(log_file->string())) {
    logging::add_sink(std::move(sink), logging::otel::apply_noise_filters(logging::Filter::parse(filter)));
  }
}

int print_context() {
  const AnalyticsEvent event = AnalyticsEvent("probe_context").with_context();
  fmt::print("{}\n", nlohmann::ordered_json(event.properties()).dump(2));
  return 0;
}

int print_id() {
  fmt::print("{}\n", analytics::anonymous_id::get_or_create());
  return 0;
}

int run_script(bool enabled) {
  const analytics::ProjectKey key = analytics::project_key();
  fmt::print("project key: {} characters ({})\n", key.value.size(),
             key.source == analytics::ProjectKeySource::Environment ? "environment" : "built-in");

  const service::Worker no_worker = service::init(enabled, keep_worker_end);
  service::track(AnalyticsEvent("probe_queued"));
  service::identify("u-1", "a@example.com");
  service::track(AnalyticsEvent("probe_direct"));
  service::set_user_property("probe_property", true);
  service::capture_error(
      core::Error("the probe's innermost cause").context("a middle step failed").context("Probe failed"),
      "ProbeError", "probe");
  service::quit();

  const std::vector<service::AnalyticsMessage> messages = take_messages();
  for (const service::AnalyticsMessage& message : messages) fmt::print("{}\n", describe(message));
  fmt::print("{} messages\n", messages.size());
  logging::flush_all();
  return 0;
}

// Stands for the handler that was there before the crash reporter.
[[noreturn]] void print_reports_and_abort() {
  for (const service::AnalyticsMessage& message : take_messages()) {
    std::fprintf(stderr, "%s\n", describe(message).c_str());
  }
  std::fflush(stderr);
  std::abort();
}

int run_panic() {
  const service::Worker no_worker = service::init(true, keep_worker_end);
  std::set_terminate(&print_reports_and_abort);
  service::install_panic_hook();
  std::thread([] { core::panic("boom"); }).join();
  return 0;  // not reached
}

// The uploading worker, with the probe told when it has finished: the quit
// steps of the upload commands wait for it instead of the program's 500 ms,
// so that every upload's outcome is seen.
class UploadWorker {
 public:
  explicit UploadWorker(std::chrono::milliseconds request_timeout) : request_timeout_(request_timeout) {}

  service::WorkerLauncher launcher() {
    return [this](service::Inbox inbox, std::string key) -> core::Result<std::jthread> {
      service::WorkerOptions options;
      options.request_timeout = request_timeout_;
      return core::start_system_thread([this, inbox = std::move(inbox), key = std::move(key),
                                        options = std::move(options)](std::stop_token stop) mutable {
        core::name_this_thread("analytics");
        service::analytics_worker(std::move(inbox), std::move(key), std::move(options), std::move(stop));
        std::lock_guard lock(mutex_);
        finished_ = true;
        finished_changed_.notify_all();
      });
    };
  }

  // The quit steps' wait.
  service::SleepFor wait_for_the_end() {
    return [this](std::chrono::milliseconds) {
      std::unique_lock lock(mutex_);
      finished_changed_.wait_for(lock, std::chrono::minutes(2), [this] { return finished_; });
    };
  }

 private:
  const std::chrono::milliseconds request_timeout_;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
};

// The longest time one entry point call took.
class CallTimer {
 public:
  template <typename Call>
  void time(Call&& call) {
    const auto started = std::chrono::steady_clock::now();
    std::forward<Call>(call)();
    longest_ = std::max(longest_, std::chrono::steady_clock::now() - started);
  }
  long long longest_microseconds() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(longest_).count();
  }

 private:
  std::chrono::steady_clock::duration longest_{};
};

logging::Filter stderr_filter() {
  const char* filter = std::getenv("VELKO_LOG");
  return logging::otel::apply_noise_filters(logging::Filter::parse(filter != nullptr ? filter : "warn"));
}

int run_script_upload(std::chrono::milliseconds request_timeout) {
  const tools::StderrLogging stderr_logging(stderr_filter());
  UploadWorker upload(request_timeout);
  CallTimer timer;
  const service::Worker worker = service::init(true, upload.launcher());
  timer.time([] { service::track(AnalyticsEvent("probe_queued")); });
  timer.time([] { service::identify("u-1", "a@example.com"); });
  timer.time([] { service::track(AnalyticsEvent("probe_direct")); });
  timer.time([] { service::set_user_property("probe_property", true); });
  timer.time([] {
    service::capture_error(
        core::Error("the probe's innermost cause").context("a middle step failed").context("Probe failed"),
        "ProbeError", "probe");
  });
  service::quit(upload.wait_for_the_end());
  fmt::print("longest track call: {} µs\n", timer.longest_microseconds());
  logging::flush_all();
  return 0;
}

double unix_seconds_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int run_burst(unsigned count, std::chrono::milliseconds request_timeout) {
  const tools::StderrLogging stderr_logging(stderr_filter());
  UploadWorker upload(request_timeout);
  CallTimer timer;
  const service::Worker worker = service::init(true, upload.launcher());
  for (unsigned i = 0; i < count; ++i) {
    timer.time([i] { service::track_anonymous(AnalyticsEvent("probe_burst").prop("index", i)); });
  }
  fmt::print("last track at {:.3f}\n", unix_seconds_now());
  fmt::print("longest track call: {} µs\n", timer.longest_microseconds());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  service::quit(upload.wait_for_the_end());
  logging::flush_all();
  return 0;
}

int run_panic_upload() {
  UploadWorker upload(std::chrono::seconds(30));
  const service::Worker worker = service::init(true, upload.launcher());
  service::install_panic_hook();
  std::thread([] { core::panic("boom"); }).join();
  return 0;  // not reached
}

int run_logs() {
  constexpr logging::Logger kProbe{"velko_sampler::probe"};
  const settings::SettingsConfig settings = settings::SettingsConfig::load();
  app::init::LogOutputs outputs =
      app::init::set_up_log_outputs(settings.analytics.enabled, analytics::Environment::process(),
                                    app::init::log_file_path(platform::config_dir()), stderr);
  app::init::report_log_export(outputs);
  kProbe.error("probe error record");
  kProbe.warn("probe warn record");
  kProbe.info("probe info record");
  kProbe.debug("probe debug record");
  kProbe.trace("probe trace record");
  for (std::string_view target : logging::otel::kNoiseTargets) logging::Logger(target).error("noise from {}", target);
  // Says what should be missing from the export: a reader of the collected
  // records sees that the noise was written and filtered, not forgotten.
  kProbe.info("probe wrote one error under each of the {} noise targets", logging::otel::kNoiseTargets.size());
  logging::otel::shutdown(outputs.export_provider);
  fmt::print("log export {}\n", settings.analytics.enabled ? "shut down" : "off (analytics disabled in the settings)");
  return 0;
}

std::optional<unsigned> parse_count(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "--request-timeout S" after the command's own arguments; 30 s without it.
std::optional<std::chrono::milliseconds> request_timeout(std::span<const std::string_view> rest) {
  if (rest.empty()) return std::chrono::seconds(30);
  if (rest.size() != 2 || rest[0] != "--request-timeout") return std::nullopt;
  const std::optional<unsigned> seconds = parse_count(rest[1]);
  if (!seconds || *seconds == 0) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

int usage() {
  std::fprintf(stderr,
               "usage: velko-analytics-probe context | id | script [--disabled] | "
               "script --upload [--request-timeout S] | burst N [--request-timeout S] | panic [--upload] | logs\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  // The logs command sets up the program's own outputs, the file included.
  if (args[0] == "logs" && args.size() == 1) return run_logs();
  set_up_logging();
  if (args[0] == "context" && args.size() == 1) return print_context();
  if (args[0] == "id" && args.size() == 1) return print_id();
  if (args[0] == "script" && args.size() == 1) return run_script(true);
  if (args[0] == "script" && args.size() == 2 && args[1] == "--disabled") return run_script(false);
  if (args[0] == "panic" && args.size() == 1) return run_panic();
  if (args[0] == "panic" && args.size() == 2 && args[1] == "--upload") return run_panic_upload();
  if (args[0] == "script" && args.size() >= 2 && args[1] == "--upload") {
    const auto timeout = request_timeout(std::span(args).subspan(2));
    return timeout ? run_script_upload(*timeout) : usage();
  }
  if (args[0] == "burst" && args.size() >= 2) {
    const auto count = parse_count(args[1]);
    const auto timeout = request_timeout(std::span(args).subspan(2));
    return count && timeout ? run_burst(*count, *timeout) : usage();
  }
  return usage();
}
