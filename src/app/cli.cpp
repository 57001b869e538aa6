/*
 * Gathers run options in one CliRun while scanning; a one-shot argument returns its own action at
 * once and that CliRun is dropped.
 */
#include "app/cli.hpp"

namespace app {

CliAction parse_command_line(std::span<const std::string> args) {
  CliRun run;
  for (const std::string& arg : args) {
    if (arg == "-V" || arg == "--version") return CliVersion{};
    if (arg == "update" || arg == "--update") return CliSelfUpdate{};
    if (arg == "--reset") return CliFactoryReset{};
    // Tested before the general dash case, which would swallow it.
    if (arg == "--no-update-check") {
      run.update_check = false;
    } else if (arg == "--no-relaunch" || arg.starts_with('-')) {
      // Accepted and ignored.
    } else {
      run.start_path = arg;
    }
  }
  return run;
}

}  // namespace app
