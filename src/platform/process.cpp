#include "platform/process.hpp"

#include "platform/piped_child.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/quoted.hpp"
#include "core/thread.hpp"
#include "core/unique_fd.hpp"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDevNull = "/dev/null";
// The pipe size asked for a piped child's input: the most an unprivileged
// process may set by default (/proc/sys/fs/pipe-max-size).
constexpr int kPipeBytes = 1 << 20;

using Fd = core::UniqueFd;

struct Pipe {
  Fd read_end;
  Fd write_end;
};

core::Error os_error(std::string message, int errno_value) {
  return core::Error::from_errno(std::move(message), errno_value);
}

// Both ends close on exec, so no other child inherits them; the spawn's dup2
// gives the child its own copy of the write end.
core::Result<Pipe> make_pipe() {
  int fds[2];
#ifdef __linux__
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::fail(os_error("Failed to create a pipe", errno));
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
#else
  if (::pipe(fds) != 0) return core::fail(os_error("Failed to create a pipe", errno));
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      return core::fail(os_error("Failed to set up a pipe", errno));
    }
  }
#endif
  if (::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK) != 0) {
    return core::fail(os_error("Failed to set up a pipe", errno));
  }
  return pipe;
}

std::string start_failure_text(const Command& command) {
  return fmt::format("Failed to start {}", core::quoted(command.program));
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// argv and envp for the child, kept alive until the spawn returns.
class SpawnArguments {
 public:
  static core::Result<SpawnArguments> from(const Command& command) {
    SpawnArguments args;
    args.strings_.push_back(command.program.string());
    for (const std::string& argument : command.arguments) {
      if (has_nul(argument)) return core::fail("An argument contains a NUL character");
      args.strings_.push_back(argument);
    }
    for (const auto& [name, value] : command.extra_environment) {
      if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
        return core::fail(fmt::format("Invalid environment variable name {}", core::quoted(name)));
      }
    }
    args.environment_ = merged_environment(command.extra_environment);
    for (std::string& s : args.strings_) args.argv_.push_back(s.data());
    args.argv_.push_back(nullptr);
    for (std::string& s : args.environment_) args.envp_.push_back(s.data());
    args.envp_.push_back(nullptr);
    return args;
  }

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  static std::vector<std::string> merged_environment(
      const std::vector<std::pair<std::string, std::string>>& extra) {
    auto overridden = [&](std::string_view entry) {
      const std::string_view name = entry.substr(0, entry.find('='));
      return std::ranges::any_of(extra, [&](const auto& kv) { return kv.first == name; });
    };
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      if (!overridden(*entry)) merged.emplace_back(*entry);
    }
    for (const auto& [name, value] : extra) merged.push_back(name + "=" + value);
    return merged;
  }

  std::vector<std::string> strings_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The spawn's file actions and attributes, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Where the child's standard output and error go: a pipe's write end, or
// /dev/null when absent.
struct ChildOutput {
  std::optional<int> standard_input;  // /dev/null when absent
  std::optional<int> standard_output;
  std::optional<int> standard_error;
};

int add_output(posix_spawn_file_actions_t* actions, std::optional<int> fd, int target) {
  if (fd) return ::posix_spawn_file_actions_adddup2(actions, *fd, target);
  return ::posix_spawn_file_actions_addopen(actions, target, kDevNull, O_WRONLY, 0);
}

int describe_child(SpawnSetup& setup, const Command& command, const ChildOutput& output) {
  posix_spawn_file_actions_t* actions = setup.actions();
  if (output.standard_input) {
    if (int rc = ::posix_spawn_file_actions_adddup2(actions, *output.standard_input, STDIN_FILENO)) return rc;
  } else if (int rc = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, kDevNull, O_RDONLY, 0)) {
    return rc;
  }
  if (int rc = add_output(actions, output.standard_output, STDOUT_FILENO)) return rc;
  if (int rc = add_output(actions, output.standard_error, STDERR_FILENO)) return rc;
  if (command.working_dir) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions, command.working_dir->c_str())) {
      return rc;
    }
  }
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
  // Nothing but the three standard streams reaches the child.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1)) return rc;
#endif
  posix_spawnattr_t* attributes = setup.attributes();
  if (int rc = ::posix_spawnattr_setflags(attributes, flags)) return rc;
  // A group of its own (led by the child), so the time limit can end it with
  // everything it started and the terminal's keys never signal it.
  if (int rc = ::posix_spawnattr_setpgroup(attributes, 0)) return rc;
  sigset_t signals;
  sigemptyset(&signals);
  if (int rc = ::posix_spawnattr_setsigmask(attributes, &signals)) return rc;
  // Signals this process ignores (SIGPIPE, ...) act normally in the child.
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  return ::posix_spawnattr_setsigdefault(attributes, &signals);
}

