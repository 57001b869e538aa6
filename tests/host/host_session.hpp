#pragma once
// The end-to-end rig of the host application: a private X server (Xvfb, the
// display number chosen by the server itself), a private session bus and a
// temporary folder with the user's HOME inside; the host started there with
// the renderer that needs no GL; and the tools that look at it from outside:
// xdotool for windows and keys, gdbus for the application's actions, ffmpeg
// for recording the screen. Every wait is for a condition with a deadline.
//
// Children lead process groups of their own and are ended with everything
// they started when the rig goes, also when a test fails. Use from the test's
// thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host_test {

using namespace std::chrono_literals;
using Variables = std::vector<std::pair<std::string, std::string>>;

// The velko-host of this build tree, and the message its tests fail with when
// the tree has none.
std::filesystem::path built_host();
inline constexpr const char* kHostNotBuilt = "velko-host was not built: GTK 4 or VTE missing (run scripts/setup)";

// A program started by the test.
class Child {
 public:
  struct Options {
    std::vector<std::string> argv;
    // The complete environment, NAME=value.
    std::vector<std::string> environment;
    std::optional<std::filesystem::path> working_dir = std::nullopt;
    // Standard output goes here (appended), standard error beside it with
    // ".err" added; else both to /dev/null.
    std::optional<std::filesystem::path> output = std::nullopt;
    // The write end of a pipe becomes the child's fd 3, read through
    // read_reported_line() (Xvfb's -displayfd, dbus-daemon's --print-address).
    bool report_pipe = false;
  };

  explicit Child(Options options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The first line the child wrote to fd 3, within `timeout`.
  std::optional<std::string> read_reported_line(std::chrono::milliseconds timeout);
  // Exactly `size` bytes from fd 3 (false at its end or after `timeout`).
  bool read_reported_bytes(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
  // The exit status once the child has ended (128 + signal when a signal
  // ended it), within `timeout`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  int report_fd_ = -1;
  std::optional<int> status_;
};

// Polls `done` about every 20 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The whole content of a file, or nothing.
std::optional<std::string> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false);

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct CommandResult {
  int status = -1;
  std::string output;
};

class HostSession {
 public:
  HostSession();
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Empty when the X server and the bus run; else why not.
  const std::string& start_error() const { return start_error_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& home() const { return home_; }
  const std::string& display() const { return display_; }

  // The environment a host gets here: the test's own (with the test
  // services' variables) less the session's and the user's folders, then
  // HOME, DISPLAY, the bus, GSK_RENDERER=cairo, GTK_A11Y=none and a closed analytics port,
  // then `extra` (later ones win; an empty value removes the variable).
  std::vector<std::string> host_environment(const Variables& extra = {}) const;

  // Starts `host` (default: this tree's) with `arguments`; its standard
  // output goes to `output_file` (its errors beside it, see Child).
  Child& start_host(const Variables& extra = {}, std::vector<std::string> arguments = {},
                    std::optional<std::filesystem::path> host = std::nullopt,
                    std::optional<std::filesystem::path> working_dir = std::nullopt,
                    std::optional<std::filesystem::path> output_file = std::nullopt);
  // The output file of the host started last.
  std::filesystem::path host_output() const { return host_output_; }

  // A program of the desktop session, such as xdotool or gdbus, run to its end
  // with DISPLAY and the bus of this session.
  CommandResult run(std::vector<std::string> argv, std::chrono::milliseconds time_limit = 15s) const;

  // The ids of the windows whose name matches the regular expression (only
  // the mapped ones, or all).
  std::vector<std::string> windows_named(const std::string& name_regex, bool only_visible = false) const;
  // The first mapped window of that name, once there is one.
  std::optional<std::string> wait_for_window(const std::string& name_regex, std::chrono::milliseconds timeout) const;
  std::optional<Geometry> geometry(const std::string& window) const;
  // Any other program, with the environment of a host; its output goes to
  // `output_file` (default: a file in the folder).
  Child& start(std::vector<std::string> argv, std::optional<std::filesystem::path> output_file = std::nullopt,
               bool report_pipe = false);

  // Focuses the window and types the xdotool key names.
  bool send_keys(const std::string& window, const std::vector<std::string>& keys) const;
  // Asks the window to close, as a window manager's close button does
  // (WM_DELETE_WINDOW).
  bool request_close(const std::string& window) const;
  // An org.gtk.Actions method of the host on the session bus.
  CommandResult call_actions(const std::string& method, const std::vector<std::string>& arguments = {}) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::string display_;
  std::string bus_address_;
  std::string start_error_;
  std::filesystem::path host_output_;
  std::vector<std::unique_ptr<Child>> children_;
};

// Copies this tree's velko-host into a new folder inside the session's
// folder, with a /bin/sh script `velko-sampler` beside it whose body is
// `script`; returns the folder.
std::filesystem::path host_with_stand_in(const HostSession& session, const std::string& script);

}  // namespace host_test
