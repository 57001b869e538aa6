// velko-analytics-probe: shows what the analytics front does on this machine,
// without a network.
//
//   velko-analytics-probe context            the context properties, as JSON
//   velko-analytics-probe id                 the installation's anonymous id
//   velko-analytics-probe script [--disabled]
//       runs a short session (events before and after a sign-in, a user
//       property, an error, the quit steps) and prints each message that
//       reached the worker's channel
//   velko-analytics-probe panic              a thread panics; the handler that
//       was installed before the crash reporter prints the report and aborts
//
// With the log-filter variable VELKO_LOG set, log records go to sampler.log in
// the configuration folder, as in the program.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "analytics/anonymous_id/anonymous_id.hpp"
#include "analytics/event/analytics_event.hpp"
#include "analytics/project_key.hpp"
#include "analytics/service/panic_hook.hpp"
#include "analytics/service/service.hpp"
#include "core/panic.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"

namespace {

namespace service = analytics::service;
using analytics::event::AnalyticsEvent;

// The worker's end of the channel, kept by the probe's launcher; the panic
// mode's terminate handler reads it, so it is a static.
std::optional<core::Receiver<service::AnalyticsMessage>>& worker_end() {
  static std::optional<core::Receiver<service::AnalyticsMessage>> receiver;
  return receiver;
}

core::Result<std::jthread> keep_worker_end(core::Receiver<service::AnalyticsMessage> receiver, std::string /*key*/) {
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
    logging::add_sink(std::move(sink), logging::Filter::parse(filter));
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

int usage() {
  std::fprintf(stderr, "usage: velko-analytics-probe context | id | script [--disabled] | panic\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  set_up_logging();
  if (args[0] == "context" && args.size() == 1) return print_context();
  if (args[0] == "id" && args.size() == 1) return print_id();
  if (args[0] == "script" && args.size() == 1) return run_script(true);
  if (args[0] == "script" && args.size() == 2 && args[1] == "--disabled") return run_script(false);
  if (args[0] == "panic" && args.size() == 1) return run_panic();
  return usage();
}
