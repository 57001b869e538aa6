// velko-sampler's process entry: reads the command line, performs a one-shot
// action (version, self-update, factory reset) or runs the interactive program,
// and turns the result into the exit status.

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/run.hpp"
#include "audio/ml/classifier.hpp"
#include "core/float_env.hpp"
#include "core/version.hpp"
#include "net/http.hpp"
#include "reset/reset.hpp"
#include "settings/config.hpp"
#include "update/self_update.hpp"

namespace {

int exit_with(const core::Result<void>& result) {
  if (result) return 0;
  std::fflush(stdout);
  fmt::print(stderr, "Error: {}\n", result.error().report());
  return 1;
}

int perform(const app::CliAction& action) {
  return std::visit(
      [](const auto& a) -> int {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, app::CliVersion>) {
          fmt::print("{} v{}\n", core::kProgramName, core::kVersion);
          return 0;
        } else if constexpr (std::is_same_v<A, app::CliSelfUpdate>) {
          return exit_with(update::self_update());
        } else if constexpr (std::is_same_v<A, app::CliFactoryReset>) {
          reset::console_factory_reset(std::cout, std::cerr);
          return 0;
        } else {
          // The settings are read here only for the update flag, before the
          // interactive start migrates legacy folders and reads them again.
          const bool setting = settings::SettingsConfig::load().updates.check_for_updates;
          return exit_with(app::run(a.start_path, a.update_check && setting));
        }
      },
      action);
}

}  // namespace

int main(int argc, char** argv) {
  core::restore_ieee_denormals();
  audio::ml::keep_runtime_telemetry_off();
  // libcurl's process-wide set-up is not thread-safe: before any thread.
  net::global_init();
  // A child that stops reading its input (an encoder that failed) must turn
  // the next write into an error, not end the whole program; children start
  // with every signal at its default again.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return perform(app::parse_command_line(args));
}
