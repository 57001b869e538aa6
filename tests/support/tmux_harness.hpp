#pragma once
// Drives a real program in a tmux pane for end-to-end tests: a private tmux
// server (its own socket, an empty configuration file) with one pane of a
// given size running a shell command, with HOME and the XDG folders pointing
// into a temporary folder. Tests send keys, capture the screen (with or
// without colour escapes), wait for text with a bounded timeout (the screen
// is captured again about every 20 ms up to the deadline), and read the
// pane's exit status (the pane stays after its program ends). The server and
// the temporary folder are removed when the harness goes, also when a test
// fails.
//
// Use from the test's thread; each harness has a unique server.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct TmuxPaneOptions {
  std::uint16_t columns = 100;
  std::uint16_t rows = 30;
  // More variables for the pane's environment, besides HOME, XDG_* and the
  // analytics address (a closed port on this machine); later ones win.
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// What a capture returns.
struct TmuxCaptureOptions {
  // Each row carries the SGR sequences of its colours (capture-pane -e).
  bool escapes = false;
  // The rows scrolled off the top come first. When a pane's program ends,
  // tmux scrolls the screen up a row for its "Pane is dead" line, so text
  // printed last may have moved there.
  bool history = false;
};

class TmuxHarness {
 public:
  using Screen = std::vector<std::string>;

  // Whether tmux can be run at all.
  static bool available();

  // Starts the server and the pane running `shell_command` (through sh -c).
  explicit TmuxHarness(const std::string& shell_command, TmuxPaneOptions options = {});
  ~TmuxHarness();
  TmuxHarness(const TmuxHarness&) = delete;
  TmuxHarness& operator=(const TmuxHarness&) = delete;

  bool started() const { return start_error_.empty(); }
  const std::string& start_error() const { return start_error_; }
  // The temporary folder: the pane's HOME lies inside, and the test may put
  // files here.
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& home() const { return home_; }

  using CaptureOptions = TmuxCaptureOptions;

  // Sends tmux key names ("x", "Up", "C-c", "Enter").
  bool send_keys(const std::vector<std::string>& keys);
  // The pane's rows as tmux shows them (trailing blanks dropped).
  Screen capture(CaptureOptions options = {});
  // Captures until `done` holds or `timeout` passes; the last capture when
  // it held, none otherwise.
  std::optional<Screen> wait_for(const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout,
                                 CaptureOptions options = {});
  // Waits until some row contains `text`.
  std::optional<Screen> wait_for_text(std::string_view text, std::chrono::milliseconds timeout,
                                      CaptureOptions options = {});
  // The exit status once the pane's program has ended, within `timeout`:
  // tmux's #{pane_dead_status}, or the status the pane's shell recorded when
  // tmux missed it.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string pane_format(const std::string& format);

 private:
  std::optional<std::string> tmux(std::vector<std::string> arguments);

  std::string socket_;
  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::string start_error_;
};

}  // namespace test_support
