/*
 * Runs each operation as a short tmux client command against a server on the harness's own socket,
 * and does its waiting by polling. The constructor makes the folder, then starts the server and
 * the pane with one command; a failure is kept in start_error_ instead of being thrown, so a test
 * should look at started() first. capture() and pane_format() turn a failed tmux call into an
 * empty result, which the waiting methods treat like any other state and poll again until their
 * deadline.
 */
#include "support/tmux_harness.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/process.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

constexpr auto kCaptureInterval = 20ms;
// Numbers the harnesses of this process. Joined to the process id it gives each its own socket and
// folder name, such as velko-4711-0 and then velko-4711-1.
std::atomic<int> g_sessions{0};

// A final newline adds no row, while empty rows in between are kept: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool TmuxHarness::available() {
  platform::Command command;
  command.program = "tmux";
  // Asking for the version needs no server, so this leaves nothing running.
  command.arguments = {"-V"};
  command.time_limit = 10s;
  const auto out = platform::run_process(command);
  return out && out->succeeded();
}

TmuxHarness::TmuxHarness(const std::string& shell_command, TmuxPaneOptions options) {
  const int n = g_sessions.fetch_add(1);
  socket_ = fmt::format("velko-{}-{}", ::getpid(), n);
  folder_ = std::filesystem::temp_directory_path() / socket_;
  home_ = folder_ / "home";
  std::error_code ec;
  // Process ids are reused, and a folder left by an earlier process could hold an old exit-status
  // file that wait_for_exit() would take for this run's.
  std::filesystem::remove_all(folder_, ec);
  std::filesystem::create_directories(home_, ec);
  // create_directories() resets ec, so this judges its result and not that of remove_all().
  if (ec) {
    start_error_ = "cannot make " + folder_.string();
    return;
  }
  std::ofstream(folder_ / "tmux.conf").flush();

  // The lone ";" arguments separate tmux commands within one call. remain-on-exit is set before
  // the session exists; set afterwards, a command that ends at once could take its pane and exit
  // status with it.
  std::vector<std::string> args = {"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                                   "new-session", "-d", "-s", "main",
                                   "-x", std::to_string(options.columns), "-y", std::to_string(options.rows)};
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", (home_ / ".config").string()},
      {"XDG_CACHE_HOME", (home_ / ".cache").string()},
      {"XDG_DATA_HOME", (home_ / ".local/share").string()},
      {"XDG_STATE_HOME", (home_ / ".local/state").string()},
      // Analytics and its log export stay on this machine (a closed port)
      // unless the test points them at a fake collector.
      {"VELKO_ANALYTICS_BASE_URL", "http://127.0.0.1:9"},
  };
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  for (const auto& [name, value] : env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  // tmux 3.3a now and then marks a pane dead without ever recording its
  // status (when the pty closes before the child is reaped), so the pane's
  // shell also leaves the status in a file.
  args.push_back("( " + shell_command + " ); velko_status=$?; echo $velko_status > '" +
                 (folder_ / "exit-status").string() + "'; exit $velko_status");
  if (!tmux(std::move(args))) start_error_ = "tmux could not start the pane";
}

TmuxHarness::~TmuxHarness() {
  // The server goes before the folder, since the pane's program may still be using files there.
  tmux({"kill-server"});
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::optional<std::string> TmuxHarness::tmux(std::vector<std::string> arguments) {
  // -L and -f are options of tmux itself and must come before the command name.
  std::vector<std::string> full = {"-L", socket_, "-f", (folder_ / "tmux.conf").string()};
  full.insert(full.end(), arguments.begin(), arguments.end());
  platform::Command command;
  command.program = "tmux";
  command.arguments = std::move(full);
  command.time_limit = 10s;
  const auto out = platform::run_process(command);
  if (!out || !out->succeeded()) return std::nullopt;
  return out->standard_output;
}

bool TmuxHarness::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "main"};
  args.insert(args.end(), keys.begin(), keys.end());
  return tmux(std::move(args)).has_value();
}

TmuxHarness::Screen TmuxHarness::capture(CaptureOptions options) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "main"};
  if (options.escapes) args.push_back("-e");
  if (options.history) {
    // "-S -" starts the capture at the beginning of the history instead of the first visible row.
    args.push_back("-S");
    args.push_back("-");
  }
  const auto out = tmux(std::move(args));
  return out ? split_lines(*out) : Screen{};
}

std::optional<TmuxHarness::Screen> TmuxHarness::wait_for(const std::function<bool(const Screen&)>& done,
                                                         std::chrono::milliseconds timeout, CaptureOptions options) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    Screen screen = capture(options);
    // The check comes before the deadline test, so even a zero timeout gets one capture, and a
    // change during the last sleep is still seen. One slow tmux call can overrun the timeout, by
    // up to its own 10 s limit.
    if (done(screen)) return screen;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kCaptureInterval);
  }
}

std::optional<TmuxHarness::Screen> TmuxHarness::wait_for_text(std::string_view text, std::chrono::milliseconds timeout,
                                                              CaptureOptions options) {
  return wait_for(
      [&](const Screen& screen) {
        for (const std::string& row : screen) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout, options);
}

std::string TmuxHarness::pane_format(const std::string& format) {
  const auto out = tmux({"display-message", "-p", "-t", "main", format});
  if (!out) return {};
  std::string value = *out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::optional<int> TmuxHarness::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Gives "1:3" for a pane that ended with status 3, and "1:" when it is dead but tmux has no
    // status for it.
    const std::string state = pane_format("#{pane_dead}:#{pane_dead_status}");
    if (state.starts_with("1:")) {
      std::string status = state.substr(2);
      if (status.empty()) {
        std::ifstream in(folder_ / "exit-status");
        std::getline(in, status);
      }
      // The shell creates the file before echo fills it, so an empty read is possible; it counts
      // as not ready, and the loop tries again.
      if (!status.empty() && status.find_first_not_of("0123456789") == std::string::npos) return std::stoi(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kCaptureInterval);
  }
}

}  // namespace test_support
