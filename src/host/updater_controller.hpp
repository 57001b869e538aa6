#pragma once
// The host's own update check, behind the menu item "Check for Updates...".
// It asks the same release feed as the terminal program's check, on a
// background thread that the check function starts; the GTK main loop polls
// the running check every 100 ms and never blocks on it. The host installs
// nothing: the feed carries the terminal program, which its own console
// command (`velko-sampler update`) replaces.
//
// `can_check` is false until the controller is started and while a check
// runs; the menu action's enabled state follows it through the observer.
// Starting requests one background check, whose answer is shown only when a
// newer version exists (a failure shows nothing). The menu item always runs a
// new check and shows whichever answer it brings.
//
// Toolkit-free and single-threaded: every call comes from the main loop.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// What a successful check found.
struct ReleaseFound {
  std::string current_version;
  std::string latest_version;
  bool update_available = false;

  friend bool operator==(const ReleaseFound&, const ReleaseFound&) = default;
};

// A check's one result: what it found, or the outermost message of its error.
using CheckResult = std::expected<ReleaseFound, std::string>;
// Asks a running check for its result without blocking: nothing while it
// still runs, then its result (once).
using CheckPoll = std::function<std::optional<CheckResult>()>;
// Starts one check in the background and returns its poll.
using CheckStarter = std::function<CheckPoll()>;

inline constexpr std::string_view kUpdateDialogTitle = "Check for Updates";

// The text of the dialog that shows a check's result; `download_page` is where
// a newer release can be downloaded.
std::string update_dialog_text(const CheckResult& result, std::string_view download_page);

class UpdaterController {
 public:
  UpdaterController(CheckStarter start_check, std::string download_page);
  UpdaterController(const UpdaterController&) = delete;
  UpdaterController& operator=(const UpdaterController&) = delete;

  // Called with the new value whenever can_check() changes, and once at once
  // with the current value.
  void observe_can_check(std::function<void(bool)> observer);
  bool can_check() const { return started_ && !poll_; }

  // Starts the updater: requests the background check. Only the first call
  // does anything.
  void start();
  // The menu item: runs a new check whose answer will be shown whatever it
  // is. Ignored while can_check() is false.
  void check_for_updates();

  // Whether a check runs, so that the main loop keeps polling.
  bool checking() const { return static_cast<bool>(poll_); }
  // Polls the running check; returns the dialog text to show once it has
  // answered and its answer is to be shown.
  std::optional<std::string> poll();

 private:
  enum class Shown { OnlyNewer, Always };

  void begin_check(Shown shown);
  void announce() const;

  CheckStarter start_check_;
  std::string download_page_;
  std::function<void(bool)> observer_;
  bool started_ = false;
  CheckPoll poll_;
  Shown shown_ = Shown::OnlyNewer;
};

}  // namespace host
