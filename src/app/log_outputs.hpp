#pragma once
// The program's log outputs, set up right after the settings are read:
//   1. with analytics enabled in the settings, the OTLP log export
//      (logging::otel::build_otel_provider; it reports its own failure on
//      the console); the choice is made once for the run;
//   2. the log file that VELKO_LOG asks for (init::open_log_file);
//   3. the export's sink, with VELKO_LOG's filter, else "warn", plus the
//      noise filters.
// `run` then replays the records held from before logging existed and
// reports how export started (report_log_export). At a normal quit the
// shutdown hands export_provider to logging::otel::shutdown; on the error
// path the provider is dropped with what it holds.
//
// Main thread, during start-up.

#include <cstdio>
#include <filesystem>
#include <optional>

#include "analytics/environment.hpp"
#include "app/init.hpp"
#include "logging/otel.hpp"

namespace app::init {

struct LogOutputs {
  LogFile file;
  std::optional<logging::otel::ProviderHandle> export_provider;
};

[[nodiscard]] LogOutputs set_up_log_outputs(bool analytics_enabled, const analytics::Environment& environment,
                                            const std::filesystem::path& log_path, std::FILE* console,
                                            const logging::otel::TransportFactory& transport = logging::otel::http_export);

// The start-up record of the export, when there is one.
void report_log_export(const LogOutputs& outputs);

}  // namespace app::init