core::Result<pid_t> spawn_child(const Command& command, const ChildOutput& output) {
  auto args = SpawnArguments::from(command);
  if (!args) return core::fail(args.error().context(start_failure_text(command)));
  SpawnSetup setup;
  if (int rc = describe_child(setup, command, output)) {
    return core::fail(os_error(start_failure_text(command), rc));
  }
  const std::string program = command.program.string();
  const bool search_path = program.find('/') == std::string::npos;
  pid_t pid = -1;
  const int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), setup.actions(),
                                              setup.attributes(), args->argv(), args->envp())
                             : ::posix_spawn(&pid, program.c_str(), setup.actions(),
                                             setup.attributes(), args->argv(), args->envp());
  if (rc != 0) return core::fail(os_error(start_failure_text(command), rc));
  return pid;
}

core::Result<ExitStatus> wait_for_exit(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return core::fail(os_error("Failed to wait for a child process", errno));
  }
  if (WIFSIGNALED(raw)) return ExitStatus{.exit_code = std::nullopt, .signal = WTERMSIG(raw)};
  return ExitStatus{.exit_code = WEXITSTATUS(raw), .signal = std::nullopt};
}

// One of the child's output streams while it is being read.
struct OutputStream {
  Fd fd;
  std::string* text;
};

// Reads what is available; closes the stream at its end or on a read error.
void read_available(OutputStream& stream) {
  std::array<char, 16384> buffer;
  while (true) {
    const ssize_t n = ::read(stream.fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      stream.text->append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    stream.fd.reset();
    return;
  }
}

int poll_timeout_ms(Clock::time_point deadline) {
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(remaining.count(), 0, 60'000));
}

// Reads both streams until the child closes them; false when the deadline
// passed first.
bool drain_until(std::array<OutputStream, 2>& streams, Clock::time_point deadline) {
  while (std::ranges::any_of(streams, [](const OutputStream& s) { return s.fd.is_open(); })) {
    if (Clock::now() >= deadline) return false;
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    std::array<OutputStream*, 2> polled{};
    for (OutputStream& stream : streams) {
      if (!stream.fd.is_open()) continue;
      fds[count] = pollfd{.fd = stream.fd.get(), .events = POLLIN, .revents = 0};
      polled[count++] = &stream;
    }
    const int ready = ::poll(fds.data(), count, poll_timeout_ms(deadline));
    if (ready < 0 && errno != EINTR) {
      // Cannot happen with valid descriptors; stop reading rather than spin.
      for (OutputStream& stream : streams) stream.fd.reset();
      return true;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents != 0) read_available(*polled[i]);
    }
  }
  return true;
}

// Whether a process of `group` still runs. An ended process whose exit
// record waits for its new parent (a zombie) no longer runs; on Linux /proc
// tells them apart, elsewhere any member counts.
bool group_still_runs(pid_t group) {
#ifdef __linux__
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
    if (stat == nullptr) continue;
    std::array<char, 512> line{};
    const std::size_t n = std::fread(line.data(), 1, line.size() - 1, stat);
    std::fclose(stat);
    const std::string_view text(line.data(), n);
    // "pid (name) S ppid pgrp ...": the name may hold spaces and parentheses.
    const std::size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string_view::npos) continue;
    char state = 0;
    long parent = 0;
    long process_group = 0;
    if (std::sscanf(std::string(text.substr(end_of_name + 1)).c_str(), " %c %ld %ld", &state, &parent,
                    &process_group) != 3) {
      continue;
    }
    if (process_group == group && state != 'Z' && state != 'X') return true;
  }
  return false;
#else
  return ::kill(-group, 0) == 0;
#endif
}

