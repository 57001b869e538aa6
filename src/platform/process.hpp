#pragma once
// Running outside programs (ffmpeg, tar, the stem-separation tool, the system
// opener). A child is started from an argument vector, never through a shell;
// its standard input is /dev/null; it leads a process group of its own, so the
// terminal's signals do not reach it and a time limit can end it together with
// everything it started.
//
// `run_process` blocks the calling thread until the child is done: call it from
// a worker thread, never from the main thread. Code that runs programs takes a
// `ProcessRunner&` so that tests can put a fake in its place. Everything here
// is thread-safe as long as nobody changes the environment concurrently; no
// state is shared between calls.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace platform {

struct Command {
  // The program to run. A name without a slash is looked up in the caller's
  // PATH; a path is used as it stands.
  std::filesystem::path program;
  // argv[1...]; argv[0] is `program` as given.
  std::vector<std::string> arguments;
  // The child's working folder; default: the caller's.
  std::optional<std::filesystem::path> working_dir;
  // Variables added to the caller's environment, replacing any of the same name.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  // How long the child may run before it and its process group are killed
  // (used by run_process only). Default: 60 s.
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  // A stop request kills the child's process group at once (run_process
  // only): how an owner that is being destroyed ends the program it runs.
  std::stop_token cancel{};
};

// How a child ended: exactly one of `exit_code` and `signal` is set.
struct ExitStatus {
  std::optional<int> exit_code;  // it called exit()
  std::optional<int> signal;     // a signal ended it

  bool succeeded() const { return exit_code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct ProcessOutput {
  std::string standard_output;
  std::string standard_error;
  ExitStatus status;
  // True when the time limit passed before the child closed its output: the
  // child's process group was then killed (`status` usually says SIGKILL) and
  // the output holds what arrived until then.
  bool timed_out = false;
  // True when the cancel token's stop ended the child.
  bool cancelled = false;

  bool succeeded() const { return !timed_out && !cancelled && status.succeeded(); }
};

// The program runner that callers hold, so tests can inject a fake.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs `command` to its end; see run_process.
  [[nodiscard]] virtual core::Result<ProcessOutput> run(const Command& command) = 0;
};

// Runs programs as child processes of this process.
class SystemProcessRunner final : public ProcessRunner {
 public:
  [[nodiscard]] core::Result<ProcessOutput> run(const Command& command) override;
};

// Starts `command`, collects its standard output and error while it runs (a
// child that writes a lot to either never blocks) and waits until it has closed
// both and ended, or until its time limit passes. A child that ran counts as a
// result, whatever its exit status. Fails only when the child cannot be
// started (missing program, missing working folder, ...), with the OS error as
// the cause.
[[nodiscard]] core::Result<ProcessOutput> run_process(const Command& command);

// Called on the reaper's watcher thread once a child has ended and been
// reaped, with its exit status (an error only when waiting for it failed).
using ExitObserver = std::function<void(const core::Result<ExitStatus>&)>;

// Starts children that nobody waits for, and reaps them. Each child gets a
// watcher thread owned by the reaper, which looks for the child's end every
// kReapPeriod and reaps it, so it never lingers as a zombie. Destroying the
// reaper asks every watcher to stop and joins it at once; a child that still
// runs then is left to the system, which reaps it once this process has
// ended. Used from one thread at a time (the opener's owner).
class ChildReaper {
 public:
  static constexpr std::chrono::milliseconds kReapPeriod{50};

  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Starts `command` without waiting for it: its standard input, output and
  // error are /dev/null and it has no time limit (it may be a browser that
  // stays open). Once it has ended and been reaped, `on_exit` is called when
  // one is given, on the watcher thread. Fails when the child cannot be
  // started or watched.
  [[nodiscard]] core::Result<void> spawn(const Command& command, ExitObserver on_exit = {});

 private:
  struct Watcher;
  std::vector<std::unique_ptr<Watcher>> watchers_;
};

}  // namespace platform
