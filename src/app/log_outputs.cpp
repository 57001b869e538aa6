/*
 * Builds the export provider if analytics is enabled, opens the log file and returns both in one
 * struct. One reading of the filter variable serves both: the file opener gets it as it is, unset
 * included, while the export falls back to "warn".
 */
#include "app/log_outputs.hpp"

#include <string>

namespace app::init {

LogOutputs set_up_log_outputs(bool analytics_enabled, const analytics::Environment& environment,
                              const std::filesystem::path& log_path, std::FILE* console,
                              const logging::otel::TransportFactory& transport) {
  std::optional<logging::otel::ProviderHandle> provider;
  if (analytics_enabled) provider = logging::otel::build_otel_provider(environment, console, transport);
  const std::optional<std::string> filter_value = environment.get(kLogVariable);
  LogOutputs outputs{open_log_file(filter_value, log_path, console), std::move(provider)};
  // provider has been moved from by now, so the check goes through outputs.
  if (outputs.export_provider) {
    (*outputs.export_provider)
        ->install(logging::otel::apply_noise_filters(logging::Filter::parse(filter_value.value_or("warn"))));
  }
  return outputs;
}

void report_log_export(const LogOutputs& outputs) {
  // This build has one logging facade, so every record reaches the export.
  if (outputs.export_provider) logging::otel::log_otel_with_bridge(**outputs.export_provider);
}

}  // namespace app::init