// After the group was killed: the leader is reaped here, but what it started
// is reaped by whoever adopted it. Waits (briefly) until nothing of the group
// runs any more, so that a caller who reports the child ended is not ahead
// of the system.
void wait_until_group_gone(pid_t group) {
  constexpr auto kAtMost = std::chrono::seconds(1);
  const Clock::time_point deadline = Clock::now() + kAtMost;
  while (group_still_runs(group) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

core::Result<ProcessOutput> run_process(const Command& command) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return core::fail(out_pipe.error().context(start_failure_text(command)));
  auto err_pipe = make_pipe();
  if (!err_pipe) return core::fail(err_pipe.error().context(start_failure_text(command)));

  const Clock::time_point deadline = Clock::now() + command.time_limit;
  auto pid = spawn_child(command, ChildOutput{.standard_input = std::nullopt, .standard_output = out_pipe->write_end.get(),
                                              .standard_error = err_pipe->write_end.get()});
  if (!pid) return core::fail(std::move(pid).error());
  // Only the child may hold the write ends now, so its exit ends the reads.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();

  ProcessOutput output;
  std::array<OutputStream, 2> streams{
      OutputStream{std::move(out_pipe->read_end), &output.standard_output},
      OutputStream{std::move(err_pipe->read_end), &output.standard_error}};
  std::atomic<bool> cancelled{false};
  {
    // Runs on the thread that asks the stop, or here when it was asked
    // already. The group stays ours until the child is reaped below, so the
    // signal cannot reach a stranger.
    std::stop_callback cancel(command.cancel, [&cancelled, group = *pid] {
      cancelled.store(true);
      ::kill(-group, SIGKILL);
    });
    if (!drain_until(streams, deadline)) {
      output.timed_out = !cancelled.load();
      ::kill(-*pid, SIGKILL);
    }
  }
  output.cancelled = cancelled.load();
  auto status = wait_for_exit(*pid);
  if (output.timed_out || output.cancelled) wait_until_group_gone(*pid);
  if (!status) {
    return core::fail(
        status.error().context(fmt::format("Failed to run {}", core::quoted(command.program))));
  }
  output.status = *status;
  return output;
}

core::Result<ProcessOutput> SystemProcessRunner::run(const Command& command) {
  return run_process(command);
}

namespace {

// The child's exit status once it has ended; none while it runs.
std::optional<core::Result<ExitStatus>> try_reap(pid_t pid) {
  int raw = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid, &raw, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return std::nullopt;
  if (reaped < 0) return core::Result<ExitStatus>(core::fail(os_error("Failed to wait for a child process", errno)));
  if (WIFSIGNALED(raw)) return core::Result<ExitStatus>(ExitStatus{.exit_code = std::nullopt, .signal = WTERMSIG(raw)});
  return core::Result<ExitStatus>(ExitStatus{.exit_code = WEXITSTATUS(raw), .signal = std::nullopt});
}

}  // namespace

struct ChildReaper::Watcher {
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;
};

ChildReaper::ChildReaper() = default;

ChildReaper::~ChildReaper() {
  for (auto& watcher : watchers_) watcher->thread.request_stop();
  watchers_.clear();  // each jthread joins as it goes
}

core::Result<void> ChildReaper::spawn(const Command& command, ExitObserver on_exit) {
  // Watchers whose child has been reaped are let go here, so a long run
  // that opens many pages keeps only the live ones.
  std::erase_if(watchers_, [](const std::unique_ptr<Watcher>& watcher) { return watcher->done->load(); });

  auto pid = spawn_child(command, ChildOutput{});
  if (!pid) return core::fail(std::move(pid).error());
  auto watcher = std::make_unique<Watcher>();
  try {
    // A watcher that cannot be started is reported to the caller, not fatal.
    watcher->thread = core::start_system_thread([child = *pid, on_exit = std::move(on_exit),
                                                 done = watcher->done](std::stop_token stop) {
      core::name_this_thread("child-reaper");
      std::mutex mutex;
      std::condition_variable_any never_signalled;
      std::unique_lock lock(mutex);
      while (true) {
        if (auto status = try_reap(child)) {
          if (on_exit) on_exit(*status);
          break;
        }
        // Returns early when the stop is requested.
        never_signalled.wait_for(lock, stop, kReapPeriod, [] { return false; });
        if (stop.stop_requested()) break;
      }
      done->store(true);
    });
  } catch (const std::system_error& e) {
    // The child runs on; it stays a zombie after it ends, which is the lesser harm
    // than blocking the caller until it does.
    return core::fail(core::Error::from_os(
        fmt::format("Failed to watch {}", core::quoted(command.program)), e.code()));
  }
  watchers_.push_back(std::move(watcher));
  return {};
}

}  // namespace platform

namespace platform {
namespace {

const char* signal_name(int number) {
  switch (number) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return nullptr;
  }
}

// Writes with SIGPIPE held back on this thread: a reader that has gone makes
// the write fail with EPIPE, and the signal that the kernel raised for it is
// taken off this thread again, so it never ends the program.
ssize_t write_without_sigpipe(int fd, const std::uint8_t* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !already_pending) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

}  // namespace

