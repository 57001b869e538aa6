// What the host runs in its window, with which arguments and environment.

#include "host/launch_plan.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using Environment = std::map<std::string, std::string, std::less<>>;

// The reader holds a reference to the map, so the map must outlive it. An absent name gives
// nullopt, while a variable set to "" gives an empty string; the case with an empty DISPLAY rests
// on that difference.
host::EnvironmentReader reader(const Environment& environment) {
  return [&environment](std::string_view name) -> std::optional<std::string> {
    // The map's std::less<> comparator lets find take the string_view as it is, without building a
    // std::string first.
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// The environments are compared as vectors, so the order of these entries counts as much as their
// text.
const std::vector<std::string> kFixedEntries = {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=en_US.UTF-8"};

// Builds a whole expected environment: the fixed entries, HOME from the given folder, the bundle
// flag, then the inherited entries in the order given. With "/h" and {"PATH=p"} the last three
// entries are HOME=/h, VELKO_APP_BUNDLE=1 and PATH=p.
std::vector<std::string> with_fixed(const std::string& home, std::vector<std::string> inherited) {
  std::vector<std::string> all = kFixedEntries;
  all.push_back("HOME=" + home);
  all.push_back("VELKO_APP_BUNDLE=1");
  all.insert(all.end(), inherited.begin(), inherited.end());
  return all;
}

TEST(host_launch_plan, table) {
  struct Case {
    const char* name;
    stdfs::path executable_dir;
    stdfs::path home;
    // The answer of the fake probe, so no case needs a real program on the disk.
    bool program_present;
    // The planner can only ask for single names and cannot walk this map, so the order of the
    // inherited entries has to come from the planner itself.
    Environment environment;
    std::vector<std::string> expected_environment;
  };
  // In the second case the session's TERM=dumb and HOME=/elsewhere lose to the fixed TERM and the
  // given home, and SECRET, PULSE_COOKIE and LD_PRELOAD do not appear at all.
  const std::vector<Case> cases = {
      {"a bare environment gives the five entries alone", "/opt/velko", "/home/ada", true, {},
       with_fixed("/home/ada", {})},
      {"the desktop session's variables follow in their own order, nothing else does",
       "/opt/velko",
       "/home/ada",
       true,
       {{"SECRET", "x"},
        {"PULSE_COOKIE", "/c"},
        {"TMPDIR", "/t"},
        {"PULSE_SERVER", "unix:/p"},
        {"DISPLAY", ":3"},
        {"PATH", "/usr/bin"},
        {"TERM", "dumb"},
        {"HOME", "/elsewhere"},
        {"VELKO_STORAGE_BASE_URL", "http://127.0.0.1:1"},
        {"LD_PRELOAD", "/evil.so"}},
       with_fixed("/home/ada",
                  {"PATH=/usr/bin", "DISPLAY=:3", "PULSE_SERVER=unix:/p", "TMPDIR=/t",
                   "VELKO_STORAGE_BASE_URL=http://127.0.0.1:1"})},
      {"every listed variable passes, an empty one too",
       "/x",
       "/h",
       true,
       {{"PATH", "p"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", "w"},
        {"XDG_RUNTIME_DIR", "r"},
        {"DBUS_SESSION_BUS_ADDRESS", "d"},
        {"PULSE_SERVER", "s"},
        {"JACK_DEFAULT_SERVER", "j"},
        {"XDG_CONFIG_HOME", "c"},
        {"XDG_CACHE_HOME", "k"},
        {"TMPDIR", "t"},
        {"RIZAZIZ_EDA_ZIV", "a"},
        {"VELKO_STORAGE_BASE_URL", "st"},
        {"VELKO_ANALYTICS_BASE_URL", "an"},
        {"VELKO_CATALOGUE_BASE_URL", "ca"}},
       with_fixed("/h", {"PATH=p", "DISPLAY=", "WAYLAND_DISPLAY=w", "XDG_RUNTIME_DIR=r", "DBUS_SESSION_BUS_ADDRESS=d",
                         "PULSE_SERVER=s", "JACK_DEFAULT_SERVER=j", "XDG_CONFIG_HOME=c", "XDG_CACHE_HOME=k",
                         "TMPDIR=t", "RIZAZIZ_EDA_ZIV=a", "VELKO_STORAGE_BASE_URL=st",
                         "VELKO_ANALYTICS_BASE_URL=an", "VELKO_CATALOGUE_BASE_URL=ca"})},
      {"a missing program still plans the folders", "/nowhere", "/home/with space", false, {{"PATH", "/bin"}},
       with_fixed("/home/with space", {"PATH=/bin"})},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<stdfs::path> probed;
    const host::LaunchPlan plan =
        host::plan_launch(c.executable_dir, c.home, reader(c.environment), [&](const stdfs::path& path) {
          probed.push_back(path);
          return c.program_present;
        });
    // Comparing the whole list also fails on a second probe or on a probe of some other path.
    EXPECT_EQ(probed, std::vector<stdfs::path>{c.executable_dir / "velko-sampler"});
    if (c.program_present) {
      EXPECT_EQ(plan.program, c.executable_dir / "velko-sampler");
    } else {
      // A missing program shows only as an empty optional; the checks below hold for both
      // outcomes.
      EXPECT_FALSE(plan.program.has_value());
    }
    EXPECT_EQ(plan.process_name, "velko-sampler");
    const stdfs::path data_dir = c.home / "Documents" / "Velko Zuzuzir";
    EXPECT_EQ(plan.data_dir, data_dir);
    // The folder is one argument without quotes, even for "/home/with space", where splitting at
    // blanks would break the path.
    EXPECT_EQ(plan.arguments, std::vector<std::string>{data_dir.string()});
    EXPECT_EQ(plan.factory_packs_dir, c.executable_dir / "factory_packs");
    EXPECT_EQ(plan.environment, c.expected_environment);
  }
}

TEST(host_launch_plan, the_real_probe_wants_a_regular_file) {
  // The process id keeps test runs at the same time out of each other's folder.
  const stdfs::path folder = stdfs::temp_directory_path() / ("host_probe_" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "dir");
  { std::ofstream(folder / "file") << "x"; }
  EXPECT_TRUE(host::program_file_exists(folder / "file"));
  // A folder does exist, so a probe that asked only for existence would wrongly accept it.
  EXPECT_FALSE(host::program_file_exists(folder / "dir"));
  EXPECT_FALSE(host::program_file_exists(folder / "missing"));
  // The checks above are EXPECT and not ASSERT, so a failed one still lets this clean-up run.
  stdfs::remove_all(folder);
}

}  // namespace
