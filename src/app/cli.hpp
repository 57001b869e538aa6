#pragma once
// The command line of velko-sampler, reduced to one action. Pure: the entry
// point (main.cpp) performs the action.
//
// The scan is strict left to right with whole, case-sensitive comparisons: a
// one-shot argument (-V/--version, update/--update, --reset) ends the scan and
// discards what came before it; other dash arguments are ignored (there is no
// help option); the last plain argument, even an empty one, is the start path.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace app {

struct CliRun {
  std::optional<std::string> start_path;  // as typed, not yet resolved
  bool update_check = true;               // false after --no-update-check
  friend bool operator==(const CliRun&, const CliRun&) = default;
};
struct CliVersion {
  friend bool operator==(const CliVersion&, const CliVersion&) = default;
};
struct CliSelfUpdate {
  friend bool operator==(const CliSelfUpdate&, const CliSelfUpdate&) = default;
};
struct CliFactoryReset {
  friend bool operator==(const CliFactoryReset&, const CliFactoryReset&) = default;
};

using CliAction = std::variant<CliRun, CliVersion, CliSelfUpdate, CliFactoryReset>;

// `args` are the arguments after the program name.
CliAction parse_command_line(std::span<const std::string> args);

}  // namespace app
