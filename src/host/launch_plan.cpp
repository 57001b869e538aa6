#include "host/launch_plan.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "platform/folders.hpp"

namespace host {
namespace {

namespace stdfs = std::filesystem;

// Without the sound server's and the display's variables the Linux program
// has no sound and no opener, and without the XDG folders it would use other
// configuration and cache folders than in a terminal. The four service
// overrides let a test point the program at servers on this machine.
constexpr std::array<std::string_view, 14> kInheritedVariables = {
    "PATH",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "DBUS_SESSION_BUS_ADDRESS",
    "PULSE_SERVER",
    "JACK_DEFAULT_SERVER",
    "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME",
    "TMPDIR",
    "RIZAZIZ_EDA_ZIV",
    "VELKO_STORAGE_BASE_URL",
    "VELKO_ANALYTICS_BASE_URL",
    "VELKO_CATALOGUE_BASE_URL",
};

std::string entry(std::string_view name, std::string_view value) {
  std::string text(name);
  text += '=';
  text += value;
  return text;
}

}  // namespace

std::span<const std::string_view> inherited_variables() { return kInheritedVariables; }

bool program_file_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(path, ec);
}

LaunchPlan plan_launch(const stdfs::path& executable_dir, const stdfs::path& home, const EnvironmentReader& environment,
                       const ProgramProbe& program_exists) {
  LaunchPlan plan;
  const stdfs::path program = executable_dir / kProgramFileName;
  if (program_exists(program)) plan.program = program;
  plan.process_name = std::string(kProgramFileName);
  plan.data_dir = home / "Documents" / platform::kAppFolderName;
  plan.factory_packs_dir = executable_dir / kFactoryPacksFolderName;
  plan.arguments = {plan.data_dir.string()};

  plan.environment = {
      "TERM=xterm-256color",
      "COLORTERM=truecolor",
      "LC_ALL=en_US.UTF-8",
      entry("HOME", home.string()),
      "VELKO_APP_BUNDLE=1",
  };
  for (std::string_view name : kInheritedVariables) {
    if (auto value = environment(name)) plan.environment.push_back(entry(name, *value));
  }
  return plan;
}

std::optional<std::string> read_process_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace host
