#pragma once
// How the host application starts the terminal program in its window: which
// file it runs, with which arguments and with which environment, and where the
// user's data folder lies. A pure function of the folder of the host's own
// executable, the home folder and a reader of the host's environment, so that
// every case is decided without a display or a terminal.
//
// The child's environment is complete by itself: the five entries the program
// needs inside the host, then the few variables of the desktop session that a
// Linux program needs to reach its sound server, its display, its opener and
// its folders (and the service overrides the tests use). Nothing else of the
// host's environment reaches the program.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The terminal program and the factory packs lie beside the host's executable.
inline constexpr std::string_view kProgramFileName = "velko-sampler";
inline constexpr std::string_view kFactoryPacksFolderName = "factory_packs";

// Printed when the program is missing beside the host.
inline constexpr std::string_view kMissingProgramMessage = "Error: Could not find velko-sampler binary in bundle";

// The variables passed on from the host's environment when it has them, in
// this order, after the fixed entries.
std::span<const std::string_view> inherited_variables();

// One variable of the host's environment; none when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;
// Whether a program file exists at the path.
using ProgramProbe = std::function<bool(const std::filesystem::path&)>;

struct LaunchPlan {
  // The file to run, or none when it is missing (the window then shows an
  // empty terminal and nothing is started).
  std::optional<std::filesystem::path> program;
  // The child's argument zero.
  std::string process_name;
  // The arguments after argument zero: the data folder alone.
  std::vector<std::string> arguments;
  // The child's complete environment as NAME=value entries, in order.
  std::vector<std::string> environment;
  // ~/Documents/Velko Zuzuzir: the program's start folder and the place of
  // the copied factory packs.
  std::filesystem::path data_dir;
  // The factory packs beside the host (which may be missing).
  std::filesystem::path factory_packs_dir;
};

// A regular file (or a link to one) at the path.
bool program_file_exists(const std::filesystem::path& path);

// The plan for a host whose executable lies in `executable_dir`, for the user
// whose home folder is `home`.
LaunchPlan plan_launch(const std::filesystem::path& executable_dir, const std::filesystem::path& home,
                       const EnvironmentReader& environment, const ProgramProbe& program_exists = program_file_exists);

// Reads the real process environment.
std::optional<std::string> read_process_environment(std::string_view name);

}  // namespace host