std::string describe(const ExitStatus& status) {
  if (status.signal) {
    const char* name = signal_name(*status.signal);
    return name != nullptr ? fmt::format("signal: {} ({})", *status.signal, name)
                           : fmt::format("signal: {}", *status.signal);
  }
  return fmt::format("exit status: {}", status.exit_code.value_or(-1));
}

core::Result<PipedChild> PipedChild::start(const Command& command) {
  int input_fds[2];
#ifdef __linux__
  if (::pipe2(input_fds, O_CLOEXEC) != 0) return core::fail(os_error(start_failure_text(command), errno));
#else
  if (::pipe(input_fds) != 0) return core::fail(os_error(start_failure_text(command), errno));
  for (int fd : input_fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  Fd input_read(input_fds[0]);
  Fd input_write(input_fds[1]);
  auto err_pipe = make_pipe();
  if (!err_pipe) return core::fail(err_pipe.error().context(start_failure_text(command)));
  auto pid = spawn_child(command, ChildOutput{.standard_input = input_read.get(),
                                              .standard_output = std::nullopt,
                                              .standard_error = err_pipe->write_end.get()});
  if (!pid) return core::fail(std::move(pid).error());
  input_read.reset();
  err_pipe->write_end.reset();
  ::fcntl(input_write.get(), F_SETFL, ::fcntl(input_write.get(), F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  // A larger pipe lets a big write (a whole picture) go through in a few
  // steps instead of one wake-up per 64 KiB; the system's default size stays
  // when it refuses.
  ::fcntl(input_write.get(), F_SETPIPE_SZ, kPipeBytes);
#endif
  return PipedChild(*pid, std::move(input_write), std::move(err_pipe->read_end));
}

PipedChild::PipedChild(long pid, core::UniqueFd input, core::UniqueFd errors)
    : pid_(pid), input_(std::move(input)), errors_(std::move(errors)) {}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      errors_(std::move(other.errors_)),
      error_tail_(std::move(other.error_tail_)) {}

PipedChild::~PipedChild() {
  input_.reset();
  if (pid_ >= 0) kill();
}

void PipedChild::drain_errors() {
  if (!errors_.is_open()) return;
  std::array<char, 4096> buffer;
  while (true) {
    const ssize_t n = ::read(errors_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      error_tail_.append(buffer.data(), static_cast<std::size_t>(n));
      if (error_tail_.size() > kErrorTail) error_tail_.erase(0, error_tail_.size() - kErrorTail);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    errors_.reset();
    return;
  }
}

PipedChild::WriteOutcome PipedChild::write(std::span<const std::uint8_t> bytes, const std::atomic<bool>& cancel,
                                           std::chrono::milliseconds stall_limit) {
  Clock::time_point last_progress = Clock::now();
  while (!bytes.empty()) {
    if (!input_.is_open()) return WriteOutcome::Closed;
    if (cancel.load()) return WriteOutcome::Cancelled;
    const ssize_t n = write_without_sigpipe(input_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      last_progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      input_.reset();
      return WriteOutcome::Closed;
    }
    if (Clock::now() - last_progress >= stall_limit) return WriteOutcome::Stalled;
    std::array<pollfd, 2> fds{pollfd{.fd = input_.get(), .events = POLLOUT, .revents = 0},
                              pollfd{.fd = errors_.get(), .events = POLLIN, .revents = 0}};
    const nfds_t count = errors_.is_open() ? 2 : 1;
    if (::poll(fds.data(), count, static_cast<int>(kSlice.count())) > 0 && count == 2 && fds[1].revents != 0) {
      drain_errors();
    }
  }
  return WriteOutcome::Written;
}

void PipedChild::close_input() { input_.reset(); }

core::Result<std::optional<ExitStatus>> PipedChild::wait(std::chrono::milliseconds limit) {
  if (pid_ < 0) return core::fail("Failed to wait for a child process: it was collected already");
  const Clock::time_point deadline = Clock::now() + limit;
  while (true) {
    drain_errors();
    if (std::optional<core::Result<ExitStatus>> ended = try_reap(static_cast<pid_t>(pid_))) {
      if (*ended) pid_ = -1;
      drain_errors();
      if (!*ended) return core::fail(ended->error());
      return std::optional<ExitStatus>(**ended);
    }
    if (Clock::now() >= deadline) return std::optional<ExitStatus>();
    pollfd fd{.fd = errors_.get(), .events = POLLIN, .revents = 0};
    if (errors_.is_open()) {
      ::poll(&fd, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(kSlice.count(), 20)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void PipedChild::kill() {
  if (pid_ < 0) return;
  ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  input_.reset();
  (void)wait_for_exit(static_cast<pid_t>(pid_));
  pid_ = -1;
}

}  // namespace platform
