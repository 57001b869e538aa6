/*
 * Starts child programs in process groups of their own and builds on them a private desktop for
 * tests: a folder, an X server and a session bus. Child spawns a program, reads what it reports on
 * fd 3 and ends its group on destruction. HostSession's constructor brings the servers up one
 * after the other and leaves the reason in start_error_ when one fails, so callers must check that
 * before anything else. Hosts and other programs then join the servers in children_, whose size
 * also numbers the output files. Window and action queries run short command line tools through
 * run() and read their text.
 */
#include "host/host_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace host_test {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Follows the shell's convention: exit code 3 gives 3, an end by SIGKILL (9) gives 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The variables of the session and of the user's folders, which the rig sets
// itself or which must not point the host at the developer's own folders.
bool is_session_variable(const std::string& name) {
  static const std::vector<std::string> kNames = {
      "HOME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
      "XDG_DATA_HOME", "XAUTHORITY", "RIZAZIZ_EDA_ZIV", "VELKO_STORAGE_BASE_URL", "VELKO_ANALYTICS_BASE_URL",
      "VELKO_CATALOGUE_BASE_URL", "VELKO_LOG", "VELKO_APP_BUNDLE"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace

stdfs::path built_host() { return stdfs::path(VELKO_BUILD_DIR) / "velko-host"; }

Child::Child(Options options) {
  int report[2] = {-1, -1};
  if (options.report_pipe && ::pipe2(report, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string output = options.output ? options.output->string() : "/dev/null";
  const std::string errors = options.output ? options.output->string() + ".err" : "/dev/null";
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // dup2 makes fd 3 without the close-on-exec flag of the pipe's own descriptors, so this copy of
  // the write end survives the exec.
  if (options.report_pipe) posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  std::string working_dir = options.working_dir ? options.working_dir->string() : std::string();
  // File actions run in the order they were added: a relative output path is opened from the
  // test's folder, before this change of directory, whereas the program starts in working_dir.
  if (options.working_dir) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group whose id is the child's pid; the destructor's kill(-pid_) depends on
  // it. Blocked and ignored signals would survive the exec, so the mask is emptied and the signals
  // go back to their defaults, or SIGTERM might not end the child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);

  std::vector<char*> argv = c_strings(options.argv);
  std::vector<char*> envp = c_strings(options.environment);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up its write end: while that is open, a read from the pipe cannot see the
  // end of file after the child has gone.
  if (options.report_pipe) ::close(report[1]);
  if (error != 0) {
    if (options.report_pipe) ::close(report[0]);
    return;
  }
  pid_ = pid;
  report_fd_ = report[0];
}

Child::~Child() {
  if (report_fd_ >= 0) ::close(report_fd_);
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // A child already reaped returns its stored status at once here. One that ignores SIGTERM costs
  // 3 s before SIGKILL, and the second wait reaps it so that no zombie stays.
  if (!wait_for_exit(3s)) {
    ::kill(-pid_, SIGKILL);
    wait_for_exit(3s);
  }
  // Whatever the child started in its group goes too.
  ::kill(-pid_, SIGKILL);
}

std::optional<std::string> Child::read_reported_line(std::chrono::milliseconds timeout) {
  if (report_fd_ < 0) return std::nullopt;
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd ready{.fd = report_fd_, .events = POLLIN, .revents = 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // duration_cast cuts 0.4 ms down to 0, and poll with 0 would return at once and spin, hence at
    // least 1 ms. A timeout or an interrupted poll goes back to the deadline check.
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
    char byte = 0;
    // Reading one byte at a time leaves whatever follows the line break in the pipe for a later
    // read. If the pipe ends before a line break, the partial line is dropped.
    if (::read(report_fd_, &byte, 1) != 1) return std::nullopt;
    if (byte == '\n') return line;
    line += byte;
  }
  return std::nullopt;
}

bool Child::read_reported_bytes(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
  if (report_fd_ < 0) return false;
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (done < size && Clock::now() < deadline) {
    pollfd ready{.fd = report_fd_, .events = POLLIN, .revents = 0};
    // Short slices keep the deadline in force while nothing arrives. A block larger than the
    // pipe's buffer comes in pieces, which `done` adds up.
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(report_fd_, buffer + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return done == size;
}

std::optional<int> Child::wait_for_exit(std::chrono::milliseconds timeout) {
  // waitpid hands out the status of an ended child once, so the first result is kept for later
  // calls.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  // The check comes before the clock, so a timeout of 0 ms still looks once; running() relies on
  // that.
  do {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(raw);
      return status_;
    }
    if (done < 0) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool Child::running() { return started() && !wait_for_exit(0ms); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // `done` is asked before the clock is read, so it gets one more chance after the last sleep,
    // and a timeout of zero still asks once.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<std::string> read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Reading to the end of the stream instead of asking for a size also works for /proc files,
  // which report size 0. An empty file yields an empty string, not nothing.
  text << in.rdbuf();
  return text.str();
}

void write_file(const stdfs::path& path, const std::string& text, bool executable) {
  stdfs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is complete before
  // the mode is set and the file can be run. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) {
    stdfs::permissions(path, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                 stdfs::perms::others_read | stdfs::perms::others_exec);
  }
}

HostSession::HostSession() {
  std::string pattern = (stdfs::temp_directory_path() / "velko-host-test-XXXXXX").string();
  // mkdtemp writes the chosen name into `pattern` itself. On failure folder_ stays empty, which
  // tells the destructor that there is nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) {
    start_error_ = "cannot create a temporary folder";
    return;
  }
  folder_ = pattern;
  home_ = folder_ / "home";
  stdfs::create_directories(home_);

  // Each server says on fd 3 where it can be reached once it is ready.
  std::vector<std::string> base;
  for (char** entry = environ; *entry != nullptr; ++entry) base.emplace_back(*entry);
  const auto start_server = [&](std::vector<std::string> argv, const char* log) -> std::optional<std::string> {
    const std::string name = argv.front();
    auto& server = children_.emplace_back(std::make_unique<Child>(
        Child::Options{.argv = std::move(argv), .environment = base, .output = folder_ / log, .report_pipe = true}));
    auto line = server->started() ? server->read_reported_line(15s) : std::nullopt;
    if (!line) start_error_ = name + " did not start (is it installed? run scripts/setup)";
    return line;
  };
  const auto display = start_server({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                    "xvfb.log");
  if (!display) return;
  // The server reports a bare number: "7" becomes the display name ":7".
  display_ = ":" + trim(*display);
  // --nofork keeps the daemon in the process that Child started, so its pid and group stay the
  // ones the destructor signals.
  const auto address = start_server({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, "dbus.log");
  if (!address) return;
  bus_address_ = trim(*address);
}

// Popping from the back fixes the order, which a vector's own destruction does not promise. Each
// pop runs ~Child to its end, so the folder is removed after the children have had their signals.
HostSession::~HostSession() {
  // Hosts first, the bus and the X server last.
  while (!children_.empty()) children_.pop_back();
  std::error_code ignored;
  if (!folder_.empty()) stdfs::remove_all(folder_, ignored);
}

std::vector<std::string> HostSession::host_environment(const Variables& extra) const {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text.substr(0, equals);
    if (!is_session_variable(name)) variables[name] = text.substr(equals + 1);
  }
  variables["HOME"] = home_.string();
  variables["DISPLAY"] = display_;
  variables["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
  variables["GSK_RENDERER"] = "cairo";
  // No accessibility bus: each test would otherwise start its own bus
  // launcher and registry through the session bus.
  variables["GTK_A11Y"] = "none";
  // A closed port on this machine: no run reaches the built-in address.
  variables["VELKO_ANALYTICS_BASE_URL"] = "http://127.0.0.1:9";
  // Coming last, `extra` can replace what the rig set, the bus address included. Since an empty
  // value erases, a variable cannot be passed on as set but empty.
  for (const auto& [name, value] : extra) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

Child& HostSession::start_host(const Variables& extra, std::vector<std::string> arguments,
                               std::optional<stdfs::path> host, std::optional<stdfs::path> working_dir,
                               std::optional<stdfs::path> output_file) {
  const stdfs::path program = host.value_or(built_host());
  // The two servers come first in children_, so a host started right after them writes host-2.out.
  // The vector does not shrink before the destructor, so no number comes twice.
  host_output_ = output_file.value_or(folder_ / ("host-" + std::to_string(children_.size()) + ".out"));
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The reference stays valid when children_ grows, because the vector moves just the unique_ptrs
  // and not the Child objects.
  return *children_.emplace_back(std::make_unique<Child>(Child::Options{.argv = std::move(argv),
                                                                        .environment = host_environment(extra),
                                                                        .working_dir = working_dir,
                                                                        .output = host_output_}));
}

Child& HostSession::start(std::vector<std::string> argv, std::optional<stdfs::path> output_file, bool report_pipe) {
  const stdfs::path output = output_file.value_or(folder_ / ("child-" + std::to_string(children_.size()) + ".out"));
  return *children_.emplace_back(std::make_unique<Child>(Child::Options{
      .argv = std::move(argv), .environment = host_environment(), .output = output, .report_pipe = report_pipe}));
}

CommandResult HostSession::run(std::vector<std::string> argv, std::chrono::milliseconds time_limit) const {
  platform::Command command{.program = argv.front(),
                            .arguments = std::vector<std::string>(argv.begin() + 1, argv.end()),
                            .working_dir = std::nullopt,
                            .extra_environment = {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", bus_address_}},
                            .time_limit = time_limit};
  auto output = platform::run_process(command);
  if (!output) return {.status = -1, .output = output.error().full_message()};
  // Exit code 1 gives 1 and signal 9 gives 137; a run past its time limit gives -1, like a program
  // that could not be run.
  const int status = output->status.exit_code.value_or(128 + output->status.signal.value_or(0));
  return {.status = output->timed_out ? -1 : status, .output = output->standard_output + output->standard_error};
}

std::vector<std::string> HostSession::windows_named(const std::string& name_regex, bool only_visible) const {
  std::vector<std::string> argv = {"xdotool", "search"};
  if (only_visible) argv.emplace_back("--onlyvisible");
  argv.insert(argv.end(), {"--name", name_regex});
  const CommandResult found = run(argv);
  std::vector<std::string> windows;
  if (found.status != 0) return windows;
  std::istringstream lines(found.output);
  for (std::string line; std::getline(lines, line);) {
    // run() appends standard error to the output, so messages are told from ids by the first
    // character: xdotool prints ids in decimal.
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) windows.push_back(line);
  }
  return windows;
}

std::optional<std::string> HostSession::wait_for_window(const std::string& name_regex,
                                                        std::chrono::milliseconds timeout) const {
  std::optional<std::string> window;
  wait_until(
      [&] {
        auto windows = windows_named(name_regex, true);
        if (!windows.empty()) window = windows.front();
        return window.has_value();
      },
      timeout);
  return window;
}

std::optional<Geometry> HostSession::geometry(const std::string& window) const {
  const CommandResult shown = run({"xdotool", "getwindowgeometry", "--shell", window});
  if (shown.status != 0) return std::nullopt;
  Geometry geometry;
  std::istringstream lines(shown.output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") geometry.x = value;
    if (name == "Y") geometry.y = value;
    if (name == "WIDTH") geometry.width = value;
    if (name == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

bool HostSession::send_keys(const std::string& window, const std::vector<std::string>& keys) const {
  // Without a --window option the key command types into whatever has the focus, and no window
  // manager assigns it here; --sync holds the keys back until the focus has moved.
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", window, "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run(argv).status == 0;
}

bool HostSession::request_close(const std::string& window) const {
  // Success means that the message was sent; the window may still be open, so callers wait for the
  // effect themselves.
  return run({(stdfs::path(VELKO_BUILD_DIR) / "velko-x-delete-window").string(), window}).status == 0;
}

CommandResult HostSession::call_actions(const std::string& method, const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "invalid.velko_zuzuzir.VelkoZuzuzir",
                                   "--object-path", "/invalid/velko_zuzuzir/VelkoZuzuzir", "--method",
                                   "org.gtk.Actions." + method};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv);
}

stdfs::path host_with_stand_in(const HostSession& session, const std::string& script) {
  std::string pattern = (session.folder() / "bundle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const stdfs::path folder = pattern;
  std::error_code ec;
  stdfs::copy_file(built_host(), folder / "velko-host", ec);
  write_file(folder / "velko-sampler", "#!/bin/sh\n" + script + "\n", true);
  return folder;
}

}  // namespace host_test
